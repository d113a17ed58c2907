/*
 * Carries the input and the results of the sign-in pages. Each action stores what was typed, emits
 * a loading state, awaits a call of the services and then either reports the failure or makes the
 * form usable again. The user record, the password and the registration flag outlast a single
 * page, so the login page's input reaches the complete-data page. The typed fields are kept apart
 * so that they can be laid over a newly loaded record.
 */
#include "auth_screens/auth/auth_cubit.h"

#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"

namespace {
const QString kLogin = QStringLiteral("/auth/login");
}

AuthCubit::AuthCubit(std::shared_ptr<AuthServices> services)
    : framework::Cubit<AuthState>(AuthState{}),
      _services(services ? std::move(services) : std::make_shared<AuthServices>()) {}

// The coroutines hold weak pointers to this flag and test whether they have expired, which happens
// when the member is released along with the cubit.
AuthCubit::~AuthCubit() { *alive_ = false; }

void AuthCubit::navigate(const QString& path) { _services->navigate(path); }

void AuthCubit::takeCurrentUser() {
  if (auto current = _services->currentUser()) _user = std::move(*current);
  // The typed e-mail only fills a record without one (a registration): a signed-in account keeps its own.
  if (typed_.email && (!_user.email || _user.email->isEmpty())) _user.email = typed_.email;
  // Unlike the e-mail, these fields replace what the record holds: a loaded name "Ann" gives way
  // to a typed "Anna". A field that was not typed stays as loaded.
  if (typed_.name) _user.name = typed_.name;
  if (typed_.phone) _user.phone = *typed_.phone;
  if (typed_.register_) _user.register_ = *typed_.register_;
}

// The strings are taken by value so that they live in the coroutine's frame across the suspension,
// whatever the caller does with its own.
QCoro::Task<> AuthCubit::login(QString email, QString password) {
  _user.email = email;
  typed_.email = email;
  _password = password;
  emitState(state().copyWith(std::nullopt, {.user = _user, .password = _password}));
  _setLoading();
  if (!_isEnabled) {
    _displaySnackBar(ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault,
                                                 t().warnings.zorpException.textWait));
    co_return;
  }
  _isEnabled = false;
  // Taken before the call suspends: afterwards alive_ itself could not be read if the cubit had
  // gone. No member may be touched between the await and the check.
  std::weak_ptr<bool> alive = alive_;
  // The call is made before it is awaited: GCC 12 mishandles temporaries inside co_await expressions.
  auto call = _services->loginWithEmail(email, password);
  const ResponseStatusModel result = co_await std::move(call);
  if (alive.expired()) co_return;
  if (result.isFailed()) {
    _displaySnackBar(result);
  } else {
    _resetIsEnabled();
  }
}

QCoro::Task<> AuthCubit::loginWithGoogle() {
  _setLoading();
  takeCurrentUser();
  std::weak_ptr<bool> alive = alive_;
  // Without a browser the page says so and shows the address to open by hand.
  std::function<void(const QUrl&)> noBrowser = [this, alive](const QUrl& address) {
    if (!alive.expired()) emitState(state().copyWith(std::nullopt, {.consentAddress = address}));
  };
  auto call = _services->loginWithGoogle(std::move(noBrowser));
  const ResponseWith<bool> reply = co_await std::move(call);
  const auto& [result, isNewUser] = reply;
  if (alive.expired()) co_return;
  // The sign-in has ended, so an address shown for opening by hand is taken away again, whether it
  // succeeded or failed.
  if (!state().consentAddress.isEmpty())
    emitState(state().copyWith(std::nullopt, {.consentAddress = QUrl()}));
  if (result.isFailed()) {
    _displaySnackBar(result);
  } else {
    // Decides the branch handleRegisterOrUpdate takes later: a new user still has to complete the
    // registration.
    _isRegister = isNewUser;
    _resetIsEnabled();
  }
}

void AuthCubit::goToForgotPassword() {
  navigate(QStringLiteral("/auth/forgot-password"));
  emitState(state().copyWith(AuthStatus::initial));
}

