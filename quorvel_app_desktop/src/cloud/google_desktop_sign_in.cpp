#include "cloud/google_desktop_sign_in.h"

#include "cloud/identity_client.h"
#include "cloud/loopback_redirect_listener.h"
#include "zorp_exception/errors.h"

#include "quorvel_async/mailbox.h"
#include "quorvel_async/pending.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <qcoro/coroutine.h>

#include <memory>
#include <utility>
#include <vector>

namespace quorvel::cloud {

namespace {

QList<QPair<QByteArray, QByteArray>> formHeaders() {
  return {{"Content-Type", "application/x-www-form-urlencoded"}};
}

using Json = nlohmann::ordered_json;

QString randomUrlSafe(int length) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  QString out;
  for (int i = 0; i < length; ++i) {
    out.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))]));
  }
  return out;
}

// What the sign-in reads of the token endpoint's answer: its two tokens, each of a sensible length.
struct ProviderTokens {
  std::string idToken;
  std::string accessToken;
};

// The token endpoint's answer read on a reader, where its tree is freed: the tokens, or the refusal.
ProviderTokens readProviderTokens(HttpResult& result) {
  const Json reply = result.isSuccess() ? takeReplyJson(result) : Json();
  const auto token = [&reply](const char* key) -> const std::string* {
    const auto it = reply.find(key);
    if (it == reply.end() || !it->is_string()) return nullptr;
    const std::string& text = it->get_ref<const std::string&>();
    return text.size() <= kKeptReplyTextBytes ? &text : nullptr;
  };
  const std::string* idToken = reply.is_object() ? token("id_token") : nullptr;
  if (!idToken)
    throw zorp::FirebaseAuthException("invalid-credential", "The provider refused the sign-in code");
  const std::string* accessToken = token("access_token");
  return {*idToken, accessToken ? *accessToken : std::string()};
}

}  // namespace

