#include "cloud/google_desktop_sign_in.h"

#include "cloud/identity_client.h"
#include "cloud/loopback_redirect_listener.h"
#include "zorp_exception/errors.h"

#include "local_cloud/doorbell.h"
#include "local_cloud/local_cloud_host.h"
#include "quorvel_async/background_worker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <qcoro/coroutine.h>

#include <memory>
#include <mutex>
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

// Wakes the sign-in's wait loop: fired by the redirect listener's doorbell, by a cancel and by the window's
// answer. It resumes the loop by a call queued to itself: outside the firing code, once however many fires
// come, and never after the loop has gone (a queued call dies with its receiver).
class Wake final : public QObject {
 public:
  void fire() {
    signalled_ = true;
    if (!waiter_ || resumePosted_) return;
    resumePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          resumePosted_ = false;
          std::exchange(waiter_, {}).resume();
        },
        Qt::QueuedConnection);
  }

  // Returns at once when something happened since the last wake-up; the caller looks at what.
  auto next() {
    struct Awaiter {
      Wake& wake;
      bool await_ready() const noexcept { return wake.signalled_; }
      void await_suspend(std::coroutine_handle<> waiter) noexcept { wake.waiter_ = waiter; }
      void await_resume() noexcept { wake.signalled_ = false; }
    };
    return Awaiter{*this};
  }

 private:
  std::coroutine_handle<> waiter_;
  bool signalled_ = false;
  bool resumePosted_ = false;
};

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

// The redirect of one sign-in: its listener in a thread of its own (the embedded back end's kind of host
// thread) and what it heard, handed to the interface's thread under a mutex with a ring of a doorbell.
class LoopbackRedirect {
 public:
  struct Outcome {
    QString code;  // empty: declined, or cancelled
  };

  // Listening once made, unless `port` is 0. `heard` runs in this thread after the listener's answer, or a
  // cancel.
  LoopbackRedirect(const QString& state, std::function<void()> heard)
      : heard_(heard),
        doorbell_(std::make_unique<local_cloud::Doorbell>(std::move(heard))),
        thread_(std::make_unique<BackgroundWorker>("google-redirect")) {
    local_cloud::Doorbell* ring = doorbell_.get();
    thread_->runBlocking([&] {
      listener_ = new RedirectListener(state, [this, ring](QString code) {
        {
          std::lock_guard lock(mutex_);
          if (!outcome_) outcome_ = Outcome{std::move(code)};
        }
        ring->ring();
      });
      port = listener_->listen();
    });
  }
  ~LoopbackRedirect() {
    close();
    thread_.reset();
    doorbell_.reset();  // nothing rings it any more
  }
  LoopbackRedirect(const LoopbackRedirect&) = delete;
  LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

  std::optional<Outcome> outcome() {
    std::lock_guard lock(mutex_);
    return outcome_;
  }
  // The port closes before this returns; no answer comes after it.
  void close() {
    if (!listener_) return;
    thread_->runBlocking([this] {
      delete listener_;
      listener_ = nullptr;
    });
  }
  // Ends the wait without an answer: the port closes at once. Called in the waiting thread, which is told
  // at once: a ring of the doorbell would be heard only in a later turn of its loop, which an abandoned
  // sign-in may never get.
  void cancel() {
    close();
    {
      std::lock_guard lock(mutex_);
      if (!outcome_) outcome_ = Outcome{};
    }
    heard_();
  }

  quint16 port = 0;

 private:
  std::mutex mutex_;
  std::optional<Outcome> outcome_;  // under mutex_
  std::function<void()> heard_;
  std::unique_ptr<local_cloud::Doorbell> doorbell_;
  std::unique_ptr<BackgroundWorker> thread_;
  RedirectListener* listener_ = nullptr;  // lives in thread_; made and deleted there
};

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

  Wake wake;
  // Declared after the wake: it goes first, and with it every ring of its doorbell.
  const auto redirect = std::make_shared<LoopbackRedirect>(state, [&wake] { wake.fire(); });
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

  std::optional<LoopbackRedirect::Outcome> outcome;
  while (!(outcome = redirect->outcome())) co_await wake.next();
  redirect->close();
  // The browser has answered: nothing more is posted to the page.
  if (!release.own.expired() && release.own.lock() == page_) page_.reset();
  if (outcome->code.isEmpty()) co_return std::nullopt;  // declined, or cancelled
  co_return co_await exchange(outcome->code, verifier, redirectUri);
}

// The window's answer: the code when it carries the sign-in's state, nothing when the user declined or
// closed the window, or the sign-in was cancelled.
QCoro::Task<std::optional<QString>> GoogleDesktopSignIn::answerInWindow(QUrl consent, QUrl redirect,
                                                                        QString state) {
  struct Answer {
    bool done = false;
    QUrl url;
    Wake* wake = nullptr;
    void give(const QUrl& answer) {
      if (done) return;
      done = true;
      url = answer;
      if (wake) wake->fire();
    }
  };
  const auto answer = std::make_shared<Answer>();
  Wake wake;
  answer->wake = &wake;
  // Should this frame go while it waits, nothing wakes it any more.
  struct Unhook {
    Answer& answer;
    ~Unhook() { answer.wake = nullptr; }
  } unhook{*answer};
  const std::weak_ptr<Answer> weak = answer;
  endWindow_ = [weak] {
    if (const auto a = weak.lock()) a->give(QUrl());
  };
  shown_ = pageShower_(consent, redirect, [weak](const QUrl& url) {
    if (const auto a = weak.lock()) a->give(url);
  });
  // The window goes with this sign-in, unless a later sign-in has put its own in place.
  const std::weak_ptr<void> mine = shown_;
  while (!answer->done) co_await wake.next();
  if (!mine.expired() && mine.lock() == shown_) {
    shown_.reset();
    endWindow_ = {};
  }
  const QUrlQuery params(answer->url);
  if (answer->url.isEmpty() || params.queryItemValue(QStringLiteral("state")) != state ||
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
