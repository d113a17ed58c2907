#include "cloud/identity_client.h"

#include "cloud/cloud_errors.h"
#include "local_cloud/email_address.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/errors.h"

#include <QMetaObject>
#include <QUrlQuery>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quorvel::cloud {

using Json = nlohmann::ordered_json;

namespace {

QList<QPair<QByteArray, QByteArray>> formHeaders() {
  return {{"Content-Type", "application/x-www-form-urlencoded"}};
}

QString text(const Json& j, const char* key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

const QList<QPair<QByteArray, QByteArray>> kJsonHeaders = {{"Content-Type", "application/json"}};

// Built outside the coroutines: GCC 12 mishandles braced JSON temporaries inside them.
Json signUpBody(const QString& email, const QString& password) {
  return Json(
      {{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}});
}

Json signInBody(const QString& email, const QString& password) {
  return Json(
      {{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}});
}

Json idpBody(const QUrlQuery& postBody) {
  return Json({{"postBody", postBody.toString(QUrl::FullyEncoded).toStdString()},
               {"requestUri", "http://localhost"},
               {"returnSecureToken", true},
               {"returnIdpCredential", true}});
}

Json createAuthUriBody(const QString& email) {
  return Json({{"identifier", email.toStdString()}, {"continueUri", "http://localhost"}});
}

Json verifyEmailBody(const QString& token) {
  return Json({{"requestType", "VERIFY_EMAIL"}, {"idToken", token.toStdString()}});
}

Json passwordResetBody(const QString& email) {
  return Json({{"requestType", "PASSWORD_RESET"}, {"email", email.toStdString()}});
}

Json lookupBody(const QString& token) { return Json::object({{"idToken", token.toStdString()}}); }

Json passwordUpdateBody(const QString& password, const QString& token) {
  return Json(
      {{"idToken", token.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}});
}

Json displayNameBody(const QString& name, const QString& token) {
  return Json({{"idToken", token.toStdString()}, {"displayName", name.toStdString()}});
}

}  // namespace

Json jwtClaims(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() != 3) return Json::object();
  const auto payload = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
  if (!payload) return Json::object();
  Json claims = parseBoundedJson(*payload);
  if (!claims.is_object()) return Json::object();
  return claims;
}

qint64 tokenExpiryMs(const Json& claims, const QString& lifetimeSeconds, qint64 nowMs) {
  // Room for "now +" as well as for the ms.
  static constexpr qint64 kLimitSeconds = std::numeric_limits<qint64>::max() / 4000;
  const auto held = [](qint64 seconds) { return std::clamp<qint64>(seconds, 0, kLimitSeconds); };
  if (const auto exp = claims.find("exp"); exp != claims.end() && exp->is_number_integer()) {
    if (exp->is_number_unsigned()) {
      return static_cast<qint64>(std::min<std::uint64_t>(exp->get<std::uint64_t>(), kLimitSeconds)) * 1000;
    }
    return held(exp->get<qint64>()) * 1000;
  }
  return nowMs + held(lifetimeSeconds.toLongLong()) * 1000;
}

IdentityClient::IdentityClient(CloudSettings settings, SessionStore& store, Scheduler& scheduler,
                               CloudHttp& http, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), store_(store), scheduler_(scheduler), http_(http) {}

void IdentityClient::restore() {
  ++session_;
  renewal_.reset();
  const auto stored = store_.load();
  if (!stored || stored->refreshToken.isEmpty() || stored->uid.isEmpty()) {
    tokens_.reset();
    user_.reset();
    return;
  }
  tokens_ = stored;
  const Json claims = jwtClaims(stored->idToken);
  CloudUser user;
  user.uid = stored->uid;
  user.email = text(claims, "email");
  user.emailVerified = claims.value("email_verified", false);
  if (claims.contains("firebase") && claims["firebase"].is_object()) {
    user.signInProvider = text(claims["firebase"], "sign_in_provider");
  }
  user_ = user;
}

