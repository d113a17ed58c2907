#include "cloud/services/auth_service.h"

#include "cloud/firebase_helper.h"
#include "cloud/services/user_service.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/services/app_service.h"
#include "platform/controllers/network_controller.h"
#include "platform/helpers/app_helper.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_async/timeout.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include <QMetaObject>

#include <algorithm>

using quorvel::cloud::CloudUser;

namespace {

std::unique_ptr<AuthService> g_instance;

}  // namespace

QString NavigationControllerNavigator::currentPath() const { return NavigationController::currentPath(); }

void NavigationControllerNavigator::to(const QString& path) { NavigationController::to(path); }

void NavigationControllerNavigator::direct(const QString& path) {
  if (RouterPort* router = NavigationController::router()) router->navigate(path, QVariant());
}

void NavigationControllerNavigator::clearHistory() { NavigationController::clear(); }

namespace {

// The password addresses' digests in the program's settings file (mode 0600), under one key.
class SettingsPasswordAddressBook final : public PasswordAddressBook {
 protected:
  std::set<QString> digests() const override {
    const QStringList stored = SharedPrefService::instance()
                                   .store()
                                   .getString(QString::fromLatin1(kSettingsKey))
                                   .value_or(QString())
                                   .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return {stored.begin(), stored.end()};
  }
  void store(const std::set<QString>& digests) override {
    try {
      SharedPrefService::instance().store().setString(
          QString::fromLatin1(kSettingsKey),
          QStringList(digests.begin(), digests.end()).join(QLatin1Char(' ')));
    } catch (...) {
      ZorpException::handle(std::current_exception());  // the sign-in itself went through
    }
  }
};

}  // namespace

AuthService::AuthService(Dependencies deps)
    : deps_(std::move(deps)),
      scheduler_(deps_.scheduler ? *deps_.scheduler : quorvel::Scheduler::instance()),
      dataStatus_(quorvel::Broadcast<DataStatusEnum>::Delivery::Queued, &scheduler_) {
  if (!deps_.cloud || !deps_.users || !deps_.navigator)
    throw zorp::ArgumentError("AuthService needs its services");
  _authRepository = std::make_unique<AuthRepository>(
      deps_.cloud->identity(), deps_.cloud->google(), [] { return AuthService::logout(); },
      std::make_unique<SettingsPasswordAddressBook>());
  installHooks();
  if (!deps_.hasRequiredUpdate) {
    deps_.hasRequiredUpdate = [] { return AppService::instance().hasRequiredUpdate(); };
  }
  if (!deps_.hasCloudMaintenance) {
    deps_.hasCloudMaintenance = [] { return AppService::instance().hasCloudMaintenance(); };
  }
  if (!deps_.isOffline) {
    deps_.isOffline = [] { return NetworkController::instance().status() == NetworkStatusEnum::offline; };
  }
  if (!deps_.revokeAuthToken) {
    deps_.revokeAuthToken = [] {
      auto removing = SharedPrefService::instance().revokeAuthToken();  // finishes on its own
      Q_UNUSED(removing);
    };
  }
}

AuthService::~AuthService() {
  *alive_ = false;
  FirebaseHelper::setAuthHooks({});
  dispose();
}

AuthService& AuthService::instance() {
  if (!g_instance) throw zorp::StateError("The authentication service is not set up");
  return *g_instance;
}

bool AuthService::hasInstance() { return g_instance != nullptr; }

void AuthService::setInstance(std::unique_ptr<AuthService> service) {
  g_instance.reset();  // the old one drops its hooks on its way out
  g_instance = std::move(service);
  if (g_instance) g_instance->installHooks();
}

// The token hand-over at start already gives the token to this service, before init.
void AuthService::installHooks() {
  FirebaseHelper::setAuthHooks(
      {[this](const QString& token) { setToken(token); }, [] { return AuthService::logout(); }});
}

void AuthService::init() { instance()._init(); }

QCoro::Task<void> AuthService::logout() {
  if (!g_instance) co_return;
  co_await g_instance->_logout();
}

void AuthService::_init() {
  if (initialised_) return;
  initialised_ = true;
  _checkUserLogin();
  _initListeners();
}

void AuthService::_checkUserLogin() {
  _isUserLogged = FirebaseHelper::tokenStatus == FirestoreTokenStatusEnum::valid;
}

