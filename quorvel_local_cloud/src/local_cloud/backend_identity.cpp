// Identity service subset: accounts:*, the secure-token refresh and the ID tokens the documents accept.
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/password_hasher.h"
#include "local_cloud/request_limits.h"

#include <QRegularExpression>

namespace quorvel::local_cloud {

namespace {

constexpr int kMinPasswordLength = 6;

bool validEmail(const QString& email) {
  static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return email.size() <= request_limits::kMaxEmailLength && re.match(email).hasMatch();
}

HttpReply weakPassword() {
  return reply::identityError(QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters"));
}

// Empty when the new password may be hashed, the answer otherwise.
std::optional<HttpReply> newPasswordRefusal(const QString& password) {
  if (password.size() < kMinPasswordLength) return weakPassword();
  if (password.size() > request_limits::kMaxPasswordLength) {
    return reply::identityError(QStringLiteral("PASSWORD_DOES_NOT_MEET_REQUIREMENTS : Password is too long"));
  }
  return std::nullopt;
}

HttpReply tooManyAttempts() {
  return reply::identityError(
      QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to "
                     "many failed login attempts."));
}

QString text(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

QByteArray LocalCloudBackend::issueIdToken(const Account& account, const QString& provider) {
  const qint64 now = nowMs() / 1000;
  Json identities = Json::object();
  identities["email"] = Json::array({account.email.toStdString()});
  return jwt_->sign({{"iss", QStringLiteral("https://securetoken.local/%1").arg(config_.projectId).toStdString()},
                     {"aud", config_.projectId.toStdString()},
                     {"auth_time", now},
                     {"user_id", account.localId.toStdString()},
                     {"sub", account.localId.toStdString()},
                     {"iat", now},
                     {"exp", now + config_.idTokenLifetimeSec},
                     {"email", account.email.toStdString()},
                     {"email_verified", account.emailVerified},
                     {"firebase", {{"identities", identities}, {"sign_in_provider", provider.toStdString()}}}});
}

std::optional<Account> LocalCloudBackend::accountFromIdToken(const QByteArray& token, QString* provider) {
  const auto claims = jwt_->verify(token, nowMs() / 1000);
  if (!claims || claims->value("aud", "") != config_.projectId.toStdString() || !claims->contains("user_id")) {
    return std::nullopt;
  }
  auto account = accounts_->byId(QString::fromStdString(claims->value("user_id", "")));
  if (!account || account->disabled) return std::nullopt;
  if (provider) *provider = QString::fromStdString((*claims)["firebase"].value("sign_in_provider", "password"));
  return account;
}

QString LocalCloudBackend::callerUid(const HttpRequest& request) {
  const QByteArray auth = request.header("Authorization");
  if (!auth.startsWith("Bearer ")) return {};
  const auto account = accountFromIdToken(auth.mid(7).trimmed());
  return account ? account->localId : QString();
}

Json LocalCloudBackend::sessionFor(Account& account, const QString& provider) {
  account.lastLoginAtMs = nowMs();
  account.failedSignIns = 0;
  accounts_->put(account);
  const QString refresh = newId(64);
  accounts_->addRefreshToken(refresh, account.localId, nowMs());
  return {{"localId", account.localId.toStdString()},
          {"email", account.email.toStdString()},
          {"displayName", account.displayName.toStdString()},
          {"idToken", issueIdToken(account, provider).toStdString()},
          {"registered", true},
          {"refreshToken", refresh.toStdString()},
          {"expiresIn", std::to_string(config_.idTokenLifetimeSec)}};
}

bool LocalCloudBackend::mayHash(const QString& peer) { return throttle_.takeHash(peer, nowMs()); }

bool LocalCloudBackend::passwordMatches(const QString& password, const QString& storedHash) {
  if (!storedHash.isEmpty()) return PasswordHasher::verify(password, storedHash);
  if (dummyPasswordHash_.isEmpty()) {
    dummyPasswordHash_ = PasswordHasher::hash(newId(24), config_.passwordIterations);
  }
  PasswordHasher::verify(password, dummyPasswordHash_);
  return false;
}

std::optional<OobCode> LocalCloudBackend::takeLiveOobCode(const Json& body, const char* requestType) {
  auto code = accounts_->takeOobCode(text(body, "oobCode"));
  if (!code || code->requestType != QLatin1String(requestType)) return std::nullopt;
  if (nowMs() - code->createdAtMs > qint64(config_.oobCodeLifetimeSec) * 1000) return std::nullopt;
  return code;
}

HttpReply LocalCloudBackend::identity(const QString& op, const Json& body, const QString& peer) {
  if (op == QLatin1String("signUp")) return signUp(body, peer);
  if (op == QLatin1String("signInWithPassword")) return signInWithPassword(body, peer);
  if (op == QLatin1String("signInWithIdp")) return signInWithIdp(body);
  if (op == QLatin1String("createAuthUri")) return createAuthUri(body);
  if (op == QLatin1String("sendOobCode")) return sendOobCode(body);
  if (op == QLatin1String("lookup")) return lookup(body);
  if (op == QLatin1String("update")) return update(body, peer);
  if (op == QLatin1String("resetPassword")) return resetPassword(body, peer);
  return reply::identityError(QStringLiteral("INVALID_REQUEST"), 404);
}

HttpReply LocalCloudBackend::signUp(const Json& body, const QString& peer) {
  const QString email = text(body, "email").trimmed().toLower();
  const QString password = text(body, "password");
  if (email.isEmpty()) return reply::identityError(QStringLiteral("MISSING_EMAIL"));
  if (!validEmail(email)) return reply::identityError(QStringLiteral("INVALID_EMAIL"));
  if (password.isEmpty()) return reply::identityError(QStringLiteral("MISSING_PASSWORD"));
  if (const auto refusal = newPasswordRefusal(password)) return *refusal;
  if (accounts_->byEmail(email)) return reply::identityError(QStringLiteral("EMAIL_EXISTS"));
  if (!mayHash(peer)) return tooManyAttempts();
  Account account;
  account.localId = newId(28);
  account.email = email;
  account.passwordHash = PasswordHasher::hash(password, config_.passwordIterations);
  account.emailVerified = config_.embedded;  // no mail can reach anybody from the embedded back end
  account.providers = {QStringLiteral("password")};
  account.createdAtMs = nowMs();
  Json session = sessionFor(account, QStringLiteral("password"));
  session["kind"] = "identitytoolkit#SignupNewUserResponse";
  return reply::json(200, session);
}

HttpReply LocalCloudBackend::signInWithPassword(const Json& body, const QString& peer) {
  const QString email = text(body, "email").trimmed().toLower();
  const QString password = text(body, "password");
  if (email.isEmpty() || !validEmail(email)) return reply::identityError(QStringLiteral("INVALID_EMAIL"));
  if (password.isEmpty()) return reply::identityError(QStringLiteral("MISSING_PASSWORD"));
  const bool protect = config_.emailEnumerationProtection;
  const QString wrong = protect ? QStringLiteral("INVALID_LOGIN_CREDENTIALS") : QStringLiteral("INVALID_PASSWORD");
  auto account = accounts_->byEmail(email);
  if (!account && !protect) return reply::identityError(QStringLiteral("EMAIL_NOT_FOUND"));
  // From here on a known and an unknown e-mail take the same steps: the same lock-out, the same hash work,
  // the same answer; whether the account is disabled only shows to whoever knows its password.
  if (throttle_.lockedOut(email, nowMs())) return tooManyAttempts();
  if (!mayHash(peer)) return tooManyAttempts();
  const bool matches = password.size() <= request_limits::kMaxPasswordLength &&
                       passwordMatches(password, account ? account->passwordHash : QString());
  if (!matches) {
    throttle_.recordFailure(email, nowMs());
    return reply::identityError(wrong);
  }
  if (account->disabled) return reply::identityError(QStringLiteral("USER_DISABLED"));
  throttle_.clear(email);
  Json session = sessionFor(*account, QStringLiteral("password"));
  session["kind"] = "identitytoolkit#VerifyPasswordResponse";
  return reply::json(200, session);
}

HttpReply LocalCloudBackend::signInWithIdp(const Json& body) {
  const QUrlQuery post(text(body, "postBody"));
  const QString providerId = post.queryItemValue(QStringLiteral("providerId"));
  if (providerId != QLatin1String("google.com") && providerId != QLatin1String("apple.com")) {
    return reply::identityError(QStringLiteral("INVALID_PROVIDER_ID : Provider Id is not supported."));
  }
  // Provider tokens are our own stand-in providers', signed with the installation key; each provider
  // accepts only its own.
  const QByteArray idToken = post.queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded).toLatin1();
  const auto claims = jwt_->verify(idToken, nowMs() / 1000);
  if (!claims || claims->value("iss", "") != providerIssuer(providerId).toStdString() ||
      !claims->contains("email")) {
    return reply::identityError(QStringLiteral("INVALID_IDP_RESPONSE : The supplied auth credential is malformed"));
  }
  const QString nonce = post.queryItemValue(QStringLiteral("nonce"));
  if (!nonce.isEmpty() && claims->value("nonce", "") != nonce.toStdString()) {
    return reply::identityError(QStringLiteral("INVALID_IDP_RESPONSE : Nonce mismatch"));
  }
  const QString email = QString::fromStdString(claims->value("email", "")).toLower();
  auto account = accounts_->byEmail(email);
  const bool isNew = !account.has_value();
  if (isNew) {
    account = Account{};
    account->localId = newId(28);
    account->email = email;
    account->createdAtMs = nowMs();
  }
  if (account->disabled) return reply::identityError(QStringLiteral("USER_DISABLED"));
  account->emailVerified = true;  // the provider vouches for the address
  if (!account->providers.contains(providerId)) account->providers.push_back(providerId);
  Json session = sessionFor(*account, providerId);
  session["kind"] = "identitytoolkit#VerifyAssertionResponse";
  session["federatedId"] = claims->value("sub", "");
  session["providerId"] = providerId.toStdString();
  session["emailVerified"] = true;
  session["isNewUser"] = isNew;
  if (body.value("returnIdpCredential", false)) session["oauthIdToken"] = idToken.toStdString();
  return reply::json(200, session);
}

HttpReply LocalCloudBackend::createAuthUri(const Json& body) {
  const QString email = text(body, "identifier").trimmed().toLower();
  if (!validEmail(email)) return reply::identityError(QStringLiteral("INVALID_IDENTIFIER"));
  Json out = {{"kind", "identitytoolkit#CreateAuthUriResponse"}, {"sessionId", newId(20).toStdString()}};
  if (config_.emailEnumerationProtection) return reply::json(200, out);
  const auto account = accounts_->byEmail(email);
  out["registered"] = account.has_value();
  if (account) {
    Json methods = Json::array();
    for (const auto& p : account->providers) methods.push_back(p.toStdString());
    out["allProviders"] = methods;
    out["signinMethods"] = methods;
  }
  return reply::json(200, out);
}

HttpReply LocalCloudBackend::sendOobCode(const Json& body) {
  const QString type = text(body, "requestType");
  std::optional<Account> account;
  if (type == QLatin1String("VERIFY_EMAIL")) {
    account = accountFromIdToken(text(body, "idToken").toLatin1());
    if (!account) return reply::identityError(QStringLiteral("INVALID_ID_TOKEN"));
  } else if (type == QLatin1String("PASSWORD_RESET")) {
    const QString email = text(body, "email").trimmed().toLower();
    if (!validEmail(email)) return reply::identityError(QStringLiteral("INVALID_EMAIL"));
    account = accounts_->byEmail(email);
    if (!account) {
      if (config_.emailEnumerationProtection) {
        return reply::json(200, {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                                 {"email", email.toStdString()}});
      }
      return reply::identityError(QStringLiteral("EMAIL_NOT_FOUND"));
    }
  } else {
    return reply::identityError(QStringLiteral("INVALID_REQ_TYPE"));
  }
  if (!accounts_->addOobCode({newId(40), type, account->email, account->localId, nowMs()})) {
    return reply::identityError(QStringLiteral("INTERNAL_ERROR"), 500);
  }
  return reply::json(200, {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"},
                           {"email", account->email.toStdString()}});
}

HttpReply LocalCloudBackend::lookup(const Json& body) {
  const auto account = accountFromIdToken(text(body, "idToken").toLatin1());
  if (!account) return reply::identityError(QStringLiteral("INVALID_ID_TOKEN"));
  Json providers = Json::array();
  for (const auto& p : account->providers) {
    providers.push_back({{"providerId", p.toStdString()}, {"email", account->email.toStdString()}});
  }
  Json user = {{"localId", account->localId.toStdString()},
               {"email", account->email.toStdString()},
               {"emailVerified", account->emailVerified},
               {"displayName", account->displayName.toStdString()},
               {"providerUserInfo", providers},
               {"passwordUpdatedAt", 0},
               {"disabled", account->disabled},
               {"createdAt", std::to_string(account->createdAtMs)},
               {"lastLoginAt", std::to_string(account->lastLoginAtMs)}};
  return reply::json(200, {{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", Json::array({user})}});
}

HttpReply LocalCloudBackend::update(const Json& body, const QString& peer) {
  if (body.contains("oobCode")) {
    const auto code = takeLiveOobCode(body, "VERIFY_EMAIL");
    if (!code) return reply::identityError(QStringLiteral("INVALID_OOB_CODE"));
    auto account = accounts_->byId(code->localId);
    if (!account) return reply::identityError(QStringLiteral("USER_NOT_FOUND"));
    account->emailVerified = true;
    accounts_->put(*account);
    return reply::json(200, {{"localId", account->localId.toStdString()},
                             {"email", account->email.toStdString()},
                             {"emailVerified", true}});
  }
  QString provider;
  auto account = accountFromIdToken(text(body, "idToken").toLatin1(), &provider);
  if (!account) return reply::identityError(QStringLiteral("INVALID_ID_TOKEN"));
  if (body.contains("displayName")) {
    account->displayName = text(body, "displayName");
    if (account->displayName.size() > request_limits::kMaxDisplayNameLength) {
      return reply::identityError(QStringLiteral("INVALID_DISPLAY_NAME : Display name is too long"));
    }
  }
  const bool newPassword = body.contains("password");
  if (newPassword) {
    const QString password = text(body, "password");
    if (const auto refusal = newPasswordRefusal(password)) return *refusal;
    if (!mayHash(peer)) return tooManyAttempts();
    account->passwordHash = PasswordHasher::hash(password, config_.passwordIterations);
    if (!account->providers.contains(QStringLiteral("password"))) account->providers.push_back(QStringLiteral("password"));
    // Other sessions of the account end with the old password.
    accounts_->revokeRefreshTokens(account->localId);
  }
  accounts_->put(*account);
  Json out = {{"kind", "identitytoolkit#SetAccountInfoResponse"},
              {"localId", account->localId.toStdString()},
              {"email", account->email.toStdString()},
              {"displayName", account->displayName.toStdString()},
              {"emailVerified", account->emailVerified}};
  if (newPassword || body.value("returnSecureToken", false)) {
    const Json session = sessionFor(*account, provider);
    out["idToken"] = session["idToken"];
    out["refreshToken"] = session["refreshToken"];
    out["expiresIn"] = session["expiresIn"];
  }
  return reply::json(200, out);
}

HttpReply LocalCloudBackend::resetPassword(const Json& body, const QString& peer) {
  const auto code = takeLiveOobCode(body, "PASSWORD_RESET");
  if (!code) return reply::identityError(QStringLiteral("INVALID_OOB_CODE"));
  auto account = accounts_->byId(code->localId);
  if (!account) return reply::identityError(QStringLiteral("USER_NOT_FOUND"));
  if (!body.contains("newPassword")) return reply::json(200, {{"email", account->email.toStdString()},
                                                             {"requestType", "PASSWORD_RESET"}});
  const QString password = text(body, "newPassword");
  if (const auto refusal = newPasswordRefusal(password)) return *refusal;
  if (!mayHash(peer)) return tooManyAttempts();
  account->passwordHash = PasswordHasher::hash(password, config_.passwordIterations);
  accounts_->put(*account);
  throttle_.clear(account->email);
  accounts_->revokeRefreshTokens(account->localId);
  return reply::json(200, {{"email", account->email.toStdString()}, {"requestType", "PASSWORD_RESET"}});
}

HttpReply LocalCloudBackend::secureToken(const HttpRequest& request) {
  // The token endpoint takes a form body; JSON is accepted as well.
  QString grantType;
  QString refreshToken;
  const Json body = Json::parse(request.body.toStdString(), nullptr, false);
  if (body.is_object()) {
    grantType = text(body, "grant_type");
    refreshToken = text(body, "refresh_token");
  } else {
    const QUrlQuery form(QString::fromUtf8(request.body));
    grantType = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
    refreshToken = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
  }
  if (grantType != QLatin1String("refresh_token")) return reply::identityError(QStringLiteral("INVALID_GRANT_TYPE"));
  if (refreshToken.isEmpty()) return reply::identityError(QStringLiteral("MISSING_REFRESH_TOKEN"));
  const auto owner = accounts_->refreshTokenOwner(refreshToken);
  if (!owner) return reply::identityError(QStringLiteral("INVALID_REFRESH_TOKEN"));
  auto account = accounts_->byId(*owner);
  if (!account) return reply::identityError(QStringLiteral("USER_NOT_FOUND"));
  if (account->disabled) return reply::identityError(QStringLiteral("USER_DISABLED"));
  const QString provider = account->providers.value(0, QStringLiteral("password"));
  const std::string idToken = issueIdToken(*account, provider).toStdString();
  return reply::json(200, {{"access_token", idToken},
                           {"expires_in", std::to_string(config_.idTokenLifetimeSec)},
                           {"token_type", "Bearer"},
                           {"refresh_token", refreshToken.toStdString()},
                           {"id_token", idToken},
                           {"user_id", account->localId.toStdString()},
                           {"project_id", config_.projectId.toStdString()}});
}

}  // namespace quorvel::local_cloud
