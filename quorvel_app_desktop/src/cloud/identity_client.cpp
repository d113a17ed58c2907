/*
 * Signs a user in against a REST identity service, keeps the resulting tokens and hands out an ID
 * token that still has some life left. A public call builds its JSON body, passes it through post
 * or postWithToken to exchange, and gets back a reply already checked and cut down to known
 * members on a reader. The tokens change in takeSession, renew, restore and signOut, which keep
 * tokens_ and the session store in step. Other calls can run while one waits, so code after a
 * co_await must not take the earlier state for granted; session_ is the counter that shows whether
 * the sign-in has changed meanwhile.
 */
#include "cloud/identity_client.h"

#include "cloud/cloud_errors.h"
#include "cloud_terms/email_address.h"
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

// Gives an empty text for a missing member, a member that is no string and a `j` that is no
// object, so callers test isEmpty() instead of catching type errors.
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

// The provider's credential travels as a form-encoded text inside the JSON, which is why postBody
// is flattened to one string here.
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

// With a single pair, nested braces can also be read as an array, so Json::object settles the
// type.
Json lookupBody(const QString& token) { return Json::object({{"idToken", token.toStdString()}}); }

Json passwordUpdateBody(const QString& password, const QString& token) {
  return Json(
      {{"idToken", token.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}});
}

Json displayNameBody(const QString& name, const QString& token) {
  return Json({{"idToken", token.toStdString()}, {"displayName", name.toStdString()}});
}

// What the client reads of an identity reply, and no more: the members it names, with texts of a sensible
// length and lists of a few entries. Made on a reader from the whole reply, whose tree is freed there, so a
// reply of any shape within the cap costs the interface thread the little it keeps.
constexpr std::size_t kKeptEntries = 32;

// Null stands for "not kept": an object, an array or a string longer than kKeptReplyTextBytes.
// Numbers and booleans pass unchanged.
Json keptScalar(const Json& value) {
  if (value.is_string() && value.get_ref<const std::string&>().size() > kKeptReplyTextBytes) return Json();
  return value.is_primitive() ? value : Json();
}

// The named members of an object that are scalars; `lists` names those that are lists of scalars or of
// objects, of which the first few entries are kept, objects by their own named scalars.
Json keptMembers(const Json& object, std::initializer_list<const char*> scalars,
                 std::initializer_list<const char*> lists = {},
                 std::initializer_list<const char*> entryScalars = {}) {
  // The result is an object whatever came in, so later find and value calls on it need no type
  // check.
  Json out = Json::object();
  if (!object.is_object()) return out;
  for (const char* key : scalars) {
    if (const auto it = object.find(key); it != object.end()) {
      // A member that is not kept is left out altogether, which makes contains() false for it,
      // just as if the service had not sent it.
      if (Json kept = keptScalar(*it); !kept.is_null()) out[key] = std::move(kept);
    }
  }
  for (const char* key : lists) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) continue;
    Json entries = Json::array();
    // Of 40 entries the first 32 are kept, in their order. An entry that cannot be kept becomes
    // null and holds its place, so readers of a list must still test the type of its entries.
    for (std::size_t i = 0; i < it->size() && i < kKeptEntries; ++i) {
      const Json& entry = (*it)[i];
      // The recursion goes one level down, since no lists are passed on: {"providerId":
      // "google.com", "x": [1]} with "providerId" named becomes {"providerId": "google.com"}.
      entries.push_back(entry.is_object() ? keptMembers(entry, entryScalars) : keptScalar(entry));
    }
    out[key] = std::move(entries);
  }
  return out;
}

// One list of names serves the replies of both services: the accounts calls use names such as
// idToken, the token call that renew makes uses id_token. A member read anywhere in this client
// must be named here first, or it looks absent; lookUpSignInMethods, for one, draws a conclusion
// from a missing "registered".
Json keptIdentityReply(const Json& reply) {
  Json kept =
      keptMembers(reply,
                  {"localId", "idToken", "refreshToken", "expiresIn", "email", "emailVerified", "displayName",
                   "needConfirmation", "isNewUser", "registered", "id_token", "refresh_token", "expires_in"},
                  {"signinMethods"});
  // The account look-up's first user, with the providers it names.
  if (const auto users = reply.find("users"); users != reply.end() && users->is_array() && !users->empty()) {
    Json user = keptMembers((*users)[0], {"email", "displayName", "emailVerified"}, {"providerUserInfo"},
                            {"providerId"});
    // The user goes back into a one-entry list, so reload reads the shape the service sent. A
    // missing or empty list adds no "users", which reload reports as user-not-found.
    kept["users"] = Json::array({std::move(user)});
  }
  return kept;
}