void AuthService::_initListeners() {
  listeners_ = std::make_unique<QObject>();
  QObject* context = listeners_.get();
  QObject::connect(&deps_.cloud->identity(), &quorvel::cloud::IdentityClient::authStateChanged, context,
                   [this] { _onAuthStateChanged(); });
  // The current sign-in (or none) is delivered once at subscription, in a later turn like every event.
  QMetaObject::invokeMethod(
      context, [this] { _onAuthStateChanged(); }, Qt::QueuedConnection);
  _tokenStatus = FirebaseHelper::tokenStatus;
  // Joined in a later turn: a status published before this start (the hand-over at start) is still on its
  // way and must not reach this service, which has just read it.
  QMetaObject::invokeMethod(
      context,
      [this, context] {
        QObject::connect(FirebaseHelper::firestoreTokenStream(), &FirestoreTokenStream::statusChanged,
                         context, [this](FirestoreTokenStatusEnum status) {
                           auto handled = _handleFirestoreCallback(status);
                           Q_UNUSED(handled);
                         });
      },
      Qt::QueuedConnection);
}

void AuthService::dispose() { listeners_.reset(); }

std::optional<CloudUser> AuthService::currentUser() const { return deps_.cloud->identity().currentUser(); }

void AuthService::_onAuthStateChanged() {
  const bool hasUser = deps_.cloud->identity().currentUser().has_value();
  if (_isUserLogged && !hasUser) {
    // The identity service ended the sign-in by itself (a refresh token it no longer honours): the rest of
    // the program is signed out too, then the user is sent on as after any sign-out.
    auto out = _logoutAndRedirect();
    Q_UNUSED(out);
  } else if (_isUserLogged) {
    auto loading = handleGetUserData();
    Q_UNUSED(loading);
  } else if (!hasUser) {
    _handleDisconnectedRedirect();
  } else {
    auto handing = _initUserToken();
    Q_UNUSED(handing);
  }
}

QCoro::Task<void> AuthService::_logoutAndRedirect() {
  const auto alive = alive_;
  co_await _logout();
  if (*alive) _handleDisconnectedRedirect();
}

QCoro::Task<void> AuthService::_initUserToken() {
  const auto alive = alive_;
  co_await FirebaseHelper::handleTokenAuth();
  if (*alive) _checkUserLogin();
}

QCoro::Task<void> AuthService::_handleFirestoreCallback(FirestoreTokenStatusEnum status) {
  _tokenStatus = status;
  if (status != FirestoreTokenStatusEnum::valid) co_return;
  if (_hasToCreateUser) {
    const UserModel pending = _user;
    co_await create(pending);
  } else {
    co_await handleGetUserData();
  }
}

QCoro::Task<ResponseWith<UserModel>> AuthService::_readUser() {
  // Bounded: at start the user waits on this read, and a connection that never answers must not hold her.
  auto reading = deps_.users->get();
  std::optional<ResponseWith<UserModel>> answered =
      co_await quorvel::withTimeout(std::move(reading), kUserDataLimitMs, scheduler_);
  if (answered) co_return std::move(*answered);
  co_return ResponseWith<UserModel>{ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionTimeout),
                                    UserModel{}};
}

QCoro::Task<ResponseStatusModel> AuthService::handleGetUserData() {
  const auto alive = alive_;
  if (_tokenStatus == FirestoreTokenStatusEnum::invalid) {
    dataStatus_.add(DataStatusEnum::completed);
    co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  }
  ResponseWith<UserModel> read = co_await _readUser();
  if (!*alive) co_return read.first;
  // The one failure that tells the account's status: the read went through and there is no record. A new
  // one is made only where none is stored; one stored meanwhile (another program's, or one this read did
  // not see) refuses it, and is read again and taken as it is.
  for (int tries = 0; read.first.hasCode(ZorpExceptionCodesEnum::grpcNotFound) && tries < kNewRecordTries;
       ++tries) {
    _settleUnreachable();
    const ResponseStatusModel made = co_await _handleGetUserError(read.first);
    if (!*alive) co_return read.first;
    if (!made.hasCode(ZorpExceptionCodesEnum::grpcAlreadyExists)) {
      _handleValidate();
      dataStatus_.add(DataStatusEnum::completed);
      co_return read.first;
    }
    read = co_await _readUser();
    if (!*alive) co_return read.first;
  }
  if (!read.first.isSuccess()) {
    // Nothing can be told of the account from any other failure (a busy or failing service, whatever it
    // said, an answer that is not the database's, a time-out, a refusal of this read): the record may well
    // be complete, and the completion page would have it written over. The sign-in stays and the read is
    // tried again, unless the identity service has just ended the sign-in itself, whose sign-out routes
    // the user.
    if (deps_.cloud->identity().currentUser()) _handleUnreachable(read.first);
    dataStatus_.add(DataStatusEnum::completed);
    co_return read.first;
  }
  _settleUnreachable();
  _setUser(read.second);
  deps_.users->initOnce();
  _handleValidate();
  dataStatus_.add(DataStatusEnum::completed);
  co_return read.first;
}