QUrl IdentityClient::accountsUrl(const QString& op) const {
  QUrl url(settings_.identityHost + QStringLiteral("/v1/accounts:") + op);
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("key"), settings_.apiKey);
  url.setQuery(q);
  return url;
}

QCoro::Task<Json> IdentityClient::post(QString op, Json body) {
  const QList<QPair<QByteArray, QByteArray>> headers = kJsonHeaders;
  HttpResult result =
      co_await http_.send("POST", accountsUrl(op), QByteArray::fromStdString(body.dump()), headers);
  if (!result.isSuccess()) throwIdentityError(result);
  Json reply = takeReplyJson(result);
  if (!reply.is_object())
    throw zorp::FirebaseAuthException("internal-error", "The identity service's reply is not JSON");
  co_return reply;
}

QCoro::Task<Json> IdentityClient::postWithToken(QString op, std::function<Json(const QString&)> body) {
  const QString token = co_await idToken();
  try {
    co_return co_await post(op, body(token));
  } catch (const zorp::FirebaseAuthException& e) {
    if (e.code() != "user-token-expired") throw;
  }
  const QString renewed = co_await idToken(true);
  co_return co_await post(op, body(renewed));
}

void IdentityClient::takeSession(const Json& reply, const QString& provider) {
  if (reply.value("needConfirmation", false)) {
    // The provider's address is not verified and an account has it: the service gives no tokens until the
    // user has signed in the account's own way.
    throw zorp::FirebaseAuthException("account-exists-with-different-credential",
                                      "The identity service wants the existing account's sign-in first");
  }
  SessionTokens tokens;
  tokens.uid = text(reply, "localId");
  tokens.idToken = text(reply, "idToken");
  tokens.refreshToken = text(reply, "refreshToken");
  if (tokens.uid.isEmpty() || tokens.idToken.isEmpty() || tokens.refreshToken.isEmpty()) {
    throw zorp::FirebaseAuthException("internal-error", "The identity service gave no tokens");
  }
  const Json claims = jwtClaims(tokens.idToken);
  tokens.expiresAtMs = tokenExpiryMs(claims, text(reply, "expiresIn"), scheduler_.nowMs());
  const bool sameUser = user_ && user_->uid == tokens.uid;
  if (!sameUser) {
    ++session_;
    renewal_.reset();  // a renewal under way is the previous account's
  }
  CloudUser user = sameUser ? *user_ : CloudUser{};
  user.uid = tokens.uid;
  user.email = text(reply, "email").isEmpty() ? text(claims, "email") : text(reply, "email");
  user.emailVerified = reply.contains("emailVerified") ? reply.value("emailVerified", false)
                                                       : claims.value("email_verified", false);
  if (reply.contains("displayName")) user.displayName = text(reply, "displayName");
  user.signInProvider = provider;
  if (!user.providers.contains(provider)) user.providers.push_back(provider);
  tokens_ = tokens;
  store_.save(tokens);
  user_ = user;
  if (!sameUser) publish();
}

void IdentityClient::publish() {
  // Listeners run after the operation that changed the sign-in has returned.
  QMetaObject::invokeMethod(
      this, [this] { emit authStateChanged(); }, Qt::QueuedConnection);
}

QCoro::Task<void> IdentityClient::signUp(QString email, QString password) {
  // An address with a character that shows as nothing looks like another one: refused here as the embedded
  // back end refuses it, whatever a hosted service would take.
  if (quorvel::local_cloud::email_address::hasInvisible(email))
    throw zorp::FirebaseAuthException("invalid-email", "INVALID_EMAIL");
  const Json request = signUpBody(email, password);
  const Json reply = co_await post(QStringLiteral("signUp"), request);
  takeSession(reply, QStringLiteral("password"));
}

QCoro::Task<void> IdentityClient::signInWithPassword(QString email, QString password) {
  const Json request = signInBody(email, password);
  const Json reply = co_await post(QStringLiteral("signInWithPassword"), request);
  takeSession(reply, QStringLiteral("password"));
}