// An identity reply read on a reader: what the client keeps of it, or its failure.
Json readIdentityReply(HttpResult& result) {
  // The status is looked at before the body, so an error reply is turned into its own failure and
  // not taken for a reply with missing members.
  if (!result.isSuccess()) throwIdentityError(result);
  const Json reply = takeReplyJson(result);
  if (!reply.is_object())
    throw zorp::FirebaseAuthException("internal-error", "The identity service's reply is not JSON");
  return keptIdentityReply(reply);
}

}  // namespace

// Sends one POST and suspends twice: for the answer, then for the reading of it. The reading
// function is a free one that touches no member of the client, as it runs on a reader and not in
// the client's thread; keep it so.
QCoro::Task<Json> IdentityClient::exchange(QUrl url, QByteArray body,
                                           QList<QPair<QByteArray, QByteArray>> headers) {
  HttpResult result = co_await http_.sendRaw("POST", std::move(url), std::move(body), std::move(headers));
  if (result.status == 0) throwIdentityError(result);  // no answer, nothing to read
  std::function<Json(HttpResult&)> read = readIdentityReply;
  std::optional<Json> reply = co_await http_.read(std::move(result), std::move(read));
  // An empty result means the reading did not take place. It is thrown like a lost connection, so
  // callers have a single exception type to deal with.
  if (!reply) throw zorp::FirebaseAuthException("network-request-failed", "The reply was dropped unread");
  co_return std::move(*reply);
}

// Decodes the middle one of the three dot-separated parts. A text such as "a.b", or a payload that
// is no JSON object, gives an empty object: restore then leaves the e-mail empty and tokenExpiryMs
// falls back to the lifetime.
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
  // Dividing by 4000 keeps seconds * 1000 within a quarter of the qint64 range, which leaves room
  // to add nowMs. A negative count becomes 0.
  const auto held = [](qint64 seconds) { return std::clamp<qint64>(seconds, 0, kLimitSeconds); };
  if (const auto exp = claims.find("exp"); exp != claims.end() && exp->is_number_integer()) {
    // The parser stores non-negative integers as unsigned. One above the qint64 range would turn
    // negative in a signed read and be held at 0, already expired, so it is capped while still
    // unsigned. An ordinary exp of 1700000000 gives 1700000000000.
    if (exp->is_number_unsigned()) {
      return static_cast<qint64>(std::min<std::uint64_t>(exp->get<std::uint64_t>(), kLimitSeconds)) * 1000;
    }
    return held(exp->get<qint64>()) * 1000;
  }
  // With nowMs 1000 and a lifetime of "3600" the result is 3601000. An empty or unreadable
  // lifetime counts as 0, so the token is due at once and the next idToken call renews it.
  return nowMs + held(lifetimeSeconds.toLongLong()) * 1000;
}

// The store, the scheduler and the HTTP client are held by reference and must outlive this object.
// Nobody is signed in until restore or a sign-in call has run.
IdentityClient::IdentityClient(CloudSettings settings, SessionStore& store, Scheduler& scheduler,
                               CloudHttp& http, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), store_(store), scheduler_(scheduler), http_(http) {}

// Rebuilds the user from the stored ID token's claims alone, so displayName and providers stay
// empty until reload. No authStateChanged is sent; the caller reads currentUser() afterwards.
// Moving session_ on makes calls begun before it see that their sign-in is over.
void IdentityClient::restore() {
  ++session_;
  renewal_.reset();
  const auto stored = store_.load();
  // The refresh token and the uid are what a sign-in cannot do without. An ID token past its time
  // is no obstacle, since idToken renews it when it is next asked for.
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
  // operator[] on a const object requires the key to exist, hence contains() first.
  if (claims.contains("firebase") && claims["firebase"].is_object()) {
    user.signInProvider = text(claims["firebase"], "sign_in_provider");
  }
  user_ = user;
}

// For "lookup" this gives <identityHost>/v1/accounts:lookup?key=<apiKey>. The settings are read at
// each call, so setSettings takes effect from the next request on.
QUrl IdentityClient::accountsUrl(const QString& op) const {
  QUrl url(settings_.identityHost + QStringLiteral("/v1/accounts:") + op);
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("key"), settings_.apiKey);
  url.setQuery(q);
  return url;
}

// Parameters are taken by value because a coroutine outlives the caller's expression: a reference
// could dangle after the first suspension.
QCoro::Task<Json> IdentityClient::post(QString op, Json body) {
  co_return co_await exchange(accountsUrl(op), QByteArray::fromStdString(body.dump()), kJsonHeaders);
}

// The body comes as a function of the token, since the second try must carry the renewed one.
// Throws no-current-user from idToken when nobody is signed in.
QCoro::Task<Json> IdentityClient::postWithToken(QString op, std::function<Json(const QString&)> body) {
  const QString token = co_await idToken();
  try {
    co_return co_await post(op, body(token));
  } catch (const zorp::FirebaseAuthException& e) {
    if (e.code() != "user-token-expired") throw;
  }
  // This stands after the handler because co_await is not allowed inside a catch block. The second
  // post has no handler around it, so a repeated expiry reaches the caller and cannot loop.
  const QString renewed = co_await idToken(true);
  co_return co_await post(op, body(renewed));
}