// The kept sign-in stays; the user waits on the status page, which says why, and the load is tried again
// with a growing pause until the service answers (or the network monitor reports the network back).
void AuthService::_handleUnreachable(const ResponseStatusModel& status) {
  _awaitingNetwork = true;
  // Only a start or a sign-in gives way: a user already at work keeps the page in front of her, and the load
  // is made again when the network monitor reports the network back.
  const auto atStart = [this] {
    const QString path = deps_.navigator->currentPath();
    return path.startsWith(QLatin1String("/status")) || path.startsWith(QLatin1String("/auth"));
  };
  if (!atStart()) return;
  const bool first = !_unreachable;
  _unreachable = status;
  if (first) _retryDelayMs = kUnreachableRetryMs;
  const QString reason = ZorpExceptionHelper::getMessage(status);
  qWarning("cloud: the account's data could not be loaded (%s); trying again in %lld s", qPrintable(reason),
           static_cast<long long>(_retryDelayMs / 1000));
  _retry = scheduler_.singleShot(_retryDelayMs, [this, atStart] {
    if (!_awaitingNetwork || !_isUserLogged || !atStart()) return;
    auto loading = handleGetUserData();
    Q_UNUSED(loading);
  });
  _retryDelayMs = std::min(_retryDelayMs * 2, kUnreachableRetryCapMs);
  deps_.navigator->to(kStatusNotice);
}

void AuthService::_settleUnreachable() {
  _awaitingNetwork = false;
  _unreachable.reset();
  _retry.cancel();
}

QCoro::Task<ResponseStatusModel> AuthService::_handleGetUserError(ResponseStatusModel status) {
  if (!status.hasCode(ZorpExceptionCodesEnum::grpcNotFound)) co_return status;
  // Only what the user was asked for: a registration's record still waiting for its token, or else the
  // account's id and address.
  UserModel fresh;
  if (_hasToCreateUser) {
    fresh = _user;
  } else if (const auto account = deps_.cloud->identity().currentUser()) {
    fresh.id = account->uid;
    fresh.email = account->email;
  }
  const auto alive = alive_;
  const ResponseStatusModel made = co_await deps_.users->createUser(fresh);
  if (!*alive || made.hasCode(ZorpExceptionCodesEnum::grpcAlreadyExists)) co_return made;
  if (made.isSuccess()) {
    fresh = deps_.users->user();  // with its id, address and digits as written
    _hasToCreateUser = false;
  }
  _setUser(fresh);
  co_return made;
}

void AuthService::_handleValidate() {
  _validateUser();
  handleRedirect();
}

UserServiceStatusEnum AuthService::validate(UserServiceStatusEnum current, const UserModel& record,
                                            bool emailVerified, bool isProviderLogin) {
  if (current == UserServiceStatusEnum::accountedCreated) return current;
  UserServiceStatusEnum status = UserServiceStatusEnum::valid;
  if (!emailVerified && !isProviderLogin) status = UserServiceStatusEnum::emailNotVerified;
  // Phones are kept as digits: fewer than 11 of them is not a full number.
  if (ValidatorHelper::string(record.phone, 11)) status = UserServiceStatusEnum::missingFields;
  if (ValidatorHelper::string(record.name.value_or(QString()))) status = UserServiceStatusEnum::missingFields;
  if (ValidatorHelper::string(record.register_)) status = UserServiceStatusEnum::missingFields;
  if (ValidatorHelper::email(record.email.value_or(QString()))) status = UserServiceStatusEnum::missingFields;
  return status;
}

void AuthService::_validateUser() {
  const auto account = deps_.cloud->identity().currentUser();
  _status = validate(_status, _user, account && account->emailVerified, _isProviderLogin);
}

bool AuthService::_isValidAppServices() const {
  return !deps_.hasRequiredUpdate() && !deps_.hasCloudMaintenance() && !deps_.isOffline();
}

