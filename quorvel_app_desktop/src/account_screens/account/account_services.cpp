/*
 * Builds the set of callables in AccountServices in two layers: fromUserService fills those that
 * need only a user service, and fromProcessServices starts from that set and adds the ones served
 * by process-wide services. The services are looked up when a callable runs, not when the set is
 * made, so a set built before a sign-in works with the user service that appears later. Writes
 * passed through track carry a translated text that names what was being saved.
 */
#include "account_screens/account/account_cubit.h"
#include "cloud/services/auth_service.h"
#include "cloud/services/user_notification_service.h"
#include "cloud/services/user_service.h"
#include "i18n/translations.h"
#include "platform/services/app_settings_service.h"
#include "platform/services/file_service.h"

#include <QFileDialog>

AccountServices AccountServices::fromUserService(std::function<UserService*()> users) {
  AccountServices s;
  // Before the user service is set up (a page opened without a sign-in) the pages show an empty record.
  s.user = [users]() -> UserModel& {
    // The callable returns a reference, so the empty record has to outlive the call; one static
    // instance serves every call made without a user service.
    static UserModel none;
    UserService* u = users();
    return u ? u->user() : none;
  };
  s.subscribeUser = [users](std::function<void()> onRecord) {
    UserService* u = users();
    // An empty subscription lets the caller hold the result the same way with or without a user
    // service.
    if (!u) return quorvel::Subscription();
    // The changed record is not passed on: the listener learns only that something changed and
    // reads the record through user.
    return u->userStream().listen([onRecord = std::move(onRecord)](const UserModel&) { onRecord(); });
  };
  s.updateName = [users](QString name) { return users()->updateName(std::move(name)); };
  s.updatePassword = [users](QString current, QString next) {
    return users()->updatePassword(std::move(current), std::move(next));
  };
  // The edits' writes, which a sign-out waits for and names when they could not be saved.
  s.updateCompany = [users] {
    UserService* u = users();
    return u->track(t().views.accountSettings.unsavedCompany, u->updateCompany());
  };
  s.updateUser = [users](UserModel user) {
    UserService* u = users();
    return u->track(t().views.accountSettings.unsavedUser, u->updateUser(std::move(user)));
  };
  s.addSignOutSave = [users](std::function<void()> save) {
    UserService* u = users();
    return u ? u->addSignOutSave(std::move(save)) : quorvel::Subscription();
  };
  // The account holder shows the outcome itself (its own thanks on success): one message per outcome.
  s.deleteAccount = [users](DeleteAccountModel model) {
    return users()->deleteAccount(std::move(model), /*showResult=*/false);
  };
  s.addAuthorization = [users](AuthorizationModel a) { return users()->addAuthorization(std::move(a)); };
  s.removeAuthorization = [users](AuthorizationModel a) {
    return users()->removeAuthorization(std::move(a));
  };
  return s;
}

AccountServices AccountServices::fromProcessServices() {
  // A missing instance becomes a null pointer here, which the null checks in fromUserService rely
  // on.
  AccountServices s = fromUserService(
      []() -> UserService* { return UserService::hasInstance() ? &UserService::instance() : nullptr; });
  s.updateNotifications = [](std::vector<NotificationModel> list) {
    auto writing = UserNotificationService::instance().updateNotifications(std::move(list));
    // Without a user service there is nothing to track the write with, so it is handed back as it
    // is.
    if (!UserService::hasInstance()) return writing;
    return UserService::instance().track(t().views.notifications.unsaved, std::move(writing));
  };
  s.changeLanguage = [](LanguageEnum language) { AppSettingsService::instance().changeLanguage(language); };
  s.appSettings = [] { return AppSettingsService::instance().appSettings(); };
  s.pickLogo = []() -> std::optional<QString> {
    const QString path =
        QFileDialog::getOpenFileName(nullptr, {}, {}, QStringLiteral("Images (*.jpg *.png *.jpeg)"));
    // The dialog answers an empty path when it is cancelled; nullopt keeps that apart from a
    // chosen file.
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
  s.generalFolder = [] { return FileService::instance()._generalFolder(); };
  s.copyFile = [](QString source, QString target) {
    return FileService::instance().copyFile(source, target);
  };
  // From the signed-in token's provider: only accounts that sign in with a password can change it.
  s.isProviderSignIn = [] { return AuthService::hasInstance() && AuthService::instance().isProviderLogin(); };
  s.logoFile = [] {
    const FileService& files = FileService::instance();
    // The logo is looked up by its base name because its extension varies; an empty string means
    // that no such file exists.
    const QString path =
        files.getFileWithExtensionFromName(files._generalFolder(), QStringLiteral("company-logo"));
    return files.isFileExist(path) ? path : QString();
  };
  s.logout = [] { return AuthService::logout(); };
  return s;
}
