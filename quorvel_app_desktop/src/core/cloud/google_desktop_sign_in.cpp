/*
 * Signs a user in with Google through the system browser, using an OAuth authorization code with
 * PKCE. signIn() listens on a loopback port, hands the consent page's address to the opener and
 * waits for the browser to come back with a code, which it then trades for tokens at the token
 * endpoint. One loop serves connections one at a time; Wake turns socket, timer and server signals
 * into resumptions of that loop. A server that has stopped listening is the shared sign of
 * cancellation: cancel() closes it, and the loop checks for this after each wait.
 */
#include "core/cloud/google_desktop_sign_in.h"

#include "core/cloud/identity_client.h"
#include "zorp_exception/errors.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/coroutine.h>

#include <memory>
#include <utility>

namespace quorvel::cloud {

namespace {

QList<QPair<QByteArray, QByteArray>> formHeaders() { return {{"Content-Type", "application/x-www-form-urlencoded"}}; }

using Json = nlohmann::ordered_json;

// Draws from the operating system's generator, as both results must be unguessable: the state and
// the PKCE verifier. The alphabet has 66 characters and sizeof also counts the closing NUL, so
// bounded(66) yields indexes 0 to 65.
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
  socket->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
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
    // Set even when nobody is waiting, so a signal that arrives while the loop is busy makes the
    // next co_await return at once instead of being lost.
    signalled_ = true;
    if (!waiter_ || resumePosted_) return;
    resumePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Both fields are reset before resuming: the loop may run on to its next wait and store
          // a new waiter, or finish and destroy this object, so nothing here may touch members
          // afterwards.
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
// Connections are served in turn, so this bound keeps a silent one from holding up the real
// redirect for more than ten seconds.
constexpr int kRequestHeadWaitMs = 10000;

}  // namespace

GoogleDesktopSignIn::GoogleDesktopSignIn(CloudSettings settings, PageOpener opener, CloudHttp& http)
    : settings_(std::move(settings)), opener_(std::move(opener)), http_(http) {}

QCoro::Task<std::optional<GoogleAccount>> GoogleDesktopSignIn::signIn(NoBrowser noBrowser) {
  auto server = std::make_unique<QTcpServer>();
  // Port 0 lets the system pick a free port. It becomes part of the redirect address, which must
  // be the same in the consent request and the token request.
  if (!server->listen(QHostAddress::LocalHost, 0)) {
    throw zorp::FirebaseAuthException("network-request-failed", "Cannot open the loopback redirect");
  }
  const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(server->serverPort());
  const QString state = randomUrlSafe(32);
  const QString verifier = randomUrlSafe(64);
  // Only the hash travels through the browser; the verifier itself follows in the token request,
  // proving that both come from the same program. The 32-byte digest becomes 43 characters without
  // padding.
  const QString challenge = QString::fromLatin1(
      QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

  QUrl consent(settings_.oauthAuthorizationEndpoint);
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("client_id"), settings_.oauthClientId);
  q.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
  q.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
  q.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
  q.addQueryItem(QStringLiteral("state"), state);
  q.addQueryItem(QStringLiteral("code_challenge"), challenge);
  q.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
  consent.setQuery(q);
  // Without a browser the wait still goes on, so the user can open the address handed to noBrowser
  // by other means.
  if (!opener_ || !opener_(consent)) {
    if (noBrowser) noBrowser(consent);
  }

  QString code;
  Wake wake;
  wake.wakeOn(server.get(), &QTcpServer::newConnection);
  waiting_ = server.get();
  for (;;) {
    while (server->isListening() && !server->hasPendingConnections()) co_await wake.next();
    if (!server->isListening()) co_return std::nullopt;  // cancelled
    std::unique_ptr<QTcpSocket> socket(server->nextPendingConnection());
    if (!socket) continue;
    wake.wakeOn(socket.get(), &QIODevice::readyRead);
    wake.wakeOn(socket.get(), &QAbstractSocket::disconnected);
    QTimer patience;
    patience.setSingleShot(true);
    wake.wakeOn(&patience, &QTimer::timeout);
    patience.start(kRequestHeadWaitMs);
    // Bytes may have arrived before readyRead was connected, so the socket is read once before any
    // waiting.
    QByteArray head = socket->readAll();
    while (!head.contains("\r\n\r\n") && head.size() < kRequestHeadLimit && patience.isActive() &&
           socket->state() == QAbstractSocket::ConnectedState && server->isListening()) {
      co_await wake.next();
      head += socket->readAll();
    }
    if (!server->isListening()) co_return std::nullopt;
    // If time or space ran out before the first line ended, indexOf gives -1, left() gives an
    // empty line, and the request is answered with 400.
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2 || requestLine[0] != "GET") {
      answer(socket.get(), "400 Bad Request", "Bad request");
      continue;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    const QUrlQuery params(target);
    // For "GET /?state=abc&code=xyz HTTP/1.1" the target's path is "/" and its state "abc". The
    // state is compared before error or code is looked at, so a request from elsewhere can neither
    // end nor complete this sign-in.
    if (target.path() != QLatin1String("/") || params.queryItemValue(QStringLiteral("state")) != state) {
      answer(socket.get(), "404 Not Found", "Not found");  // a stray request (an icon, another page)
      continue;
    }
    if (params.hasQueryItem(QStringLiteral("error"))) {
      answer(socket.get(), "200 OK", "<html><body>Sign-in cancelled. You may close this window.</body></html>");
      co_return std::nullopt;
    }
    code = params.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    answer(socket.get(), "200 OK", "<html><body>Sign-in complete. You may close this window.</body></html>");
    // The socket is destroyed on leaving the loop, so the closing page gets up to a second to go
    // out.
    if (socket->bytesToWrite() > 0) socket->waitForBytesWritten(1000);
    break;
  }
  // From here on cancel() does nothing, as it acts only on a listening server.
  server->close();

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
  const HttpResult result = co_await http_.send("POST", QUrl(settings_.oauthTokenEndpoint),
                                                form.toString(QUrl::FullyEncoded).toUtf8(), headers);
  if (result.status == 0) throw zorp::FirebaseAuthException("network-request-failed", result.transportError.toStdString());
  const Json reply = Json::parse(result.body.toStdString(), nullptr, false);
  // Parsing without exceptions yields a discarded value for malformed JSON, which is_object()
  // rejects. That test must precede value(), which throws on anything but an object.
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
  if (QTcpServer* server = waiting_.data(); server && server->isListening()) {
    // Closing comes first, so that the woken loop finds the server no longer listening. close()
    // itself does not emit newConnection, hence the emit; as Wake queues the resumption, signIn()
    // ends only after this call has returned.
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