QCoro::Task<> AuthCubit::forgotPassword(QString email) {
  _setLoading();
  std::weak_ptr<bool> alive = alive_;
  auto call = _services->sendPasswordResetEmail(email);
  ResponseStatusModel result = co_await std::move(call);
  if (alive.expired()) co_return;
  // Not a translated text: it is the system's own wording.
  if (result.isSuccess()) result.message = QStringLiteral("E-mail sent.");
  // Both outcomes are reported and both lead back to the login page.
  _displaySnackBar(result);
  navigate(kLogin);
}

void AuthCubit::handleContinueData(const QString& email, const QString& password) {
  // Must come before the e-mail is set: it may replace the whole record, and the new address would
  // be lost with it.
  takeCurrentUser();
  _isRegister = true;
  _user.email = email;
  typed_.email = email;
  // Kept for registerAccount, which runs when the complete-data page is submitted.
  _password = password;
  emitState(state().copyWith(std::nullopt, {.user = _user, .password = _password}));
  navigate(QStringLiteral("/auth/complete-data"));
}

QCoro::Task<> AuthCubit::handleRegisterOrUpdate(QString name, QString phone, QString register_) {
  takeCurrentUser();
  _user.name = typed_.name = name;
  _user.phone = *(typed_.phone = phone);
  _setLoading();
  _user.register_ = *(typed_.register_ = register_);
  emitState(state().copyWith(std::nullopt, {.user = _user}));

  std::weak_ptr<bool> alive = alive_;
  if (_isRegister) {
    // With fields missing the account already exists, so its record is updated; otherwise it is
    // created with the password kept earlier.
    const bool signedUp = _services->statusIsMissingFields();
    auto call = signedUp ? _services->handleUserUpdate(_user) : _services->registerAccount(_user, _password);
    const ResponseStatusModel result = co_await std::move(call);
    if (alive.expired()) co_return;
    if (result.isFailed()) {
      _displaySnackBar(result);
    } else {
      _resetIsEnabled();
    }
    co_return;
  }
  auto call = _services->handleUserUpdate(_user);
  const ResponseStatusModel result = co_await std::move(call);
  if (alive.expired()) co_return;
  // On success the authentication service's routing leaves the page; the loading state stays.
  if (result.isFailed()) _displaySnackBar(result);
}

void AuthCubit::handleInformationData(const QString& name, const QString& phone, const QString& register_) {
  _user.name = typed_.name = name;
  _user.register_ = *(typed_.register_ = register_);
  _user.phone = *(typed_.phone = phone);
  emitState(state().copyWith(std::nullopt, {.user = _user}));
}

QCoro::Task<> AuthCubit::handleCompleteDataQuit() {
  if (_services->isUserLogged()) {
    auto call = _services->logout();
    // Nothing of the cubit is used after this await, so no check of its life is needed. This
    // branch leaves any change of page to the services.
    co_await std::move(call);
    co_return;
  }
  navigate(kLogin);
}

// Takes the services' record again with the typed fields on top, and ends a loading state that was
// left standing.
void AuthCubit::refresh() {
  takeCurrentUser();
  emitState(state().copyWith(AuthStatus::initial, {.user = _user, .password = _password}));
}

void AuthCubit::_setLoading() { emitState(state().copyWith(AuthStatus::loading)); }

void AuthCubit::_updateUser(std::optional<AuthStatus> status) {
  emitState(state().copyWith(status, {.user = _user, .password = _password}));
}

void AuthCubit::_resetIsEnabled() {
  _isEnabled = true;
  emitState(state().copyWith(AuthStatus::initial));
}

// Ends with the form enabled and the status initial, so a caller needs no _resetIsEnabled after
// it.
void AuthCubit::_displaySnackBar(const ResponseStatusModel& result) {
  _services->snackBar(result);
  _isEnabled = true;
  emitState(state().copyWith(AuthStatus::initial));
}