// Turns a sign-in reply into the current session. The checks that can refuse the reply come before
// the first change of state, so a refused one leaves an earlier sign-in as it was.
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
  // New tokens for the account already signed in, as after reauthenticate or updatePassword, keep
  // session_ and send no signal: to listeners nothing has changed, and calls under way still
  // belong to this sign-in.
  const bool sameUser = user_ && user_->uid == tokens.uid;
  if (!sameUser) {
    ++session_;
    renewal_.reset();  // a renewal under way is the previous account's
  }
  // For the same account the name and providers known so far are carried over, as the reply may
  // lack them; another account starts from empty ones.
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
  // `provider` may refer to user_->signInProvider itself, which updatePassword passes in, so user_
  // is overwritten after the last use of `provider`.
  user_ = user;
  if (!sameUser) publish();
}

// Having `this` as the context object drops the queued call if the client is destroyed first.
// Listeners read the state as it is when they run: a sign-out and a sign-in within one turn give
// two signals that both show the new user.
void IdentityClient::publish() {
  // Listeners run after the operation that changed the sign-in has returned.
  QMetaObject::invokeMethod(
      this, [this] { emit authStateChanged(); }, Qt::QueuedConnection);
}

QCoro::Task<void> IdentityClient::signUp(QString email, QString password) {
  // An address with a character that shows as nothing looks like another one: refused here as the embedded
  // back end refuses it, whatever a hosted service would take.
  if (quorvel::cloud_terms::email_address::hasInvisible(email))
    throw zorp::FirebaseAuthException("invalid-email", "INVALID_EMAIL");
  // The request is a named local, not part of the co_await expression, for the compiler's sake
  // (see signUpBody).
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
  // Empty values are left out, not sent as empty fields. An ID token "abc" for "google.com" gives
  // id_token=abc&providerId=google.com.
  QUrlQuery postBody;
  if (!idToken.isEmpty()) postBody.addQueryItem(QStringLiteral("id_token"), idToken);
  if (!accessToken.isEmpty()) postBody.addQueryItem(QStringLiteral("access_token"), accessToken);
  postBody.addQueryItem(QStringLiteral("providerId"), providerId);
  if (!nonce.isEmpty()) postBody.addQueryItem(QStringLiteral("nonce"), nonce);
  const Json request = idpBody(postBody);
  const Json reply = co_await post(QStringLiteral("signInWithIdp"), request);
  // Throws when the service wants confirmation, so isNewUser is returned just for a sign-in that
  // took place.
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

// Drops the hidden flag: an empty list here may mean no methods or withheld ones.
// lookUpSignInMethods tells the two apart.
QCoro::Task<QStringList> IdentityClient::fetchSignInMethods(QString email) {
  co_return (co_await lookUpSignInMethods(std::move(email))).methods;
}

// Shares its endpoint with sendPasswordResetEmail; requestType in the body makes the difference.
// This one needs a signed-in user, the reset just an address.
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
  // Tested after the wait, because a sign-out during the request may have emptied user_.
  if (!user_) throw zorp::FirebaseAuthException("no-current-user", "Nobody is signed in");
  user_->email = text(u, "email");
  user_->displayName = text(u, "displayName");
  user_->emailVerified = u.value("emailVerified", false);
  // The list is rebuilt from the reply, so a provider since unlinked disappears. signInProvider
  // stays, as it describes the current sign-in and not the account.
  user_->providers.clear();
  for (const auto& p : u.value("providerUserInfo", Json::array()))
    user_->providers.push_back(text(p, "providerId"));
  co_return CloudUser(*user_);  // a copy: co_return of an lvalue would move from it
}

QCoro::Task<void> IdentityClient::reauthenticate(QString password) {
  if (!user_) throw zorp::FirebaseAuthException("no-current-user", "Nobody is signed in");
  // The uid and the session are noted before the wait to compare with afterwards. Without the
  // session check takeSession would sign a user back in who had just signed out; without the uid
  // check it could switch accounts.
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
  // Read before the first wait, so that it names the sign-in the change was asked for.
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
  // The local name follows the service's acceptance; a failure throws above and leaves the old
  // one. No signal is sent.
  if (sessionStands(session)) user_->displayName = name;
}

namespace {

// Awaitable that parks a caller of idToken until the call doing the renewal resumes it. It holds a
// reference to the waiters list, so whoever awaits it must keep the Renewal alive meanwhile.
struct JoinRenewal {
  std::vector<std::coroutine_handle<>>& waiters;
  bool done;
  bool await_ready() const noexcept { return done; }
  void await_suspend(std::coroutine_handle<> handle) { waiters.push_back(handle); }
  void await_resume() const noexcept {}
};

}  // namespace

