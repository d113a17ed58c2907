// A stand-in OAuth provider for the loopback sign-in: authorisation page, code exchange with PKCE, revoke.
#include "cloud_terms/email_address.h"
#include "local_cloud/apple_id_store.h"
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/password_hasher.h"
#include "local_cloud/request_limits.h"

#include <QCryptographicHash>
#include <QUrl>

namespace quorvel::local_cloud {

namespace {

// Serves a small OAuth code flow with PKCE over loopback: a sign-in page, a redirect carrying a
// one-time code, and an exchange of that code for a signed ID token. A posted page goes through a
// password check that yields a subject or a refusal text; the subject is stored with the code and
// becomes the token's "sub", which signInWithIdp later matches to an account. The password check
// shares the throttle and the account store with the identity methods, so failures on the page and
// in signInWithPassword count together.
constexpr qint64 kCodeLifetimeMs = 10 * 60 * 1000;
constexpr auto kGoogle = "google.com";

bool isLoopbackRedirect(const QUrl& url) {
  const QString host = url.host();
  return url.isValid() && url.scheme() == QLatin1String("http") && url.port() > 0 &&
         (host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
          host == QLatin1String("::1"));
}

QString htmlEscape(const QString& s) { return s.toHtmlEscaped(); }

HttpReply oauthError(int status, const char* error, const char* description) {
  return reply::json(status, {{"error", error}, {"error_description", description}});
}

}  // namespace

// Whatever is not google.com goes to the Apple store, so callers pass one of the two known ids.
// setProviderAccount must choose the store the same way, or an account just written would not be
// found here.
std::optional<ProviderAccount> LocalCloudBackend::providerAccount(const QString& providerId,
                                                                  const QString& email) {
  return providerId == QLatin1String(kGoogle) ? accounts_->providerAccount(email) : appleIds().account(email);
}

bool LocalCloudBackend::setProviderAccount(const QString& providerId, const QString& email,
                                           const ProviderAccount& account) {
  return providerId == QLatin1String(kGoogle) ? accounts_->setProviderAccount(email, account)
                                              : appleIds().put(email, account);
}

// Both stand-in pages prove a person alike. An identity account with a password is proved by that password
// (its e-mail typed here opens nothing); one made by, or linked to, this provider by the provider account it
// was made with; one of another provider never here. An e-mail without an account gets a new provider
// account at each first use, with the password typed: nothing was opened with an earlier one, so the first
// use of the page never keeps the address's owner from a sign-in of her own later.
LocalCloudBackend::PageProof LocalCloudBackend::provePageSignIn(const QString& providerId,
                                                                const QString& email,
                                                                const QString& password) {
  static const QString wrong = QStringLiteral("Wrong e-mail or password.");
  static const QString tooMany = QStringLiteral("Too many attempts, try later.");
  if (!cloud_terms::email_address::wellFormed(email))
    return {{}, QStringLiteral("Enter a valid e-mail address.")};
  // Refused before the throttle and the hash: an over-long password costs no hash budget and
  // counts as no failure.
  if (password.isEmpty() || password.size() > request_limits::kMaxPasswordLength) return {{}, wrong};
  const QString key = cloud_terms::email_address::key(email);
  if (throttle_.lockedOut(caller_, key, nowMs())) return {{}, tooMany};
  const auto account = accounts_->byEmail(email);
  QString linked;
  if (account) {
    // The colon belongs to the prefix: for google.com it is 11 characters long, so
    // "google.com:abc" gives the subject "abc".
    const QString prefix = providerId + QLatin1Char(':');
    for (const QString& f : account->federatedIds) {
      if (f.startsWith(prefix)) linked = f.mid(prefix.size());
    }
  }
  QString stored;
  QString subject;
  // The account's own password wins even when the provider is linked. Without a link the new
  // subject is not saved here, so signInWithIdp finds no account for it, sees that the e-mail has
  // a holder and answers needConfirmation.
  if (account && !account->passwordHash.isEmpty()) {
    stored = account->passwordHash;
    // A provider account not linked to the account: its token opens nothing but a link made while signed in.
    subject = linked.isEmpty() ? newId(24) : linked;
  } else if (account && linked.isEmpty()) {
    return {{}, QStringLiteral("This e-mail signs in with another provider.")};
  } else if (account) {
    // The provider account stored for the e-mail must be the very one that was linked. If the link
    // says "abc" and the store now holds "def", its password proves nothing for this account.
    const auto own = providerAccount(providerId, email);
    if (!own || own->subject != linked) return {{}, wrong};
    stored = own->passwordHash;
    subject = linked;
  } else {
    if (password.size() < 6) return {{}, QStringLiteral("Choose a password of at least 6 characters.")};
    // Takes from the same budget as signUp, with no reserve, because no account exists yet to keep
    // a way in for.
    if (!mayHash(SignInThrottle::Budget::newPassword, {})) return {{}, tooMany};
    const ProviderAccount made{newId(24), PasswordHasher::hash(password, config_.passwordIterations)};
    // Replaces what the store held for the e-mail. signInWithIdp compares the token's subject with
    // this entry before it makes an account, so the entry has to be stored before the subject is
    // handed out.
    if (!setProviderAccount(providerId, email, made)) {
      return {{}, QStringLiteral("The sign-in could not be stored. Try again later.")};
    }
    return {made.subject, {}};
  }
  // The key is the one emailReserve builds, so the page and signInWithPassword draw on one reserve
  // per address. Budget is taken before the hash is computed; a refusal here is not recorded as a
  // failed sign-in.
  if (!mayHash(SignInThrottle::Budget::signIn, QStringLiteral("e:") + key)) return {{}, tooMany};
  if (!PasswordHasher::verify(password, stored)) {
    throttle_.recordFailure(caller_, key, nowMs());
    return {{}, wrong};
  }
  throttle_.clear(caller_, key);
  return {subject, {}};
}

HttpReply LocalCloudBackend::oauth(const HttpRequest& request, const QString& rest) {
  // The page posts a browser's form; the program's token exchange and the links are plain queries.
  const bool pageForm = request.method == "POST" && rest == QLatin1String("auth");
  const QList<QPair<QString, QString>> fields =
      pageForm ? formFields(request.body)
               : (request.method == "POST" ? QUrlQuery(QString::fromUtf8(request.body)) : request.query)
                     .queryItems(QUrl::FullyDecoded);
  // The first field of a name wins, and a missing field reads the same as an empty one.
  const auto param = [&](const char* name) {
    for (const auto& [key, value] : fields) {
      if (key == QLatin1String(name)) return value;
    }
    return QString();
  };

  if (rest == QLatin1String("auth")) {
    // These checks run for the first view and again for the posted form, because the page carries
    // the request's parameters back as hidden fields. Errors are answered directly, never by a
    // redirect to an address not yet accepted.
    const QUrl redirect(param("redirect_uri"));
    if (!isLoopbackRedirect(redirect))
      return oauthError(400, "invalid_request", "redirect_uri must be loopback");
    if (param("response_type") != QLatin1String("code") || param("code_challenge").isEmpty() ||
        param("code_challenge_method") != QLatin1String("S256")) {
      return oauthError(400, "invalid_request", "code flow with an S256 code challenge required");
    }
    const QString email = cloud_terms::email_address::normalized(param("login_hint"));
    // The page where a person signs in: the e-mail and a password that proves it, posted back here. A
    // typed e-mail alone opens nothing.
    const auto signInPage = [&](const QString& problem, int status = 401) {
      QString hidden;
      for (const auto& [key, value] : fields) {
        // The form has its own inputs for these two. Hidden copies would stand before them, and
        // param, taking the first match, would read the old value instead of the typed one; the
        // password would also be written into the page.
        if (key == QLatin1String("login_hint") || key == QLatin1String("password")) continue;
        hidden += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                      .arg(htmlEscape(key), htmlEscape(value));
      }
      HttpReply page;
      page.status = problem.isEmpty() ? 200 : status;
      page.contentType = "text/html; charset=utf-8";
      // The three-argument arg fills all places in one pass, so a "%2" inside a field's value
      // stays plain text.
      page.body =
          QStringLiteral(
              "<!doctype html><html><head><title>Sign in</title></head><body>"
              "<form method=\"post\" action=\"auth\">%1%2"
              "<label>E-mail <input name=\"login_hint\" type=\"email\" value=\"%3\" required></label>"
              "<label>Password <input name=\"password\" type=\"password\" required></label>"
              "<button type=\"submit\">Continue</button></form></body></html>")
              .arg(hidden,
                   problem.isEmpty() ? QString() : QStringLiteral("<p>%1</p>").arg(htmlEscape(problem)),
                   htmlEscape(email))
              .toUtf8();
      return page;
    };
    // A login_hint in a link only fills in the e-mail box; the password check needs a POST.
    if (request.method != "POST" || email.isEmpty()) return signInPage({});
    const PageProof proof = provePageSignIn(QLatin1String(kGoogle), email, param("password"));
    if (!proof.refusal.isEmpty()) return signInPage(proof.refusal);
    const QString code = newId(32);
    if (!accounts_->addOAuthCode({code, email, param("client_id"), redirect.toString(),
                                  param("code_challenge"), param("nonce"), nowMs(), proof.subject})) {
      return signInPage(QStringLiteral("The sign-in could not be stored. Try again later."), 503);
    }
    QUrl target = redirect;
    // Starts from the redirect's own query, so /cb?x=1 comes back as /cb?x=1&code=... with its
    // parameter kept.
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
    // A code exactly 600000 ms old still passes; one millisecond more is refused.
    if (!code || nowMs() - code->createdAtMs > kCodeLifetimeMs)
      return oauthError(400, "invalid_grant", "bad code");
    if (code->clientId != param("client_id") || code->redirectUri != param("redirect_uri")) {
      return oauthError(400, "invalid_grant", "client or redirect mismatch");
    }
    // A SHA-256 digest is 32 bytes, which is 43 base64url characters without padding. S256
    // challenges are sent unpadded, so a trailing "=" here would make every comparison fail.
    const QByteArray challenge =
        QCryptographicHash::hash(param("code_verifier").toUtf8(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (QString::fromLatin1(challenge) != code->codeChallenge) {
      return oauthError(400, "invalid_grant", "code_verifier does not match");
    }
    const qint64 now = nowMs() / 1000;
    Json claims = {{"iss", (baseUrl_ + QStringLiteral("/o/oauth2")).toStdString()},
                   {"aud", code->clientId.toStdString()},
                   {"sub", code->subject.toStdString()},
                   {"email", code->email.toStdString()},
                   {"email_verified", true},
                   {"iat", now},
                   {"exp", now + 3600}};
    // Present only when the authorisation request had a nonce; signInWithIdp compares it when its
    // caller sends one.
    if (!code->nonce.isEmpty()) claims["nonce"] = code->nonce.toStdString();
    return reply::json(200, {{"access_token", newId(40).toStdString()},
                             {"expires_in", 3599},
                             {"id_token", jwt_->sign(claims).toStdString()},
                             {"scope", "openid email profile"},
                             {"token_type", "Bearer"}});
  }

  if (rest == QLatin1String("revoke")) return reply::json(200, Json::object());
  // A token request that is not a POST also ends here.
  return oauthError(404, "not_found", "unknown endpoint");
}

}  // namespace quorvel::local_cloud
