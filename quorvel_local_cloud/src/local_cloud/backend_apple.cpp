// A stand-in of the hosted Apple sign-in page and of the Apple provider behind it, so that the program's
// Apple sign-in runs against the local back end. The provider asks for proof of every e-mail: an identity
// account with a password proves it with that password, any other e-mail with the stand-in Apple ID's own
// password (set at the first use of an e-mail without an account). An account made by another provider is
// never opened here.
#include "local_cloud/apple_id_store.h"
#include "local_cloud/email_address.h"
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/password_hasher.h"
#include "local_cloud/request_limits.h"

#include <QCryptographicHash>
#include <QUrl>

namespace quorvel::local_cloud {

namespace {

constexpr int kTokenLifetimeSec = 600;
constexpr int kMinPasswordLength = 6;
constexpr auto kApple = "apple.com";

// The page the program shows: initApp keeps the project's web options, sign() goes to the provider and
// getResult() signs in with the provider's token and hands the identity service's answer to the program.
constexpr auto kSignInPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in with Apple</title>
<style>body{font-family:sans-serif;background:#fff;color:#111;margin:40px;text-align:center}</style>
</head><body><p id="status">Signing in with Apple...</p>
<script>
var appOptions = null;
function post(message) {
  if (window.quorvelHost) window.quorvelHost.postMessage(JSON.stringify(message));
}
function initApp(apiKey, authDomain, databaseURL, projectId, storageBucket, messagingSenderId, appId) {
  appOptions = {apiKey: apiKey, authDomain: authDomain, databaseURL: databaseURL, projectId: projectId,
                storageBucket: storageBucket, messagingSenderId: messagingSenderId, appId: appId};
  post({status: "loaded"});
}
function sign() {
  var state = Array.from(crypto.getRandomValues(new Uint8Array(16)), function (b) {
    return b.toString(16).padStart(2, "0");
  }).join("");
  sessionStorage.setItem("appleState", state);
  window.location.assign("/apple/auth?state=" + encodeURIComponent(state));
}
function fail(reason) { post({status: "failed", result: String(reason)}); }
function getResult() {
  var answer = new URLSearchParams(window.location.hash.substring(1));
  history.replaceState(null, "", window.location.pathname);
  var expected = sessionStorage.getItem("appleState");
  sessionStorage.removeItem("appleState");
  var token = answer.get("id_token");
  if (!token || !expected || answer.get("state") !== expected) return fail("no provider answer");
  var key = appOptions ? appOptions.apiKey : "";
  fetch(window.location.origin + "/v1/accounts:signInWithIdp?key=" + encodeURIComponent(key), {
    method: "POST", headers: {"Content-Type": "application/json"},
    body: JSON.stringify({postBody: "id_token=" + encodeURIComponent(token) + "&providerId=apple.com",
                          requestUri: window.location.href, returnIdpCredential: true, returnSecureToken: true})
  }).then(function (r) {
    return r.json().then(function (body) {
      if (!r.ok) return fail(JSON.stringify(body));
      post({status: "success", result: JSON.stringify({_tokenResponse: body, user: {email: body.email}})});
    });
  }).catch(fail);
}
</script></body></html>
)html";

HttpReply html(const QString& body, int status = 200) {
  HttpReply r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.headers.push_back({"Cache-Control", "no-store"});
  r.body = body.toUtf8();
  return r;
}

HttpReply providerForm(const QString& state, const QString& email, const QString& error) {
  const QString message = error.isEmpty() ? QString() : QStringLiteral("<p id=\"error\">%1</p>").arg(error.toHtmlEscaped());
  return html(QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>Apple ID</title></head>"
                             "<body style=\"font-family:sans-serif;margin:40px\"><h2>Apple ID</h2>%1"
                             "<form id=\"appleId\" method=\"post\" action=\"/apple/auth\">"
                             "<input type=\"hidden\" name=\"state\" value=\"%2\">"
                             "<p><label>E-mail <input id=\"email\" name=\"email\" type=\"email\" value=\"%3\" required>"
                             "</label></p><p><label>Password <input id=\"password\" name=\"password\" "
                             "type=\"password\" required></label></p>"
                             "<button id=\"continue\" type=\"submit\">Continue</button></form></body></html>")
                  .arg(message, state.toHtmlEscaped(), email.toHtmlEscaped()));
}

}  // namespace

