/*
 * Keeps the app bar's state in step with route changes and the user's notification statuses. The
 * account hooks sit in one static shared by every cubit and are read once, in the constructor, so
 * setAccountHooks() has to run before a cubit is built.
 */
#include "shared_ui/components/app_bar/custom_app_bar_cubit.h"

#include "navigation/controllers/navigation_controller.h"

namespace {
AppBarAccountHooks& hooks() {
  static AppBarAccountHooks h;
  return h;
}
}  // namespace

void CustomAppBarCubit::setAccountHooks(AppBarAccountHooks h) { hooks() = std::move(h); }
const AppBarAccountHooks& CustomAppBarCubit::accountHooks() { return hooks(); }

CustomAppBarCubit::CustomAppBarCubit(CustomAppBarTypeEnum type)
    : framework::Cubit<CustomAppBarState>(CustomAppBarState{}), type_(type) {
  // A route change leaves the notification flag as it was and flips only the toggle.
  _routeStream =
      NavigationController::routeStream().listen([this](const QString&) { emitState(state().copyWith()); });
  const auto& h = hooks();
  // An empty std::function throws when called, so each hook is tested before its use.
  if (type_ != CustomAppBarTypeEnum::empty && h.isSignedIn && h.isSignedIn()) {
    _hasInitNotifications = true;
    if (h.currentNotifications) evaluate(h.currentNotifications());
    if (h.subscribeNotifications) {
      _userSubscription =
          h.subscribeNotifications([this](const std::vector<NotificationsStatusEnum>& n) { evaluate(n); });
    }
  }
}

CustomAppBarCubit::~CustomAppBarCubit() { dispose(); }

void CustomAppBarCubit::evaluate(const std::vector<NotificationsStatusEnum>& notifications) {
  bool unread = false;
  for (auto s : notifications) unread = unread || s == NotificationsStatusEnum::unread;
  emitState(state().copyWith(unread));
}

void CustomAppBarCubit::handleRedirect(const QString& path) {
  // Cleared before navigating; the next evaluate() sets the flag afresh.
  if (path == QLatin1String("/account/notifications")) emitState(state().copyWith(false));
  NavigationController::to(path);
}

void CustomAppBarCubit::dispose() {
  _routeStream.cancel();
  if (_hasInitNotifications) _userSubscription.cancel();
}
