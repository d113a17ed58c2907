// Identity service subset: accounts:*, the secure-token refresh and the ID tokens the documents accept.
#include "cloud_terms/email_address.h"
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/password_hasher.h"
#include "local_cloud/request_limits.h"

#include <QSqlDatabase>

namespace quorvel::local_cloud {

namespace {

constexpr int kMinPasswordLength = 6;

bool validEmail(const QString& email) { return cloud_terms::email_address::plausible(email); }
// A new address (sign-up, a change) is one the pages would take too: no invisible characters, no trailing
// dot. Sign-in and reset keep the looser check, so that accounts older installations made still open.
bool validNewEmail(const QString& email) { return cloud_terms::email_address::wellFormed(email); }

// The session or the change was not stored (a full disk): no token goes out for it.
HttpReply notStored() { return reply::identityError(QStringLiteral("INTERNAL_ERROR"), 500); }

QString accountReserve(const Account& account) { return QStringLiteral("u:") + account.localId; }
QString emailReserve(const QString& email) {
  return QStringLiteral("e:") + cloud_terms::email_address::key(email);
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
  return reply::identityError(QStringLiteral(
      "TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to "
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
  return jwt_->sign(
      {{"iss", QStringLiteral("https://securetoken.local/%1").arg(config_.projectId).toStdString()},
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
  if (!claims || claims->value("aud", "") != config_.projectId.toStdString() ||
      !claims->contains("user_id")) {
    return std::nullopt;
  }
  auto account = accounts_->byId(QString::fromStdString(claims->value("user_id", "")));
  if (!account || account->disabled) return std::nullopt;
  if (provider)
    *provider = QString::fromStdString((*claims)["firebase"].value("sign_in_provider", "password"));
  return account;
}

QString LocalCloudBackend::callerUid(const HttpRequest& request) {
  const QByteArray auth = request.header("Authorization");
  if (!auth.startsWith("Bearer ")) return {};
  const auto account = accountFromIdToken(auth.mid(7).trimmed());
  return account ? account->localId : QString();
}

std::optional<Json> LocalCloudBackend::sessionFor(Account& account, const QString& provider) {
  account.lastLoginAtMs = nowMs();
  account.failedSignIns = 0;
  const QString refresh = newId(64);
  if (!accounts_->put(account) || !accounts_->addRefreshToken(refresh, account.localId, nowMs()))
    return std::nullopt;
  return Json{{"localId", account.localId.toStdString()},
              {"email", account.email.toStdString()},
              {"displayName", account.displayName.toStdString()},
              {"idToken", issueIdToken(account, provider).toStdString()},
              {"registered", true},
              {"refreshToken", refresh.toStdString()},
              {"expiresIn", std::to_string(config_.idTokenLifetimeSec)}};
}

bool LocalCloudBackend::mayHash(SignInThrottle::Budget budget, const QString& reserveKey) {
  return throttle_.takeHash(caller_, budget, reserveKey, nowMs());
}

bool LocalCloudBackend::atomically(const std::function<bool()>& work) {
  QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
  if (!db.transaction()) return false;
  if (work() && db.commit()) return true;
  db.rollback();
  return false;
}

bool LocalCloudBackend::passwordMatches(const QString& password, const QString& storedHash) {
  if (!storedHash.isEmpty()) return PasswordHasher::verify(password, storedHash);
  if (dummyPasswordHash_.isEmpty()) {
    dummyPasswordHash_ = PasswordHasher::hash(newId(24), config_.passwordIterations);
  }
  PasswordHasher::verify(password, dummyPasswordHash_);
  return false;
}

std::optional<OobCode> LocalCloudBackend::takeLiveOobCode(const Json& body, const QStringList& requestTypes) {
  auto code = accounts_->takeOobCode(text(body, "oobCode"));
  if (!code || !requestTypes.contains(code->requestType)) return std::nullopt;
  if (nowMs() - code->createdAtMs > qint64(config_.oobCodeLifetimeSec) * 1000) return std::nullopt;
  return code;
}

HttpReply LocalCloudBackend::identity(const QString& op, const Json& body) {
  if (op == QLatin1String("signUp")) return signUp(body);
  if (op == QLatin1String("signInWithPassword")) return signInWithPassword(body);
  if (op == QLatin1String("signInWithIdp")) return signInWithIdp(body);
  if (op == QLatin1String("createAuthUri")) return createAuthUri(body);
  if (op == QLatin1String("sendOobCode")) return sendOobCode(body);
  if (op == QLatin1String("lookup")) return lookup(body);
  if (op == QLatin1String("update")) return update(body);
  if (op == QLatin1String("resetPassword")) return resetPassword(body);
  return reply::identityError(QStringLiteral("INVALID_REQUEST"), 404);
}

HttpReply LocalCloudBackend::signUp(const Json& body) {
  const QString email = cloud_terms::email_address::normalized(text(body, "email"));
  const QString password = text(body, "password");
  if (email.isEmpty()) return reply::identityError(QStringLiteral("MISSING_EMAIL"));
  if (!validNewEmail(email)) return reply::identityError(QStringLiteral("INVALID_EMAIL"));
  if (password.isEmpty()) return reply::identityError(QStringLiteral("MISSING_PASSWORD"));
  if (const auto refusal = newPasswordRefusal(password)) return *refusal;
  if (accounts_->byEmail(email)) return reply::identityError(QStringLiteral("EMAIL_EXISTS"));
  if (!mayHash(SignInThrottle::Budget::newPassword, {})) return tooManyAttempts();
  Account account;
  account.localId = newId(28);
  account.email = email;
  account.passwordHash = PasswordHasher::hash(password, config_.passwordIterations);
  account.emailVerified = config_.embedded;  // no mail can reach anybody from the embedded back end
  account.providers = {QStringLiteral("password")};
  account.createdAtMs = nowMs();
  std::optional<Json> session;
  if (!atomically([&] { return (session = sessionFor(account, QStringLiteral("password"))).has_value(); })) {
    return notStored();
  }
  (*session)["kind"] = "identitytoolkit#SignupNewUserResponse";
  return reply::json(200, *session);
}

HttpReply LocalCloudBackend::signInWithPassword(const Json& body) {
  const QString typed = text(body, "email");
  const QString email = cloud_terms::email_address::normalized(typed);
  const QString emailKey = cloud_terms::email_address::key(email);
  const QString password = text(body, "password");
  if (email.isEmpty() || !validEmail(email)) return reply::identityError(QStringLiteral("INVALID_EMAIL"));
  if (password.isEmpty()) return reply::identityError(QStringLiteral("MISSING_PASSWORD"));
  const bool protect = config_.emailEnumerationProtection;
  const QString wrong =
      protect ? QStringLiteral("INVALID_LOGIN_CREDENTIALS") : QStringLiteral("INVALID_PASSWORD");
  // An older installation may have made an account for each of two spellings of the address: each opens
  // with its own password, the one stored in the spelling typed first.
  QList<Account> candidates = accounts_->allByEmail(typed);
  constexpr qsizetype kMaxCandidates = 4;
  if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);
  if (candidates.isEmpty() && !protect) return reply::identityError(QStringLiteral("EMAIL_NOT_FOUND"));
  // From here on a known and an unknown e-mail take the same steps: the same lock-out, the same answer, and
  // the same hash work while the shared budget lasts; whether the account is disabled only shows to
  // whoever knows its password.
  if (throttle_.lockedOut(caller_, emailKey, nowMs())) return tooManyAttempts();
  // Only an account has a right password to keep a way in for; an e-mail without one is answered as a
  // wrong password once the shared budget is spent, without the hash.
  const bool known = !candidates.isEmpty();
  const bool hashed = mayHash(SignInThrottle::Budget::signIn, known ? emailReserve(email) : QString());
  if (!hashed && known) return tooManyAttempts();
  std::optional<Account> account;
  if (hashed && password.size() <= request_limits::kMaxPasswordLength) {
    bool checked = false;
    for (const Account& candidate : candidates) {
      if (candidate.passwordHash.isEmpty()) continue;
      checked = true;
      if (PasswordHasher::verify(password, candidate.passwordHash)) {
        account = candidate;
        break;
      }
    }
    if (!checked) passwordMatches(password, QString());  // the same cost without an account's password
  }
  if (!account) {
    throttle_.recordFailure(caller_, emailKey, nowMs());
    return reply::identityError(wrong);
  }
  if (account->disabled) return reply::identityError(QStringLiteral("USER_DISABLED"));
  std::optional<Json> session;
  if (!atomically([&] { return (session = sessionFor(*account, QStringLiteral("password"))).has_value(); })) {
    return notStored();
  }
  throttle_.clear(caller_, emailKey);
  (*session)["kind"] = "identitytoolkit#VerifyPasswordResponse";
  return reply::json(200, *session);
}

namespace {

QString federatedSubject(const Account& account, const QString& providerId) {
  const QString prefix = providerId + QLatin1Char(':');
  for (const QString& f : account.federatedIds) {
    if (f.startsWith(prefix)) return f.mid(prefix.size());
  }
  return {};
}

}  // namespace

// A provider's token opens the account that provider account made, or the one it was linked to while that
// account was signed in: never an account that merely has its e-mail. The hosted service, with one account
// per e-mail, also links a provider that vouches for the e-mail to whatever account has it (and drops the
// password of an unverified one); here, where any local process can have a stand-in provider vouch for any
// e-mail, that answer is "needConfirmation" (as the hosted service gives for an e-mail the provider does not
// vouch for), and no session goes out.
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
      !claims->contains("email") || claims->value("sub", "").empty()) {
    return reply::identityError(
        QStringLiteral("INVALID_IDP_RESPONSE : The supplied auth credential is malformed"));
  }
  const QString nonce = post.queryItemValue(QStringLiteral("nonce"));
  if (!nonce.isEmpty() && claims->value("nonce", "") != nonce.toStdString()) {
    return reply::identityError(QStringLiteral("INVALID_IDP_RESPONSE : Nonce mismatch"));
  }
  const QString email =
      cloud_terms::email_address::normalized(QString::fromStdString(claims->value("email", "")));
  const QString subject = QString::fromStdString(claims->value("sub", ""));
  const QString federatedId = providerId + QLatin1Char(':') + subject;
  const auto linkedTo = accounts_->byFederatedId(providerId, subject);

  std::optional<Account> account;
  bool isNew = false;
  if (body.contains("idToken")) {
    // Linking: only to the account signed in, and (unlike the hosted service) only a provider account of
    // its own e-mail.
    account = accountFromIdToken(text(body, "idToken").toLatin1());
    if (!account) return reply::identityError(QStringLiteral("INVALID_ID_TOKEN"));
    if (linkedTo && linkedTo->localId != account->localId) {
      return reply::identityError(QStringLiteral("FEDERATED_USER_ID_ALREADY_LINKED"));
    }
    if (cloud_terms::email_address::key(email) != cloud_terms::email_address::key(account->email)) {
      return reply::identityError(QStringLiteral("EMAIL_EXISTS"));
    }
    if (!federatedSubject(*account, providerId).isEmpty() && !linkedTo) {
      return reply::identityError(QStringLiteral("PROVIDER_ALREADY_LINKED"));
    }
  } else if (linkedTo) {
    account = linkedTo;
  } else if (const auto holder = accounts_->byEmail(email)) {
    Json providers = Json::array();
    for (const auto& p : holder->providers) {
      if (p != QLatin1String("password")) providers.push_back(p.toStdString());
    }
    Json out = {{"kind", "identitytoolkit#VerifyAssertionResponse"},
                {"providerId", providerId.toStdString()},
                {"federatedId", subject.toStdString()},
                {"email", email.toStdString()},
                {"needConfirmation", true},
                {"verifiedProvider", providers}};
    if (body.value("returnIdpCredential", false)) out["oauthIdToken"] = idToken.toStdString();
    return reply::json(200, out);
  } else {
    // A new account, but only from the provider account the e-mail has now: a token of one that a later
    // first use of the page replaced opens nothing.
    const auto current = providerAccount(providerId, email);
    if (!current || current->subject != subject) {
      return reply::identityError(
          QStringLiteral("INVALID_IDP_RESPONSE : The provider account is no longer valid"));
    }
    isNew = true;
    account = Account{};
    account->localId = newId(28);
    account->email = email;
    account->createdAtMs = nowMs();
  }
  if (account->disabled) return reply::identityError(QStringLiteral("USER_DISABLED"));
  account->emailVerified = true;  // the provider vouches for the address
  if (!account->providers.contains(providerId)) account->providers.push_back(providerId);
  if (!account->federatedIds.contains(federatedId)) account->federatedIds.push_back(federatedId);
  std::optional<Json> stored;
  if (!atomically([&] { return (stored = sessionFor(*account, providerId)).has_value(); }))
    return notStored();
  Json& session = *stored;
  session["kind"] = "identitytoolkit#VerifyAssertionResponse";
  session["federatedId"] = subject.toStdString();
  session["providerId"] = providerId.toStdString();
  session["emailVerified"] = true;
  session["isNewUser"] = isNew;
  if (body.value("returnIdpCredential", false)) session["oauthIdToken"] = idToken.toStdString();
  return reply::json(200, session);
}

HttpReply LocalCloudBackend::createAuthUri(const Json& body) {
  const QString email = cloud_terms::email_address::normalized(text(body, "identifier"));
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
  QString to;  // the address the message goes to, when not the account's own
  if (type == QLatin1String("VERIFY_EMAIL")) {
    account = accountFromIdToken(text(body, "idToken").toLatin1());
    if (!account) return reply::identityError(QStringLiteral("INVALID_ID_TOKEN"));
  } else if (type == QLatin1String("VERIFY_AND_CHANGE_EMAIL")) {
    // The address changes once the code sent to the new one comes back. Only the test outbox holds mail
    // here; on the embedded defaults an address is changed directly (accounts:update), confirmed at once.
    account = accountFromIdToken(text(body, "idToken").toLatin1());
    if (!account) return reply::identityError(QStringLiteral("INVALID_ID_TOKEN"));
    if (!config_.testMode) return reply::identityError(QStringLiteral("EMAIL_DELIVERY_UNAVAILABLE"));
    to = cloud_terms::email_address::normalized(text(body, "newEmail"));
    if (!validNewEmail(to)) return reply::identityError(QStringLiteral("INVALID_EMAIL"));
    if (const auto holder = accounts_->byEmail(to); holder && holder->localId != account->localId)
      return reply::identityError(QStringLiteral("EMAIL_EXISTS"));
  } else if (type == QLatin1String("PASSWORD_RESET")) {
    // Only the test outbox holds this server's mail: outside test mode a reset message would reach
    // nobody, and answering "sent" would leave the user waiting for it.
    if (!config_.testMode) return reply::identityError(QStringLiteral("EMAIL_DELIVERY_UNAVAILABLE"));
    const QString email = cloud_terms::email_address::normalized(text(body, "email"));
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
  if (to.isEmpty()) to = account->email;
  if (!accounts_->addOobCode({newId(40), type, to, account->localId, nowMs()})) {
    return reply::identityError(QStringLiteral("INTERNAL_ERROR"), 500);
  }
  return reply::json(
      200, {{"kind", "identitytoolkit#GetOobConfirmationCodeResponse"}, {"email", to.toStdString()}});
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
  return reply::json(200,
                     {{"kind", "identitytoolkit#GetAccountInfoResponse"}, {"users", Json::array({user})}});
}

HttpReply LocalCloudBackend::update(const Json& body) {
  if (body.contains("oobCode")) {
    const auto code =
        takeLiveOobCode(body, {QStringLiteral("VERIFY_EMAIL"), QStringLiteral("VERIFY_AND_CHANGE_EMAIL")});
    if (!code) return reply::identityError(QStringLiteral("INVALID_OOB_CODE"));
    auto account = accounts_->byId(code->localId);
    if (!account) return reply::identityError(QStringLiteral("USER_NOT_FOUND"));
    const bool change = code->requestType == QLatin1String("VERIFY_AND_CHANGE_EMAIL");
    if (change) {
      if (const auto holder = accounts_->byEmail(code->email); holder && holder->localId != account->localId)
        return reply::identityError(QStringLiteral("EMAIL_EXISTS"));
      account->email = code->email;
    }
    account->emailVerified = true;
    // A changed address ends the account's sessions, as a new password does.
    if (!atomically([&] {
          return accounts_->put(*account) && (!change || accounts_->revokeRefreshTokens(account->localId));
        })) {
      return notStored();
    }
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
  // A new address is taken as the hosted service takes it: changed and unconfirmed, with a new token and
  // the other sessions ended. On the embedded defaults no mail can prove it, so it is confirmed at once, as
  // a new account's is.
  const bool newEmail = body.contains("email");
  if (newEmail) {
    const QString email = cloud_terms::email_address::normalized(text(body, "email"));
    if (!validNewEmail(email)) return reply::identityError(QStringLiteral("INVALID_EMAIL"));
    if (const auto holder = accounts_->byEmail(email); holder && holder->localId != account->localId)
      return reply::identityError(QStringLiteral("EMAIL_EXISTS"));
    if (email != account->email) {
      account->email = email;
      account->emailVerified = config_.embedded;
    }
  }
  const bool newPassword = body.contains("password");
  if (newPassword) {
    const QString password = text(body, "password");
    if (const auto refusal = newPasswordRefusal(password)) return *refusal;
    // The caller holds the account's token: its own reserve, which nobody else can spend.
    if (!mayHash(SignInThrottle::Budget::signIn, accountReserve(*account))) return tooManyAttempts();
    account->passwordHash = PasswordHasher::hash(password, config_.passwordIterations);
    if (!account->providers.contains(QStringLiteral("password")))
      account->providers.push_back(QStringLiteral("password"));
  }
  const bool wantsSession = newPassword || newEmail || body.value("returnSecureToken", false);
  std::optional<Json> session;
  const bool stored = atomically([&] {
    // Other sessions of the account end with the old password or the old address.
    if ((newPassword || newEmail) && !accounts_->revokeRefreshTokens(account->localId)) return false;
    if (!wantsSession) return accounts_->put(*account);
    return (session = sessionFor(*account, provider)).has_value();
  });
  if (!stored) return notStored();
  Json out = {{"kind", "identitytoolkit#SetAccountInfoResponse"},
              {"localId", account->localId.toStdString()},
              {"email", account->email.toStdString()},
              {"displayName", account->displayName.toStdString()},
              {"emailVerified", account->emailVerified}};
  if (session) {
    out["idToken"] = (*session)["idToken"];
    out["refreshToken"] = (*session)["refreshToken"];
    out["expiresIn"] = (*session)["expiresIn"];
  }
  return reply::json(200, out);
}

HttpReply LocalCloudBackend::resetPassword(const Json& body) {
  const auto code = takeLiveOobCode(body, {QStringLiteral("PASSWORD_RESET")});
  if (!code) return reply::identityError(QStringLiteral("INVALID_OOB_CODE"));
  auto account = accounts_->byId(code->localId);
  if (!account) return reply::identityError(QStringLiteral("USER_NOT_FOUND"));
  if (!body.contains("newPassword"))
    return reply::json(200, {{"email", account->email.toStdString()}, {"requestType", "PASSWORD_RESET"}});
  const QString password = text(body, "newPassword");
  if (const auto refusal = newPasswordRefusal(password)) return *refusal;
  // The code from the e-mail proves the account: its own reserve.
  if (!mayHash(SignInThrottle::Budget::signIn, accountReserve(*account))) return tooManyAttempts();
  account->passwordHash = PasswordHasher::hash(password, config_.passwordIterations);
  if (!atomically(
          [&] { return accounts_->put(*account) && accounts_->revokeRefreshTokens(account->localId); })) {
    return notStored();
  }
  throttle_.clear(caller_, cloud_terms::email_address::key(account->email));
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
  if (grantType != QLatin1String("refresh_token"))
    return reply::identityError(QStringLiteral("INVALID_GRANT_TYPE"));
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