QString LocalCloudBackend::providerIssuer(const QString& providerId) const {
  return baseUrl_ + (providerId == QLatin1String(kApple) ? QStringLiteral("/apple") : QStringLiteral("/o/oauth2"));
}

AppleIdStore& LocalCloudBackend::appleIds() {
  if (!appleIds_) {
    appleIds_ = std::make_unique<AppleIdStore>(QSqlDatabase::database(connectionName_, false));
    appleIds_->createSchema();
  }
  return *appleIds_;
}

std::optional<QString> LocalCloudBackend::appleIdRefusal(const QString& email, const QString& password) {
  static const QString wrong = QStringLiteral("The e-mail or the password is not right.");
  static const QString tooMany = QStringLiteral("Too many attempts. Try again later.");
  if (!email_address::wellFormed(email)) return QStringLiteral("Invalid e-mail.");
  if (password.size() < kMinPasswordLength) return QStringLiteral("The password must have at least 6 characters.");
  if (password.size() > request_limits::kMaxPasswordLength) return wrong;
  const auto account = accounts_->byEmail(email);
  if (account && !account->passwordHash.isEmpty()) {
    // The account's own sign-in decides, with its lock-out after repeated failures.
    const HttpReply proof = signInWithPassword({{"email", email.toStdString()}, {"password", password.toStdString()}});
    if (proof.status == 200) return std::nullopt;
    if (proof.status >= 500) return QStringLiteral("The sign-in could not be stored. Try again later.");
    return proof.body.contains("TOO_MANY_ATTEMPTS") ? tooMany : wrong;
  }
  if (account && !account->providers.contains(QLatin1String(kApple))) {
    return QStringLiteral("This e-mail signs in with another provider.");
  }
  const QString key = email_address::key(email);
  if (throttle_.lockedOut(key, nowMs())) return tooMany;
  const auto stored = appleIds().passwordHash(email);
  if (!stored) {
    // An account made by Apple keeps its Apple ID; one is made only for an e-mail without an account.
    if (account) return wrong;
    if (!mayHash(SignInThrottle::Budget::newPassword, {})) return tooMany;
    if (appleIds().add(email, PasswordHasher::hash(password, config_.passwordIterations))) return std::nullopt;
    return QStringLiteral("The Apple ID could not be made.");
  }
  if (!mayHash(SignInThrottle::Budget::signIn, QStringLiteral("e:") + key)) return tooMany;
  if (!PasswordHasher::verify(password, *stored)) {
    throttle_.recordFailure(key, nowMs());
    return wrong;
  }
  throttle_.clear(key);
  return std::nullopt;
}

HttpReply LocalCloudBackend::apple(const HttpRequest& request, const QString& rest) {
  if (rest == QLatin1String("sign-in") && request.method == "GET") return html(QString::fromUtf8(kSignInPage));
  if (rest != QLatin1String("auth")) return html(QStringLiteral("Not found"), 404);
  if (request.method == "GET") {
    return providerForm(request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), {}, {});
  }
  if (request.method != "POST") return html(QStringLiteral("Method not allowed"), 405);
  const QList<QPair<QString, QString>> form = formFields(request.body);
  const auto field = [&](const char* name) {
    for (const auto& [key, value] : form) {
      if (key == QLatin1String(name)) return value;
    }
    return QString();
  };
  const QString email = email_address::normalized(field("email"));
  const QString state = field("state");
  if (const auto refusal = appleIdRefusal(email, field("password"))) return providerForm(state, email, *refusal);

  const qint64 now = nowMs() / 1000;
  const QByteArray subject = QCryptographicHash::hash(email.toUtf8(), QCryptographicHash::Sha256).toHex().left(24);
  const QByteArray token = jwt_->sign({{"iss", providerIssuer(QLatin1String(kApple)).toStdString()},
                                       {"aud", "quorvel-apple-sign-in"},
                                       {"sub", subject.toStdString()},
                                       {"email", email.toStdString()},
                                       {"email_verified", true},
                                       {"iat", now},
                                       {"exp", now + kTokenLifetimeSec}});
  // Back to the page, with the answer in the fragment so that it never reaches a server.
  HttpReply r;
  r.status = 302;
  r.contentType = "text/plain";
  r.headers.push_back({"Location", "/apple/sign-in#id_token=" + token + "&state=" + QUrl::toPercentEncoding(state)});
  r.headers.push_back({"Cache-Control", "no-store"});
  return r;
}

}  // namespace quorvel::local_cloud
