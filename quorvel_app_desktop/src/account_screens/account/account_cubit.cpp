/*
 * Holds the state behind the account pages: a page calls in, the work goes through the functions
 * in _services, the outcome lands in the record that heldUser() refers to, and a fresh copy is
 * emitted as the new state. Settings edits have two stages: the dialog methods change the held
 * record and mark it unsaved, and updateCompany() and handleUserUpdateChanges() write it later,
 * when the page is left or at sign-out. Methods that touch the cubit after a wait first copy
 * alive_ and stop, or skip that part, if it has turned false. Evaluators and analyzed companies go
 * straight to their list services through relay().
 */
#include "account_screens/account/account_cubit.h"

#include "domain/helpers/random_helper.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"

#include <QFileInfo>

#include <utility>

namespace {

// The company field edits call no service, so they hand this default-built status to
// _displayAlert.
ResponseStatusModel successResult() { return ResponseStatusModel{}; }

// Runs `task` to its end and lets its result go.
template <typename T>
QCoro::Task<> awaitDroppingResult(QCoro::Task<T> task) {
  // The task was taken by value, so it lives in this coroutine's frame until it has finished, even
  // when the caller keeps nothing.
  co_await std::move(task);
}

}  // namespace

// The four interface callbacks get defaults here, so later code calls them without a check.
// Others, such as changeLanguage or logout, are tested where they are used. `user` must be set:
// _updateUser() below already reads the held record, and calling an empty std::function throws.
AccountCubit::AccountCubit(AccountServices services) : Cubit(AccountState{}), _services(std::move(services)) {
  if (!_services.closeDialog) _services.closeDialog = [] { NavigationController::pop(); };
  if (!_services.alert)
    _services.alert = [](const ResponseStatusModel& r) { NotificationController::alert({.response = r}); };
  if (!_services.snackBar)
    _services.snackBar = [](const ResponseStatusModel& r) {
      NotificationController::snackBar({.response = r});
    };
  if (!_services.replaceRoute)
    _services.replaceRoute = [](const QString& path) { NavigationController::to(path); };
  _updateUser();
  // Both callbacks capture this cubit as a bare pointer, which is why dispose() has to cancel them
  // before the cubit goes.
  if (_services.subscribeUser) _userSubscription = _services.subscribeUser([this] { _updateUser(); });
  if (_services.addSignOutSave) _signOutSave = _services.addSignOutSave([this] { saveBeforeSignOut(); });
  // _updateUser() has already emitted the user and the lists; this emission also carries the
  // application settings, or default ones when no function supplies them.
  emitState(state().copyWith(
      AccountStatusEnum::initial,
      {.evaluators = evaluatorList(),
       .analyzedCompanies = companyList(),
       .user = heldUser(),
       .support = std::nullopt,
       .appSettings = _services.appSettings ? _services.appSettings() : AppSettingsModel{}}));
}

// Waiting coroutines share the flag through their own pointer, so they can still read it once the
// cubit is gone. The module's teardown also calls dispose(), so it has to bear running twice.
AccountCubit::~AccountCubit() {
  *alive_ = false;
  dispose();
}

// The timer in logout_ is not cancelled here; its callback works on a copy of the services and
// does not use the cubit.
void AccountCubit::dispose() {
  _userSubscription.cancel();
  _signOutSave.cancel();
  refill_.cancel();
}

quorvel::Scheduler& AccountCubit::scheduler() const {
  return _services.scheduler ? *_services.scheduler : quorvel::Scheduler::instance();
}

// A missing lookup or a null service reads as an empty list here, whereas relay() turns the same
// case into a failed status.
std::vector<EvaluatorModel> AccountCubit::evaluatorList() const {
  auto* s = _services.evaluators ? _services.evaluators() : nullptr;
  return s ? s->records() : std::vector<EvaluatorModel>{};
}

std::vector<AnalyzedCompanyModel> AccountCubit::companyList() const {
  auto* s = _services.analyzedCompanies ? _services.analyzedCompanies() : nullptr;
  return s ? s->records() : std::vector<AnalyzedCompanyModel>{};
}