void AuthService::handleRedirect(bool forceRedirect) {
  auto routing = _redirect(forceRedirect);
  Q_UNUSED(routing);
}

QCoro::Task<void> AuthService::_redirect(bool forceRedirect) {
  if (forceRedirect && _awaitingNetwork && _isUserLogged) {
    // The network is back: the kept sign-in is checked now, and that load routes the user.
    co_await handleGetUserData();
    co_return;
  }
  if (!forceRedirect && !_isValidAppServices()) {
    deps_.navigator->to(kStatusNotice);
    co_return;
  }
  const auto alive = alive_;
  switch (_status) {
    case UserServiceStatusEnum::loggedOut:
      if (forceRedirect) deps_.navigator->to(kLogin);
      break;
    case UserServiceStatusEnum::valid:
      deps_.navigator->clearHistory();
      deps_.navigator->to(kHome);
      break;
    case UserServiceStatusEnum::missingFields:
      deps_.navigator->to(kCompleteData);
      break;
    case UserServiceStatusEnum::accountedCreated:
      co_await _handleSendEmail();
      if (*alive) co_await _handleRecentUserRegister();
      break;
    case UserServiceStatusEnum::emailNotVerified:
      co_await _handleSendEmail();
      if (*alive) co_await _logout();
      break;
  }
}

QCoro::Task<void> AuthService::_handleSendEmail() {
  const auto alive = alive_;
  if (!_hasSentValidationEmail && !_isProviderRegister) {
    _hasSentValidationEmail = true;
    const ResponseStatusModel sent = co_await _authRepository->sendEmailValidation();
    if (!*alive) co_return;
    // A failed send is not shown; the next attempt sends again.
    if (sent.isFailed()) _hasSentValidationEmail = false;
  }
  deps_.navigator->direct(kNotice);
}

QCoro::Task<void> AuthService::_handleRecentUserRegister() {
  if (_status == UserServiceStatusEnum::accountedCreated) _status = UserServiceStatusEnum::loggedOut;
  const auto alive = alive_;
  co_await scheduler_.sleep(kSignOutAfterRegisterMs);
  if (*alive && !_isProviderRegister) co_await _logout();
}

void AuthService::_handleDisconnectedRedirect() {
  _isUserLogged = false;
  switch (_status) {
    case UserServiceStatusEnum::loggedOut:
      if (deps_.navigator->currentPath() != kNotice) deps_.navigator->to(kLogin);
      break;
    case UserServiceStatusEnum::valid:
    case UserServiceStatusEnum::missingFields:
      deps_.navigator->to(kLogin);
      break;
    case UserServiceStatusEnum::accountedCreated:
    case UserServiceStatusEnum::emailNotVerified:
      break;  // the notice page stays
  }
}

QCoro::Task<ResponseStatusModel> AuthService::loginWithEmail(QString email, QString password) {
  return _authRepository->signInUsingEmailPassword(email, password);
}

QCoro::Task<ResponseWith<bool>> AuthService::loginWithGoogle(std::function<void(const QUrl&)> noBrowser) {
  const auto alive = alive_;
  auto signingIn = _authRepository->loginWithGoogle(std::move(noBrowser));
  auto result = co_await std::move(signingIn);
  if (*alive) {
    if (result.first.isSuccess()) _isProviderLogin = true;
    if (result.second) _isProviderRegister = true;
  }
  co_return result;
}

QCoro::Task<ResponseWith<bool>> AuthService::loginWithApple(QString token, QString idToken, QString email) {
  const auto alive = alive_;
  auto result = co_await _authRepository->loginWithApple(token, idToken, email);
  if (*alive) {
    if (result.first.isSuccess()) _isProviderLogin = true;
    if (result.second) _isProviderRegister = true;
  }
  co_return result;
}

QCoro::Task<ResponseStatusModel> AuthService::register_(UserModel user, QString password) {
  const auto alive = alive_;
  const ResponseStatusModel result =
      co_await _authRepository->registerAccount(user.email.value_or(QString()), password);
  if (!*alive) co_return result;
  if (result.isSuccess()) {
    _isProviderRegister = false;
    co_await create(user);
    if (!*alive) co_return result;
    co_await sendEmailValidation();
  }
  if (result.hasCode(ZorpExceptionCodesEnum::firebaseAuthEmailInUse)) {
    auto returning = _returnToLoginIfStill();
    Q_UNUSED(returning);
  }
  co_return result;
}

