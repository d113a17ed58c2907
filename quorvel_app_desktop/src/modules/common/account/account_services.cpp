/*
 * Fills the account pages' function table with forwards to the process-wide services. Each
 * instance is looked up when a function is called, not when the table is built, so building it
 * needs no service yet. Reading and following the user and the provider check allow for a missing
 * instance; the other user calls do not and need the user service set up first.
 */
#include "core/services/app_settings_service.h"
#include "core/services/auth_service.h"
#include "core/services/file_service.h"
#include "core/services/user_notification_service.h"
#include "core/services/user_service.h"
#include "modules/common/account/account_cubit.h"

#include <QFileDialog>

AccountServices AccountServices::fromProcessServices() {
  AccountServices s;
  // Before the user service is set up (a page opened without a sign-in) the pages show an empty record.
  s.user = []() -> UserModel& {
    // Static because a reference is handed out; all callers share this record, so a write through
    // it shows up in later reads made before set-up.
    static UserModel none;
    return UserService::hasInstance() ? UserService::instance().user() : none;
  };
  s.subscribeUser = [](std::function<void()> onRecord) {
    // This empty subscription does not attach later: a caller that came too early has to subscribe
    // again to hear of records.
    if (!UserService::hasInstance()) return quorvel::Subscription();
    return UserService::instance().userStream().listen([onRecord = std::move(onRecord)](const UserModel&) { onRecord(); });
  };
  s.updateName = [](QString name) { return UserService::instance().updateName(std::move(name)); };
  s.updatePassword = [](QString current, QString next) {
    return UserService::instance().updatePassword(std::move(current), std::move(next));
  };
  s.updateCompany = [] { return UserService::instance().updateCompany(); };
  s.updateUser = [](UserModel user) { return UserService::instance().updateUser(std::move(user)); };
  s.deleteAccount = [](DeleteAccountModel model) { return UserService::instance().deleteAccount(std::move(model)); };
  s.addAuthorization = [](AuthorizationModel a) { return UserService::instance().addAuthorization(std::move(a)); };
  s.removeAuthorization = [](AuthorizationModel a) { return UserService::instance().removeAuthorization(std::move(a)); };
  s.updateNotifications = [](std::vector<NotificationModel> list) {
    return UserNotificationService::instance().updateNotifications(std::move(list));
  };
  s.changeLanguage = [](LanguageEnum language) { AppSettingsService::instance().changeLanguage(language); };
  s.appSettings = [] { return AppSettingsService::instance().appSettings(); };
  s.pickLogo = []() -> std::optional<QString> {
    const QString path = QFileDialog::getOpenFileName(nullptr, {}, {}, QStringLiteral("Images (*.jpg *.png *.jpeg)"));
    // The dialog gives an empty path when the user cancels.
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  s.generalFolder = [] { return FileService::instance()._generalFolder(); };
  s.copyFile = [](QString source, QString target) { return FileService::instance().copyFile(source, target); };
  s.isProviderSignIn = [] { return AuthService::hasInstance() && AuthService::instance().isProviderRegister(); };
  s.logoFile = [] {
    const FileService& files = FileService::instance();
    // The name is given without an extension because pickLogo accepts several; an empty result
    // tells the caller there is no logo file.
    const QString path = files.getFileWithExtensionFromName(files._generalFolder(), QStringLiteral("company-logo"));
    return files.isFileExist(path) ? path : QString();
  };
  s.logout = [] { return AuthService::logout(); };
  return s;
}