// Besides taking the data again, this puts the status back to initial, which is how a failed
// account deletion leaves the loading status.
void AccountCubit::_updateUser() {
  // The lists are copies, so they are taken again with the record.
  emitState(state().copyWith(
      AccountStatusEnum::initial,
      {.evaluators = evaluatorList(), .analyzedCompanies = companyList(), .user = heldUser()}));
}

void AccountCubit::_setLoading() { emitState(state().copyWith(AccountStatusEnum::loading)); }

// While this status stands, _validateSettingsFormKey() turns further settings edits away;
// _displayAlert() and _updateUser() lift it by emitting initial.
void AccountCubit::_setRequest() { emitState(state().copyWith(AccountStatusEnum::networkRequest)); }

void AccountCubit::_displayAlert(const ResponseStatusModel& result) {
  _services.alert(result);
  emitState(state().copyWith(AccountStatusEnum::initial));
}

bool AccountCubit::_validateSettingsFormKey() {
  // The form is validated before the status is looked at, so validate() runs even while a request
  // is under way.
  const bool valid = settingsFormKey.validate();
  return valid && state().status != AccountStatusEnum::networkRequest;
}

QCoro::Task<> AccountCubit::updateUserName(QString name) {
  if (!_validateSettingsFormKey()) co_return;
  _setRequest();
  // This is a copy, not a reference, so it keeps the old name while the record already shows the
  // new one. Going from "A" to "B", the record reads "B" during the call and "A" again if the call
  // fails.
  const auto previous = heldUser().name;
  heldUser().name = name;
  auto alive = alive_;
  const ResponseStatusModel result = co_await _services.updateName(name);
  if (!*alive) co_return;
  if (result.isSuccess()) {
    // Written once more so that the new name stands even if the record was changed during the
    // wait.
    heldUser().name = name;
    _hasEditedUser = true;
    _unsavedUser = true;
  } else {
    heldUser().name = previous;
  }
  _services.closeDialog();
  _displayAlert(result);
}

// Follows the same steps as updateUserName, except that the held record is not touched, so there
// is no old value to put back.
QCoro::Task<> AccountCubit::updateUserPassword(QString currentPassword, QString newPassword) {
  if (!_validateSettingsFormKey()) co_return;
  _setRequest();
  auto alive = alive_;
  const ResponseStatusModel result = co_await _services.updatePassword(currentPassword, newPassword);
  if (!*alive) co_return;
  _hasEditedUser = true;
  _unsavedUser = true;
  _services.closeDialog();
  _displayAlert(result);
}

// Changes the held record only and reports at once; the write waits for updateCompany(), which the
// unsaved flag lets through. The register and address edits work the same way.
void AccountCubit::updateCompanyName(const QString& name) {
  if (!_validateSettingsFormKey()) return;
  heldUser().company.name = name;
  _hasEditedCompany = true;
  _unsavedCompany = true;
  _services.closeDialog();
  _displayAlert(successResult());
}

void AccountCubit::updateCompanyRegister(const QString& register_) {
  if (!_validateSettingsFormKey()) return;
  heldUser().company.register_ = register_;
  _hasEditedCompany = true;
  _unsavedCompany = true;
  _services.closeDialog();
  _displayAlert(successResult());
}

void AccountCubit::updateCompanyAddress(const QString& address) {
  if (!_validateSettingsFormKey()) return;
  heldUser().company.address = address;
  _hasEditedCompany = true;
  _unsavedCompany = true;
  _services.closeDialog();
  _displayAlert(successResult());
}

QCoro::Task<> AccountCubit::updateLogo() {
  const std::optional<QString> picked = _services.pickLogo ? _services.pickLogo() : std::nullopt;
  if (!picked || picked->isEmpty()) co_return;
  // The extension as picked, capitals kept.
  const QString target =
      _services.generalFolder() + QStringLiteral("/company-logo.") + QFileInfo(*picked).suffix();
  // The record takes the new path only after the copy succeeded. Picking "team.photo.PNG" gives
  // "company-logo.PNG", since the suffix is what follows the last dot.
  const ResponseStatusModel result = _services.copyFile(*picked, target);
  if (result.isSuccess()) {
    _hasEditedCompany = true;
    _unsavedCompany = true;
    heldUser().company.imageLogo = target;
  }
  // The emission made with the alert carries no user, so _updateUser() follows to bring the new
  // logo path into the state.
  _displayAlert(result);
  _updateUser();
}