QCoro::Task<bool> IdentityClient::signInWithIdp(QString providerId, QString idToken, QString accessToken,
                                                QString nonce) {
  QUrlQuery postBody;
  if (!idToken.isEmpty()) postBody.addQueryItem(QStringLiteral("id_token"), idToken);
  if (!accessToken.isEmpty()) postBody.addQueryItem(QStringLiteral("access_token"), accessToken);
  postBody.addQueryItem(QStringLiteral("providerId"), providerId);
  if (!nonce.isEmpty()) postBody.addQueryItem(QStringLiteral("nonce"), nonce);
  const Json request = idpBody(postBody);
  const Json reply = co_await post(QStringLiteral("signInWithIdp"), request);
  takeSession(reply, providerId);
  co_return reply.value("isNewUser", false);
}

QCoro::Task<IdentityClient::SignInMethods> IdentityClient::lookUpSignInMethods(QString email) {
  const Json request = createAuthUriBody(email);
  const Json reply = co_await post(QStringLiteral("createAuthUri"), request);
  SignInMethods found;
  // Without protection the answer always says whether the address is registered.
  found.hidden = !reply.contains("registered");
  if (const auto it = reply.find("signinMethods"); it != reply.end() && it->is_array()) {
    for (const auto& m : *it) {
      if (m.is_string()) found.methods.push_back(QString::fromStdString(m.get<std::string>()));
    }
  }
  co_return found;
}

QCoro::Task<QStringList> IdentityClient::fetchSignInMethods(QString email) {
  co_return (co_await lookUpSignInMethods(std::move(email))).methods;
}

QCoro::Task<void> IdentityClient::sendEmailVerification() {
  co_await postWithToken(QStringLiteral("sendOobCode"), verifyEmailBody);
}

QCoro::Task<void> IdentityClient::sendPasswordResetEmail(QString email) {
  const Json request = passwordResetBody(email);
  co_await post(QStringLiteral("sendOobCode"), request);
}

QCoro::Task<CloudUser> IdentityClient::reload() {
  const Json reply = co_await postWithToken(QStringLiteral("lookup"), lookupBody);
  const Json users = reply.value("users", Json::array());
  if (!users.is_array() || users.empty())
    throw zorp::FirebaseAuthException("user-not-found", "USER_NOT_FOUND");
  const Json& u = users[0];
  if (!user_) throw zorp::FirebaseAuthException("no-current-user", "Nobody is signed in");
  user_->email = text(u, "email");
  user_->displayName = text(u, "displayName");
  user_->emailVerified = u.value("emailVerified", false);
  user_->providers.clear();
  for (const auto& p : u.value("providerUserInfo", Json::array()))
    user_->providers.push_back(text(p, "providerId"));
  co_return CloudUser(*user_);  // a copy: co_return of an lvalue would move from it
}

QCoro::Task<void> IdentityClient::reauthenticate(QString password) {
  if (!user_) throw zorp::FirebaseAuthException("no-current-user", "Nobody is signed in");
  const QString uid = user_->uid;
  const std::uint64_t session = session_;
  const Json request = signInBody(user_->email, password);
  const Json reply = co_await post(QStringLiteral("signInWithPassword"), request);
  // A sign-out while the password was checked stays a sign-out.
  if (!sessionStands(session)) {
    throw zorp::FirebaseAuthException("no-current-user", "The sign-in this call was made for has ended");
  }
  if (text(reply, "localId") != uid) {
    throw zorp::FirebaseAuthException("user-mismatch", "The password opened another account");
  }
  takeSession(reply, QStringLiteral("password"));
}

QCoro::Task<void> IdentityClient::updatePassword(QString password) {
  const std::uint64_t session = session_;
  // Named, not a temporary of the co_await expression: GCC 12 destroys the closure's copy of the text twice.
  std::function<Json(const QString&)> body = [password](const QString& token) {
    return passwordUpdateBody(password, token);
  };
  const Json reply = co_await postWithToken(QStringLiteral("update"), std::move(body));
  // The old refresh token is dead now: the new pair replaces it, unless the user has signed out meanwhile.
  if (reply.contains("idToken") && sessionStands(session)) takeSession(reply, user_->signInProvider);
}