QCoro::Task<void> AuthService::_returnToLoginIfStill() {
  const auto alive = alive_;
  co_await scheduler_.sleep(kEmailInUseReturnMs);
  if (*alive && deps_.navigator->currentPath() == kCompleteData) deps_.navigator->to(kLogin);
}

QCoro::Task<ResponseStatusModel> AuthService::create(UserModel user) {
  const auto account = deps_.cloud->identity().currentUser();
  if (account) user.id = account->uid;
  _setUser(user);
  // Registration sends the verification e-mail itself, so the notice step sends none.
  _hasSentValidationEmail = true;
  _hasToCreateUser = true;
  if (!_isProviderRegister) _status = UserServiceStatusEnum::accountedCreated;
  // Written by the token status event once the document client has the new account's token.
  if (_tokenStatus == FirestoreTokenStatusEnum::invalid) co_return ResponseStatusModel{};
  const auto alive = alive_;
  const ResponseStatusModel written = co_await deps_.users->createUser(user);
  if (!*alive) co_return written;
  if (written.hasCode(ZorpExceptionCodesEnum::grpcAlreadyExists)) {
    // Stored already (an earlier try whose answer was lost, or the sign-in's own load made it): never
    // written over, but read and taken as it is.
    _hasToCreateUser = false;
    co_return co_await handleGetUserData();
  }
  if (written.isSuccess()) {
    _setUser(deps_.users->user());
    _hasToCreateUser = false;
    _handleValidate();
  }
  co_return written;
}

QCoro::Task<ResponseStatusModel> AuthService::sendEmailValidation() {
  return _authRepository->sendEmailValidation();
}

QCoro::Task<ResponseStatusModel> AuthService::handleUserUpdate(UserModel user) {
  if (_isProviderRegister) _status = UserServiceStatusEnum::accountedCreated;
  const auto alive = alive_;
  // Only what the page shows is written: the record's id, e-mail and every field the page does not show
  // stay as they are.
  const ResponseStatusModel written = co_await deps_.users->completeData(user);
  if (*alive && written.isSuccess()) {
    // The held record now has the digits-only phone and register that were written.
    _setUser(deps_.users->user());
    _handleValidate();
  }
  co_return written;
}

QCoro::Task<ResponseStatusModel> AuthService::sendPasswordResetEmail(QString email) {
  return _authRepository->sendPasswordResetEmail(email);
}

QCoro::Task<void> AuthService::_logout() {
  // First what the account pages changed and have not written yet, while the session can still send it:
  // the page that holds the edits is taken down only after the sign-out has emptied the record.
  // A stalled connection does not hold the sign-out: what is still unsent at the limit is said, and lost.
  const auto alive = alive_;
  const QStringList unsaved = co_await deps_.users->saveBeforeSignOut(kSignOutSaveLimitMs, scheduler_);
  if (!*alive) co_return;
  if (!unsaved.isEmpty()) {
    AppHelper::displayAlertError(
        t().views.accountSettings.unsavedAtSignOut({.items = unsaved.join(QStringLiteral(", "))}));
  }
  deps_.navigator->clearHistory();
  deps_.revokeAuthToken();
  FirebaseHelper::tokenStatus = FirestoreTokenStatusEnum::invalid;
  _isUserLogged = false;
  _settleUnreachable();
  try {
    deps_.users->clearUser();
    deps_.cloud->identity().signOut();
    if (deps_.disposeNotifications) deps_.disposeNotifications();
    // The desktop Google sign-in keeps no token of its own after the sign-in, so there is nothing to revoke.
    co_await FirebaseHelper::handleTokenAuth();
  } catch (...) {
    // Whatever is left of the sign-out is skipped; the local state is already clear.
  }
}

void AuthService::setToken(const QString& idToken) {
  _userToken = idToken;
  const auto claims = quorvel::cloud::jwtClaims(idToken);
  if (idToken.count(QLatin1Char('.')) != 2 || claims.empty()) {
    throw zorp::FirebaseAuthException("invalid-user-token", "The ID token's payload cannot be read");
  }
  std::string provider;
  if (const auto it = claims.find("firebase"); it != claims.end() && it->is_object()) {
    provider = it->value("sign_in_provider", std::string());
  }
  _isProviderLogin = provider != "password";
}

void AuthService::_setUser(const UserModel& user) {
  _user = user;
  deps_.users->setUser(user);
}
