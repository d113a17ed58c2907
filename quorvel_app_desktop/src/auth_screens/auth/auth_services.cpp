/*
 * Gives each service call a default answer, so a derived class overrides just the calls it
 * provides. Calls with a result end in failed(), and the queries answer false or nullopt. Only
 * navigate() and snackBar() do real work, by passing on to the application's controllers.
 */
#include "auth_screens/auth/auth_services.h"

#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"

namespace {
// One failure code serves all the failing defaults, so a caller meets an unprovided call on its
// normal error path.
ResponseStatusModel failed() {
  return ResponseStatusModel::failed(ZorpExceptionCodesEnum::firebaseAuthNotMapped);
}
}  // namespace

QCoro::Task<ResponseStatusModel> AuthServices::loginWithEmail(QString, QString) { co_return failed(); }
// The callback is dropped without being called, and the false says that no account was created.
QCoro::Task<ResponseWith<bool>> AuthServices::loginWithGoogle(std::function<void(const QUrl&)>) {
  co_return ResponseWith<bool>{failed(), false};
}
QCoro::Task<ResponseWith<bool>> AuthServices::loginWithApple(QString, QString, QString) {
  co_return ResponseWith<bool>{failed(), false};
}
std::optional<AppleSignInPage> AuthServices::appleSignInPage() const { return std::nullopt; }
QCoro::Task<ResponseStatusModel> AuthServices::sendPasswordResetEmail(QString) { co_return failed(); }
QCoro::Task<ResponseStatusModel> AuthServices::registerAccount(UserModel, QString) { co_return failed(); }
QCoro::Task<ResponseStatusModel> AuthServices::handleUserUpdate(UserModel) { co_return failed(); }
// The co_return is what makes this a coroutine; without it the body would return no task.
QCoro::Task<void> AuthServices::logout() { co_return; }
bool AuthServices::isUserLogged() const { return false; }
bool AuthServices::statusIsMissingFields() const { return false; }
bool AuthServices::statusIsEmailNotVerified() const { return false; }
bool AuthServices::isProviderRegister() const { return false; }
bool AuthServices::isEmailVerified() const { return false; }
std::optional<UserModel> AuthServices::currentUser() const { return std::nullopt; }
void AuthServices::navigate(const QString& path) { NavigationController::to(path); }
void AuthServices::snackBar(const ResponseStatusModel& result) {
  NotificationController::snackBar({.response = result});
}