// The first caller that needs a new token runs renew; those that come during it park in
// JoinRenewal and get the same token or exception. This avoids several refresh requests at once
// with one refresh token.
QCoro::Task<QString> IdentityClient::idToken(bool forceRefresh) {
  if (!tokens_) throw zorp::FirebaseAuthException("no-current-user", "Nobody is signed in");
  // With the margin of 300000 ms, a token expiring at 3600000 is handed out while the clock is
  // below 3300000 and renewed from then on.
  if (!forceRefresh && scheduler_.nowMs() < tokens_->expiresAtMs - kRefreshMarginMs)
    co_return QString(tokens_->idToken);
  // A copy of the shared pointer, not a look through renewal_: signOut or a new sign-in may reset
  // the member while this call is parked.
  if (const std::shared_ptr<Renewal> running = renewal_) {
    JoinRenewal join{running->waiters, running->done};
    co_await join;
    if (running->error) std::rethrow_exception(running->error);
    co_return QString(running->token);
  }
  const auto renewal = std::make_shared<Renewal>();
  // Set before the co_await, or a call coming during the wait would start a second renewal.
  renewal_ = renewal;
  try {
    renewal->token = co_await renew();
  } catch (...) {
    // The error is held back so that the waiters are resumed first; leaving here would strand them
    // suspended.
    renewal->error = std::current_exception();
  }
  // A sign-out may have cleared the member and a later sign-in put its own renewal there, which
  // must stay. Clearing it before the waiters run lets a resumed one that asks again start afresh.
  if (renewal_ == renewal) renewal_.reset();
  renewal->done = true;
  // The list is moved out first, since resumed code runs right inside this loop and must not alter
  // the vector being walked.
  for (std::coroutine_handle<> waiter : std::exchange(renewal->waiters, {})) waiter.resume();
  if (renewal->error) std::rethrow_exception(renewal->error);
  co_return QString(renewal->token);
}

// Exchanges the refresh token for a new ID token. tokens_ must be filled, which idToken has
// checked; the copy in `before` shows after the wait whose tokens were sent.
QCoro::Task<QString> IdentityClient::renew() {
  const SessionTokens before = *tokens_;
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
  form.addQueryItem(QStringLiteral("refresh_token"), before.refreshToken);
  QUrl url(settings_.secureTokenHost + QStringLiteral("/v1/token"));
  QUrlQuery key;
  key.addQueryItem(QStringLiteral("key"), settings_.apiKey);
  url.setQuery(key);
  std::optional<Json> answered;
  std::exception_ptr error;
  bool endsSignIn = false;
  try {
    answered = co_await exchange(url, form.toString(QUrl::FullyEncoded).toUtf8(), formHeaders());
  } catch (const zorp::FirebaseAuthException& e) {
    // A refresh token the service no longer honours ends the sign-in, as the hosted clients do.
    endsSignIn = isSignInRefusal(e.code());
    error = std::current_exception();
  }
  if (error) {
    // The refusal concerns the token that was sent. If a fresh sign-in has replaced the tokens
    // meanwhile, they differ from `before` and the new sign-in stays.
    if (endsSignIn && tokens_ == before) signOut();
    std::rethrow_exception(error);
  }
  const Json reply = std::move(*answered);
  if (text(reply, "id_token").isEmpty()) {
    throw zorp::FirebaseAuthException("internal-error", "The token service gave no token");
  }
  // The askers of the ended session still get their token, but storing it would revive that
  // session or overwrite another account's tokens.
  if (!tokens_ || tokens_->uid != before.uid) co_return text(reply, "id_token");  // signed out meanwhile
  tokens_->idToken = text(reply, "id_token");
  // A reply without a refresh token leaves the present one in use. A new one must reach the store
  // as well, or the next restore would come back with the old one.
  if (!text(reply, "refresh_token").isEmpty()) tokens_->refreshToken = text(reply, "refresh_token");
  const Json claims = jwtClaims(tokens_->idToken);
  tokens_->expiresAtMs = tokenExpiryMs(claims, text(reply, "expires_in"), scheduler_.nowMs());
  store_.save(*tokens_);
  co_return QString(tokens_->idToken);
}

// Ends the sign-in locally, with no request to the service. A renewal under way still runs to its
// end for its waiters, but a later sign-in no longer joins it.
void IdentityClient::signOut() {
  ++session_;
  renewal_.reset();
  // Read before the resets, so signing out twice sends one signal.
  const bool wasSignedIn = user_.has_value() || tokens_.has_value();
  tokens_.reset();
  user_.reset();
  store_.clear();
  if (wasSignedIn) publish();
}

}  // namespace quorvel::cloud
