// A stand-in OAuth provider for the loopback sign-in: authorisation page, code exchange with PKCE, revoke.
#include "local_cloud/local_cloud_backend.h"

#include <QCryptographicHash>
#include <QUrl>

namespace quorvel::local_cloud {

namespace {

constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;

bool isLoopbackRedirect(const QUrl& url) {
  const QString host = url.host();
  return url.isValid() && url.scheme() == QLatin1String("http") && url.port() > 0 &&
         (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1"));
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped(); }

HttpReply oauthError(int status, const char* error, const char* description) {
  return reply::json(status, {{"error", error}, {"error_description", description}});
}

}  // namespace

HttpReply LocalCloudBackend::oauth(const HttpRequest& request, const QString& rest) {
  const QUrlQuery form = request.method == "POST" ? QUrlQuery(QString::fromUtf8(request.body)) : request.query;
  const auto param = [&](const char* name) {
    return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
  };

  if (rest == QLatin1String("auth")) {
    const QUrl redirect(param("redirect_uri"));
    if (!isLoopbackRedirect(redirect)) return oauthError(400, "invalid_request", "redirect_uri must be loopback");
    if (param("response_type") != QLatin1String("code") || param("code_challenge").isEmpty() ||
        param("code_challenge_method") != QLatin1String("S256")) {
      return oauthError(400, "invalid_request", "code flow with an S256 code challenge required");
    }
    const QString email = param("login_hint").trimmed().toLower();
    if (email.isEmpty()) {
      // The page where a person types the account to sign in with; the form comes back here with login_hint.
      QString hidden;
      for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
        hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                      .arg(htmlEscape(key), htmlEscape(value));
      }
      HttpReply page;
      page.contentType = "text/html; charset=utf-8";
      page.body = QStringLiteral("<!doctype html><html><head><title>Sign in</title></head><body>"
                                 "<form method=\"get\" action=\"auth\">%1"
                                 "<label>E-mail <input name=\"login_hint\" type=\"email\" required></label>"
                                 "<button type=\"submit\">Continue</button></form></body></html>")
                      .arg(hidden)
                      .toUtf8();
      return page;
    }
    const QString code = newId(32);
    accounts_->addOAuthCode({code, email, param("client_id"), redirect.toString(), param("code_challenge"),
                             param("nonce"), nowMs()});
    QUrl target = redirect;
    QUrlQuery q(target.query());
    q.addQueryItem(QStringLiteral("code"), code);
    q.addQueryItem(QStringLiteral("state"), param("state"));
    q.addQueryItem(QStringLiteral("scope"), param("scope"));
    target.setQuery(q);
    HttpReply r;
    r.status = 302;
    r.contentType = "text/plain";
    r.headers.push_back({"Location", target.toEncoded()});
    return r;
  }

  if (rest == QLatin1String("token") && request.method == "POST") {
    if (param("grant_type") != QLatin1String("authorization_code")) {
      return oauthError(400, "unsupported_grant_type", "authorization_code only");
    }
    const auto code = accounts_->takeOAuthCode(param("code"));
    if (!code || nowMs() - code->createdAtMs > kCodeLifetimeMs) return oauthError(400, "invalid_grant", "bad code");
    if (code->clientId != param("client_id") || code->redirectUri != param("redirect_uri")) {
      return oauthError(400, "invalid_grant", "client or redirect mismatch");
    }
    const QByteArray challenge = QCryptographicHash::hash(param("code_verifier").toUtf8(), QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (QString::fromLatin1(challenge) != code->codeChallenge) {
      return oauthError(400, "invalid_grant", "code_verifier does not match");
    }
    const qint64 now = nowMs() / 1000;
    const QByteArray subject = QCryptographicHash::hash(code->email.toUtf8(), QCryptographicHash::Sha256).toHex().left(21);
    Json claims = {{"iss", (baseUrl_ + QStringLiteral("/o/oauth2")).toStdString()},
                   {"aud", code->clientId.toStdString()},
                   {"sub", subject.toStdString()},
                   {"email", code->email.toStdString()},
                   {"email_verified", true},
                   {"iat", now},
                   {"exp", now + 3600}};
    if (!code->nonce.isEmpty()) claims["nonce"] = code->nonce.toStdString();
    return reply::json(200, {{"access_token", newId(40).toStdString()},
                             {"expires_in", 3599},
                             {"id_token", jwt_->sign(claims).toStdString()},
                             {"scope", "openid email profile"},
                             {"token_type", "Bearer"}});
  }

  if (rest == QLatin1String("revoke")) return reply::json(200, Json::object());
  return oauthError(404, "not_found", "unknown endpoint");
}

}  // namespace quorvel::local_cloud