QCoro::Task<void> IdentityClient::updateDisplayName(QString name) {
  const std::uint64_t session = session_;
  std::function<Json(const QString&)> body = [name](const QString& token) {
    return displayNameBody(name, token);
  };
  co_await postWithToken(QStringLiteral("update"), std::move(body));
  if (sessionStands(session)) user_->displayName = name;
}

namespace {

struct JoinRenewal {
  std::vector<std::coroutine_handle<>>& waiters;
  bool done;
  bool await_ready() const noexcept { return done; }
  void await_suspend(std::coroutine_handle<> handle) { waiters.push_back(handle); }
  void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<QString> IdentityClient::idToken(bool forceRefresh) {
  if (!tokens_) throw zorp::FirebaseAuthException("no-current-user", "Nobody is signed in");
  if (!forceRefresh && scheduler_.nowMs() < tokens_->expiresAtMs - kRefreshMarginMs)
    co_return QString(tokens_->idToken);
  if (const std::shared_ptr<Renewal> running = renewal_) {
    JoinRenewal join{running->waiters, running->done};
    co_await join;
    if (running->error) std::rethrow_exception(running->error);
    co_return QString(running->token);
  }
  const auto renewal = std::make_shared<Renewal>();
  renewal_ = renewal;
  try {
    renewal->token = co_await renew();
  } catch (...) {
    renewal->error = std::current_exception();
  }
  if (renewal_ == renewal) renewal_.reset();
  renewal->done = true;
  for (std::coroutine_handle<> waiter : std::exchange(renewal->waiters, {})) waiter.resume();
  if (renewal->error) std::rethrow_exception(renewal->error);
  co_return QString(renewal->token);
}

QCoro::Task<QString> IdentityClient::renew() {
  const SessionTokens before = *tokens_;
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  form.addQueryItem(QStringLiteral("refresh_token"), before.refreshToken);
  QUrl url(settings_.secureTokenHost + QStringLiteral("/v1/token"));
  QUrlQuery key;
  key.addQueryItem(QStringLiteral("key"), settings_.apiKey);
  url.setQuery(key);
  const QList<QPair<QByteArray, QByteArray>> headers = formHeaders();
  HttpResult result = co_await http_.send("POST", url, form.toString(QUrl::FullyEncoded).toUtf8(), headers);
  if (!result.isSuccess()) {
    std::exception_ptr error;
    bool endsSignIn = false;
    try {
      throwIdentityError(result);
    } catch (const zorp::FirebaseAuthException& e) {
      // A refresh token the service no longer honours ends the sign-in, as the hosted clients do.
      endsSignIn = isSignInRefusal(e.code());
      error = std::current_exception();
    }
    if (endsSignIn && tokens_ == before) signOut();
    std::rethrow_exception(error);
  }
  const Json reply = takeReplyJson(result);
  if (!reply.is_object() || text(reply, "id_token").isEmpty()) {
    throw zorp::FirebaseAuthException("internal-error", "The token service gave no token");
  }
  if (!tokens_ || tokens_->uid != before.uid) co_return text(reply, "id_token");  // signed out meanwhile
  tokens_->idToken = text(reply, "id_token");
  if (!text(reply, "refresh_token").isEmpty()) tokens_->refreshToken = text(reply, "refresh_token");
  const Json claims = jwtClaims(tokens_->idToken);
  tokens_->expiresAtMs = tokenExpiryMs(claims, text(reply, "expires_in"), scheduler_.nowMs());
  store_.save(*tokens_);
  co_return QString(tokens_->idToken);
}

void IdentityClient::signOut() {
  ++session_;
  renewal_.reset();
  const bool wasSignedIn = user_.has_value() || tokens_.has_value();
  tokens_.reset();
  user_.reset();
  store_.clear();
  if (wasSignedIn) publish();
}

}  // namespace quorvel::cloud