// A page in a folder of the user's own (0700, in the runtime folder) that forwards the browser to the consent
// page; the file (0600) and its folder go with this.
class ForwardPage {
 public:
  static std::unique_ptr<ForwardPage> write(const QUrl& consent) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    auto page =
        std::unique_ptr<ForwardPage>(new ForwardPage(base + QStringLiteral("/quorvel-sign-in-XXXXXX")));
    if (!page->folder_.isValid() ||
        !QFile::setPermissions(page->folder_.path(),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
      return nullptr;
    }
    const QString path = page->folder_.filePath(QStringLiteral("sign-in.html"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
      return nullptr;
    const QByteArray html = forwardingHtml(consent);
    if (file.write(html) != html.size() || !file.flush()) return nullptr;
    file.close();
    page->url_ = QUrl::fromLocalFile(path);
    return page;
  }

  const QUrl& url() const { return url_; }

 private:
  explicit ForwardPage(const QString& folderTemplate) : folder_(folderTemplate) {}

  static QByteArray forwardingHtml(const QUrl& consent) {
    const QByteArray address = consent.toEncoded(QUrl::FullyEncoded);
    QByteArray attribute = address;
    attribute.replace('&', "&amp;").replace('"', "&quot;").replace('\'', "&#39;").replace('<', "&lt;");
    QByteArray script;
    for (const char c : address) {
      if (c == '"' || c == '\\' || c == '<' || c == '\'') {
        script += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
      } else {
        script += c;
      }
    }
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<meta http-equiv=\"refresh\" "
           "content=\"0;url=" +
           attribute + "\">\n<title>Sign-in</title>\n<script>window.location.replace(\"" + script +
           "\");</script>\n</head><body><p><a href=\"" + attribute +
           "\">Continue to the sign-in page</a></p></body></html>\n";
  }

  QTemporaryDir folder_;
  QUrl url_;
};

GoogleDesktopSignIn::GoogleDesktopSignIn(CloudSettings settings, PageOpener opener, CloudHttp& http)
    : settings_(std::move(settings)), opener_(std::move(opener)), http_(http) {}

QCoro::Task<std::optional<GoogleAccount>> GoogleDesktopSignIn::signIn(NoBrowser noBrowser) {
  const QString state = randomUrlSafe(32);
  const QString verifier = randomUrlSafe(64);
  const QString challenge =
      QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  const auto consentFor = [&](QUrl consent, const QString& redirectUri) {
    QUrlQuery q(consent);  // a served page's own query (its key) stays
    q.addQueryItem(QStringLiteral("client_id"), settings_.oauthClientId);
    q.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    q.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
    q.addQueryItem(QStringLiteral("state"), state);
    q.addQueryItem(QStringLiteral("code_challenge"), challenge);
    q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    consent.setQuery(q);
    return consent;
  };

  if (pageServer_ && pageShower_) {
    ServedPage served = pageServer_();
    if (!served.holder) {
      throw zorp::FirebaseAuthException("network-request-failed", "Cannot open the sign-in page");
    }
    page_ = served.holder;
    // The page's own origin: should the window ever load the answer, it goes to the page's listener, which
    // refuses it, and nowhere else.
    const QUrl redirect = served.address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                              .resolved(QUrl("/"));
    const QString redirectUri = redirect.toString();
    const std::weak_ptr<void> own = served.holder;
    served.holder.reset();
    auto answering = answerInWindow(consentFor(served.address, redirectUri), redirect, state);
    const std::optional<QString> code = co_await std::move(answering);
    // The window has answered (or gone): nothing more is posted to the page.
    if (!own.expired() && own.lock() == page_) page_.reset();
    if (!code) co_return std::nullopt;
    co_return co_await exchange(*code, verifier, redirectUri);
  }

  QUrl consent(settings_.oauthAuthorizationEndpoint);
  if (pageServer_) {
    ServedPage served = pageServer_();
    if (!served.holder) {
      throw zorp::FirebaseAuthException("network-request-failed", "Cannot open the sign-in page");
    }
    consent = served.address;
    page_ = std::move(served.holder);
  }
  // The page goes when the sign-in does, unless a later sign-in has put its own in place.
  struct PageRelease {
    std::shared_ptr<void>& page;
    std::weak_ptr<void> own;
    ~PageRelease() {
      if (!own.expired() && own.lock() == page) page.reset();
    }
  } release{page_, page_};

  const auto redirect = std::make_shared<LoopbackRedirect>(state);
  if (!redirect->port) {
    throw zorp::FirebaseAuthException("network-request-failed", "Cannot open the loopback redirect");
  }
  waiting_ = redirect;
  const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(redirect->port);
  consent = consentFor(consent, redirectUri);
  // The browser is handed a page of the user's own that forwards to the consent page: the address itself,
  // with the state, the challenge and the port, would be on a command line every local user can read.
  const std::unique_ptr<ForwardPage> forward = ForwardPage::write(consent);
  if (!forward) {
    throw zorp::FirebaseAuthException("network-request-failed", "Cannot write the sign-in page");
  }
  if (!opener_ || !opener_(forward->url())) {
    if (noBrowser) noBrowser(forward->url());
  }

  const QString code = co_await redirect->heard();
  redirect->close();
  // The browser has answered: nothing more is posted to the page.
  if (!release.own.expired() && release.own.lock() == page_) page_.reset();
  if (code.isEmpty()) co_return std::nullopt;  // declined, or cancelled
  co_return co_await exchange(code, verifier, redirectUri);
}

// The window's answer: the code when it carries the sign-in's state, nothing when the user declined or
// closed the window, or the sign-in was cancelled.
QCoro::Task<std::optional<QString>> GoogleDesktopSignIn::answerInWindow(QUrl consent, QUrl redirect,
                                                                        QString state) {
  const auto answer = std::make_shared<quorvel::Pending<QUrl>>();
  // The window's answer comes as a letter of this thread, read outside the window's own call; one given
  // before anything waits (within the page shower's call) ends the wait in place.
  const quorvel::Mailbox letters;
  const std::weak_ptr<quorvel::Pending<QUrl>> weak = answer;
  endWindow_ = [weak] {
    if (const auto a = weak.lock()) a->finish(QUrl());
  };
  std::function<void(const QUrl&)> answered = [weak, address = letters.address()](const QUrl& url) {
    const auto a = weak.lock();
    if (!a || a->ended) return;
    if (!a->waiter) return a->finish(url);
    address.post([weak, url] {
      if (const auto waiting = weak.lock()) waiting->finish(url);
    });
  };
  shown_ = pageShower_(consent, redirect, std::move(answered));
  // The window goes with this sign-in, unless a later sign-in has put its own in place.
  const std::weak_ptr<void> mine = shown_;
  const QUrl url = co_await *answer;
  if (!mine.expired() && mine.lock() == shown_) {
    shown_.reset();
    endWindow_ = {};
  }
  const QUrlQuery params(url);
  if (url.isEmpty() || params.queryItemValue(QStringLiteral("state")) != state ||
      params.hasQueryItem(QStringLiteral("error"))) {
    co_return std::nullopt;
  }
  const QString code = params.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (code.isEmpty()) co_return std::nullopt;
  co_return code;
}

QCoro::Task<std::optional<GoogleAccount>> GoogleDesktopSignIn::exchange(QString code, QString verifier,
                                                                        QString redirectUri) {
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
  form.addQueryItem(QStringLiteral("code"), code);
  form.addQueryItem(QStringLiteral("code_verifier"), verifier);
  form.addQueryItem(QStringLiteral("client_id"), settings_.oauthClientId);
  if (!settings_.oauthClientSecret.isEmpty()) {
    form.addQueryItem(QStringLiteral("client_secret"), settings_.oauthClientSecret);
  }
  form.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
  const QList<QPair<QByteArray, QByteArray>> headers = formHeaders();
  HttpResult result = co_await http_.sendRaw("POST", QUrl(settings_.oauthTokenEndpoint),
                                             form.toString(QUrl::FullyEncoded).toUtf8(), headers);
  if (result.status == 0)
    throw zorp::FirebaseAuthException("network-request-failed", result.transportError.toStdString());
  std::function<ProviderTokens(HttpResult&)> read = readProviderTokens;
  const std::optional<ProviderTokens> tokens = co_await http_.read(std::move(result), std::move(read));
  if (!tokens) throw zorp::FirebaseAuthException("network-request-failed", "The reply was dropped unread");
  GoogleAccount account;
  account.idToken = QString::fromStdString(tokens->idToken);
  account.accessToken = QString::fromStdString(tokens->accessToken);
  account.email = QString::fromStdString(jwtClaims(account.idToken).value("email", ""));
  co_return account;
}

void GoogleDesktopSignIn::cancel() {
  page_.reset();  // the page closes now, even if the sign-in is never resumed
  shown_.reset();
  if (const auto end = std::exchange(endWindow_, {})) end();
  if (const std::shared_ptr<LoopbackRedirect> redirect = waiting_.lock()) redirect->cancel();
}

QCoro::Task<void> GoogleDesktopSignIn::disconnect(QString token) {
  if (settings_.oauthRevokeEndpoint.isEmpty() || token.isEmpty()) co_return;
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("token"), token);
  const QList<QPair<QByteArray, QByteArray>> headers = formHeaders();
  HttpResult result = co_await http_.sendRaw("POST", QUrl(settings_.oauthRevokeEndpoint),
                                             form.toString(QUrl::FullyEncoded).toUtf8(), headers);
  // Nothing of the answer is read; it is only freed, and that off this thread too.
  std::function<bool(HttpResult&)> drop = [](HttpResult&) { return true; };
  co_await http_.read(std::move(result), std::move(drop));
}

}  // namespace quorvel::cloud