// Emits the held record again a little after the dialog closes, so the state carries the held
// values and not what was typed.
void AccountCubit::handleCancelChanges() {
  _services.closeDialog();
  refill_ = scheduler().singleShot(
      200, [this] { emitState(state().copyWith(std::nullopt, {.user = heldUser()})); });
}

QCoro::Task<> AccountCubit::updateCompany() {
  if (!_unsavedCompany) co_return;
  // Cleared before the wait, not after it: a second call during the write then sends nothing, and
  // an edit made meanwhile sets the flag again. That edit survives the success of the first write
  // and goes out with the next one.
  _unsavedCompany = false;
  const int session = _session;
  auto alive = alive_;
  const ResponseStatusModel result = co_await _services.updateCompany();
  // A failed write is sent again by the next departure, or by the sign-out, of the same session.
  if (*alive && session == _session && result.isFailed()) _unsavedCompany = true;
}

QCoro::Task<> AccountCubit::handleUserUpdateChanges() {
  if (!_unsavedUser) co_return;
  _unsavedUser = false;
  const int session = _session;
  auto alive = alive_;
  // The call takes the user by value, so emptying the held record at sign-out does not alter what
  // this write was given.
  const ResponseStatusModel result = co_await _services.updateUser(heldUser());
  if (*alive && session == _session && result.isFailed()) _unsavedUser = true;
}

void AccountCubit::saveBeforeSignOut() {
  // Each task runs at once up to its first wait, so both have read the old session number before
  // it is raised below. A write begun in session 0 that fails after the raise compares 0 with 1
  // and leaves its flag alone.
  updateCompany();
  handleUserUpdateChanges();
  updateFirebaseNotifications();
  // The edits end with the session: a page left afterwards writes nothing.
  ++_session;
  _hasEditedCompany = false;
  _hasEditedUser = false;
}

// Only marks the entries and emits nothing; they stay in the list, and the marks are written by
// updateFirebaseNotifications().
void AccountCubit::deleteAllNotifications() {
  for (auto& n : heldUser().notifications) n.status = NotificationsStatusEnum::deleted;
}

void AccountCubit::showNotifications() { _notificationsShown = true; }

void AccountCubit::updateFirebaseNotifications() {
  // Reads and clears the flag in one step, so leaving the page and then signing out writes the
  // list once.
  if (!std::exchange(_notificationsShown, false)) return;
  auto& list = heldUser().notifications;
  for (auto& n : list)
    if (n.status != NotificationsStatusEnum::deleted) n.status = NotificationsStatusEnum::read;
  // Deleted entries kept their status above, so a list of one deleted and one other entry goes out
  // as deleted and read. The list is passed as a copy and nobody waits for the result.
  if (_services.updateNotifications) awaitDroppingResult(_services.updateNotifications(list));
}

void AccountCubit::selectLanguage(LanguageEnum language) {
  if (_services.changeLanguage) _services.changeLanguage(language);
  // The settings are read back after the change, so the state shows what their source now holds
  // and not the language asked for.
  emitState(state().copyWith(
      std::nullopt, {.appSettings = _services.appSettings ? _services.appSettings() : AppSettingsModel{}}));
}

void AccountCubit::handleSupportRequestTypeEnum(SupportRequestTypeEnum type) {
  // Kept in the member because createSupportRequest() takes the type from here, while its other
  // texts come as arguments.
  supportRequest.type = type;
  emitState(state().copyWith(std::nullopt, {.user = heldUser(), .support = supportRequest}));
}

QCoro::Task<bool> AccountCubit::createSupportRequest(QString company, QString email, QString message,
                                                     QString title) {
  if (!supportFormKey.validate()) co_return false;
  SupportRequestModel request(SupportRequestModelArgs{.id = RandomHelper::identifier(),
                                                      .userId = heldUser().id.value_or(QString()),
                                                      .type = supportRequest.type,
                                                      .title = title,
                                                      .company = company,
                                                      .email = email,
                                                      .message = message});
  // Nothing of the cubit is used after this wait, so alive_ is not needed here.
  const ResponseStatusModel result = co_await _services.createSupportRequest(request);
  co_return result.isSuccess();
}

