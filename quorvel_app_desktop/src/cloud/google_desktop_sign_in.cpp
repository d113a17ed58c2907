#include "cloud/google_desktop_sign_in.h"

#include "cloud/identity_client.h"
#include "zorp_exception/errors.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/coroutine.h>

#include <algorithm>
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

void answer(QTcpSocket* socket, const char* status, const QByteArray& html) {
  if (socket->state() != QAbstractSocket::ConnectedState) return;  // the asker has gone
  socket->write(QByteArray("HTTP/1.1 ") + status +
                "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
  socket->flush();
  socket->disconnectFromHost();
}

// Wakes the sign-in's wait loop. The server's, the socket's and the timer's signals reach it directly, and it
// resumes the loop by a call queued to itself: outside the emitting object's code, once however many signals
// come, and never after the loop has gone (a queued call dies with its receiver). Awaiting the server's own
// signal instead leaves one queued resume per extra connection of a burst, delivered to a finished awaiter.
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
  template <typename Sender, typename Signal>
  void wakeOn(Sender* sender, Signal signal) {
    connect(sender, signal, this, &Wake::fire, Qt::DirectConnection);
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

constexpr int kRequestHeadLimit = 16384;
constexpr int kRequestHeadWaitMs = 10000;
// Connections read at once; past this the oldest is dropped.
constexpr std::size_t kMaxAskers = 32;

}  // namespace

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

  auto server = std::make_unique<QTcpServer>();
  if (!server->listen(QHostAddress::LocalHost, 0)) {
    throw zorp::FirebaseAuthException("network-request-failed", "Cannot open the loopback redirect");
  }
  const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(server->serverPort());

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
  consent = consentFor(consent, redirectUri);
  if (!opener_ || !opener_(consent)) {
    if (noBrowser) noBrowser(consent);
  }

  // Every connection to the port is read at once, each with its own patience: an idle or slow one (another
  // local program, a browser's look-ahead) neither delays nor blocks the browser's real answer.
  struct Asker {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray head;
    QDeadlineTimer patience;
  };
  std::vector<Asker> askers;
  QString code;
  bool declined = false;
  Wake wake;
  wake.wakeOn(server.get(), &QTcpServer::newConnection);
  QTimer patience;
  patience.setSingleShot(true);
  wake.wakeOn(&patience, &QTimer::timeout);
  waiting_ = server.get();

  // Reads what an asker sent and answers it once its head is whole; true when it is done with.
  const auto serve = [&](Asker& asker) {
    QTcpSocket* socket = asker.socket.get();
    asker.head += socket->read(kRequestHeadLimit + 1 - asker.head.size());
    const qsizetype end = asker.head.indexOf("\r\n\r\n");
    if (end < 0) {
      if (asker.head.size() > kRequestHeadLimit) {
        answer(socket, "431 Request Header Fields Too Large", "Request head too large");
        return true;
      }
      return socket->state() != QAbstractSocket::ConnectedState || asker.patience.hasExpired();
    }
    const QList<QByteArray> requestLine = asker.head.left(asker.head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2 || requestLine[0] != "GET") {
      answer(socket, "400 Bad Request", "Bad request");
      return true;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    const QUrlQuery params(target);
    if (code.isEmpty() && !declined && target.path() == QLatin1String("/") &&
        params.queryItemValue(QStringLiteral("state")) == state) {
      if (params.hasQueryItem(QStringLiteral("error"))) {
        declined = true;
        answer(socket, "200 OK", "<html><body>Sign-in cancelled. You may close this window.</body></html>");
        return true;
      }
      code = params.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
      if (!code.isEmpty()) {
        answer(socket, "200 OK", "<html><body>Sign-in complete. You may close this window.</body></html>");
        if (socket->bytesToWrite() > 0) socket->waitForBytesWritten(1000);
        return true;
      }
    }
    answer(socket, "404 Not Found", "Not found");  // a stray request (an icon, another page, a wrong state)
    return true;
  };

  while (code.isEmpty() && !declined) {
    if (!server->isListening()) co_return std::nullopt;  // cancelled
    while (server->hasPendingConnections()) {
      std::unique_ptr<QTcpSocket> socket(server->nextPendingConnection());
      if (!socket) continue;
      if (askers.size() >= kMaxAskers) askers.erase(askers.begin());  // the oldest gives way
      wake.wakeOn(socket.get(), &QIODevice::readyRead);
      wake.wakeOn(socket.get(), &QAbstractSocket::disconnected);
      askers.push_back(Asker{std::move(socket), {}, QDeadlineTimer(kRequestHeadWaitMs)});
    }
    for (auto it = askers.begin(); it != askers.end() && code.isEmpty() && !declined;) {
      it = serve(*it) ? askers.erase(it) : it + 1;
    }
    if (!code.isEmpty() || declined) break;
    qint64 nearest = -1;
    for (const Asker& asker : askers) {
      const qint64 left = std::max<qint64>(asker.patience.remainingTime(), 0);
      if (nearest < 0 || left < nearest) nearest = left;
    }
    if (nearest >= 0) {
      patience.start(static_cast<int>(std::min<qint64>(nearest + 1, kRequestHeadWaitMs)));
    } else {
      patience.stop();
    }
    co_await wake.next();
  }
  // Requests that are already here get their answer too (a browser's icon request beside the redirect).
  for (Asker& asker : askers) {
    asker.socket->waitForReadyRead(0);
    if (asker.head.size() + asker.socket->bytesAvailable() > 0) serve(asker);
  }
  askers.clear();
  server->close();
  // The browser has answered: nothing more is posted to the page.
  if (!release.own.expired() && release.own.lock() == page_) page_.reset();
  if (declined) co_return std::nullopt;
  co_return co_await exchange(code, verifier, redirectUri);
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
  HttpResult result = co_await http_.send("POST", QUrl(settings_.oauthTokenEndpoint),
                                          form.toString(QUrl::FullyEncoded).toUtf8(), headers);
  if (result.status == 0)
    throw zorp::FirebaseAuthException("network-request-failed", result.transportError.toStdString());
  const Json reply = takeReplyJson(result);
  if (!result.isSuccess() || !reply.is_object() || !reply.value("id_token", Json()).is_string()) {
    throw zorp::FirebaseAuthException("invalid-credential", "The provider refused the sign-in code");
  }
  GoogleAccount account;
  account.idToken = QString::fromStdString(reply["id_token"].get<std::string>());
  account.accessToken = QString::fromStdString(reply.value("access_token", ""));
  account.email = QString::fromStdString(jwtClaims(account.idToken).value("email", ""));
  co_return account;
}

void GoogleDesktopSignIn::cancel() {
  page_.reset();  // the page closes now, even if the sign-in is never resumed
  shown_.reset();
  if (const auto end = std::exchange(endWindow_, {})) end();
  if (QTcpServer* server = waiting_.data(); server && server->isListening()) {
    server->close();
    emit server->newConnection();  // wakes the waiting sign-in, which then ends
  }
}

QCoro::Task<void> GoogleDesktopSignIn::disconnect(QString token) {
  if (settings_.oauthRevokeEndpoint.isEmpty() || token.isEmpty()) co_return;
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("token"), token);
  const QList<QPair<QByteArray, QByteArray>> headers = formHeaders();
  co_await http_.send("POST", QUrl(settings_.oauthRevokeEndpoint), form.toString(QUrl::FullyEncoded).toUtf8(),
                      headers);
}

}  // namespace quorvel::cloud
