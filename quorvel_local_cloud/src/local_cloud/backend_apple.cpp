// A stand-in of the hosted Apple sign-in page and of the Apple provider behind it, so that the program's
// Apple sign-in runs against the local back end. The provider asks for proof of every e-mail as the stand-in
// Google page does (provePageSignIn). The page itself signs in nowhere: it hands the provider's token to the
// program, whose guard decides before the program signs in with it, so no session is taken first.
#include "cloud_terms/email_address.h"
#include "local_cloud/apple_id_store.h"
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/password_hasher.h"
#include "local_cloud/request_limits.h"

#include <QCryptographicHash>
#include <QUrl>

namespace quorvel::local_cloud {

namespace {

constexpr int kTokenLifetimeSec = 600;
constexpr auto kApple = "apple.com";

// The page the program shows: initApp keeps the project's web options, sign() goes to the provider and
// getResult() hands the provider's answer to the program, which signs in with it.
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
  // A page served only while the program shows it carries that page's key on to the provider.
  var pageKey = new URLSearchParams(window.location.search).get("page_key");
  window.location.assign("/apple/auth?state=" + encodeURIComponent(state) +
                         (pageKey ? "&page_key=" + encodeURIComponent(pageKey) : ""));
}
function fail(reason) { post({status: "failed", result: String(reason)}); }
function getResult() {
  var answer = new URLSearchParams(window.location.hash.substring(1));
  history.replaceState(null, "", window.location.pathname);
  var expected = sessionStorage.getItem("appleState");
  sessionStorage.removeItem("appleState");
  var token = answer.get("id_token");
  if (!expected || answer.get("state") !== expected) return fail("no provider answer");
  if (answer.get("error")) return fail(answer.get("error"));
  if (!token) return fail("no provider answer");
  // No identity session is taken here: the program checks the address first, then signs in with the token.
  post({status: "success",
        result: JSON.stringify({_tokenResponse: {idToken: "", oauthIdToken: token}, user: {email: answer.get("email")}})});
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

// The program runs its calls of the sign-in page after every load, this form's too: here they do nothing.
HttpReply providerForm(const QString& state, const QString& email, const QString& error,
                       const QString& pageKey) {
  const QString message =
      (error.isEmpty() ? QString() : QStringLiteral("<p id=\"error\">%1</p>").arg(error.toHtmlEscaped())) +
      (pageKey.isEmpty() ? QString()
                         : QStringLiteral("<input form=\"appleId\" type=\"hidden\" name=\"page_key\" "
                                          "value=\"%1\">")
                               .arg(pageKey.toHtmlEscaped()));
  return html(QStringLiteral(
                  "<!doctype html><html><head><meta charset=\"utf-8\"><title>Apple ID</title>"
                  "<script>function initApp() {} function sign() {} function getResult() {}</script></head>"
                  "<body style=\"font-family:sans-serif;margin:40px\"><h2>Apple ID</h2>%1"
                  "<form id=\"appleId\" method=\"post\" action=\"/apple/auth\">"
                  "<input type=\"hidden\" name=\"state\" value=\"%2\">"
                  "<p><label>E-mail <input id=\"email\" name=\"email\" type=\"email\" value=\"%3\" required>"
                  "</label></p><p><label>Password <input id=\"password\" name=\"password\" "
                  "type=\"password\" required></label></p>"
                  "<button id=\"continue\" type=\"submit\">Continue</button> "
                  "<button id=\"cancel\" type=\"submit\" name=\"cancel\" value=\"1\" formnovalidate>"
                  "Cancel</button></form></body></html>")
                  .arg(message, state.toHtmlEscaped(), email.toHtmlEscaped()));
}

}  // namespace

QString LocalCloudBackend::providerIssuer(const QString& providerId) const {
  return baseUrl_ +
         (providerId == QLatin1String(kApple) ? QStringLiteral("/apple") : QStringLiteral("/o/oauth2"));
}

AppleIdStore& LocalCloudBackend::appleIds() {
  if (!appleIds_) {
    appleIds_ = std::make_unique<AppleIdStore>(QSqlDatabase::database(connectionName_, false));
    appleIds_->createSchema();
  }
  return *appleIds_;
}

HttpReply LocalCloudBackend::apple(const HttpRequest& request, const QString& rest) {
  if (rest == QLatin1String("sign-in") && request.method == "GET")
    return html(QString::fromUtf8(kSignInPage));
  if (rest != QLatin1String("auth")) return html(QStringLiteral("Not found"), 404);
  if (request.method == "GET") {
    return providerForm(request.query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded), {}, {},
                        request.pageKey);
  }
  if (request.method != "POST") return html(QStringLiteral("Method not allowed"), 405);
  const QList<QPair<QString, QString>> form = formFields(request.body);
  const auto field = [&](const char* name) {
    for (const auto& [key, value] : form) {
      if (key == QLatin1String(name)) return value;
    }
    return QString();
  };
  const QString email = cloud_terms::email_address::normalized(field("email"));
  const QString state = field("state");
  const auto back = [&](const QByteArray& answer) {
    // Back to the page, with the answer in the fragment so that it never reaches a server.
    HttpReply r;
    r.status = 302;
    r.contentType = "text/plain";
    const QByteArray page = request.pageKey.isEmpty()
                                ? QByteArray("/apple/sign-in")
                                : "/apple/sign-in?page_key=" + QUrl::toPercentEncoding(request.pageKey);
    r.headers.push_back({"Location", page + '#' + answer + "&state=" + QUrl::toPercentEncoding(state)});
    r.headers.push_back({"Cache-Control", "no-store"});
    return r;
  };
  if (!field("cancel").isEmpty()) return back("error=user_cancelled_authorize");
  const PageProof proof = provePageSignIn(QLatin1String(kApple), email, field("password"));
  if (!proof.refusal.isEmpty()) return providerForm(state, email, proof.refusal, request.pageKey);

  const qint64 now = nowMs() / 1000;
  const QByteArray token = jwt_->sign({{"iss", providerIssuer(QLatin1String(kApple)).toStdString()},
                                       {"aud", "quorvel-apple-sign-in"},
                                       {"sub", proof.subject.toStdString()},
                                       {"email", email.toStdString()},
                                       {"email_verified", true},
                                       {"iat", now},
                                       {"exp", now + kTokenLifetimeSec}});
  return back("id_token=" + token + "&email=" + QUrl::toPercentEncoding(email));
}

}  // namespace quorvel::local_cloud