QCoro::Task<> AccountCubit::confirmDeleteAccount(DeleteAccountModel model) {
  _setLoading();
  auto alive = alive_;
  ResponseStatusModel result = co_await _services.deleteAccount(model);
  if (!*alive) co_return;
  if (result.isSuccess()) {
    // The account is gone: the sign-out that follows has nothing of it to write.
    _unsavedUser = _unsavedCompany = _hasEditedUser = _hasEditedCompany = _notificationsShown = false;
    result.message = t().views.accountDelete.messageThanks;
    _services.snackBar(result);
    // The delayed callback gets its own copy of the services, so it can log out and change the
    // route without the cubit. The status stays at loading until then. The route changes as soon
    // as the logout has started, without waiting for its end.
    auto services = _services;
    logout_ = scheduler().singleShot(3000, [services] {
      if (services.logout) awaitDroppingResult(services.logout());
      services.replaceRoute(QStringLiteral("/auth/login"));
    });
    co_return;
  }
  _services.snackBar(result);
  _updateUser();
}

// A list service missing from the module refuses the row.
template <typename Service, typename Call>
ResponseStatusModel AccountCubit::relay(const std::function<Service*()>& lookup, Call call) {
  // The service is looked up anew for each call. The state holds copies of the lists, so
  // _updateUser() takes them again afterwards, whether the call succeeded or not.
  Service* service = lookup ? lookup() : nullptr;
  ResponseStatusModel result =
      service ? call(*service) : ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  _updateUser();
  return result;
}

ResponseStatusModel AccountCubit::addEvaluator(const EvaluatorModel& e) {
  return relay(_services.evaluators, [&](EvaluatorsService& s) { return s.create(e); });
}
ResponseStatusModel AccountCubit::updateEvaluator(const EvaluatorModel& e) {
  return relay(_services.evaluators, [&](EvaluatorsService& s) { return s.update(e); });
}
ResponseStatusModel AccountCubit::removeEvaluator(const EvaluatorModel& e) {
  return relay(_services.evaluators, [&](EvaluatorsService& s) { return s.delete_(e); });
}
ResponseStatusModel AccountCubit::cancelEvaluator(const EvaluatorModel& e, bool isEditing, bool isUpdating) {
  return relay(_services.evaluators,
               [&](EvaluatorsService& s) { return s.cancel(e, isEditing, isUpdating); });
}
ResponseStatusModel AccountCubit::addAnalyzedCompany(const AnalyzedCompanyModel& c) {
  return relay(_services.analyzedCompanies, [&](AnalyzedCompaniesService& s) { return s.create(c); });
}
ResponseStatusModel AccountCubit::updateAnalyzedCompany(const AnalyzedCompanyModel& c) {
  return relay(_services.analyzedCompanies, [&](AnalyzedCompaniesService& s) { return s.update(c); });
}
ResponseStatusModel AccountCubit::removeAnalyzedCompany(const AnalyzedCompanyModel& c) {
  return relay(_services.analyzedCompanies, [&](AnalyzedCompaniesService& s) { return s.delete_(c); });
}
ResponseStatusModel AccountCubit::cancelAnalyzedCompany(const AnalyzedCompanyModel& c, bool isEditing,
                                                        bool isUpdating) {
  return relay(_services.analyzedCompanies,
               [&](AnalyzedCompaniesService& s) { return s.cancel(c, isEditing, isUpdating); });
}

// The waiting counterpart of relay(): the caller gets the result even if the cubit has gone
// meanwhile, and only the refresh of the state is skipped.
QCoro::Task<ResponseStatusModel> AccountCubit::addAuthorization(AuthorizationModel a) {
  auto alive = alive_;
  const ResponseStatusModel result = co_await _services.addAuthorization(std::move(a));
  if (*alive) _updateUser();
  co_return result;
}

QCoro::Task<ResponseStatusModel> AccountCubit::removeAuthorization(AuthorizationModel a) {
  auto alive = alive_;
  const ResponseStatusModel result = co_await _services.removeAuthorization(std::move(a));
  if (*alive) _updateUser();
  co_return result;
}
