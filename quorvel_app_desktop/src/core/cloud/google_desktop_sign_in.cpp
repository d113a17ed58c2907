#include "core/cloud/google_desktop_sign_in.h"

#include "core/cloud/identity_client.h"
#include "zorp_exception/errors.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace quorvel::cloud {

namespace {

QList<QPair<QByteArray, QByteArray>> formHeaders() { return {{"Content-Type", "application/x-www-form-urlencoded"}}; }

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
  socket->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
  socket->flush();
  socket->disconnectFromHost();
}

}  // namespace

GoogleDesktopSignIn::GoogleDesktopSignIn(CloudSettings settings, PageOpener opener, CloudHttp& http)
    : settings_(std::move(settings)), opener_(std::move(opener)), http_(http) {}

QCoro::Task<std::optional<GoogleAccount>> GoogleDesktopSignIn::signIn() {
  auto server = std::make_unique<QTcpServer>();
  if (!server->listen(QHostAddress::LocalHost, 0)) {
    throw zorp::FirebaseAuthException("network-request-failed", "Cannot open the loopback redirect");
  }
  const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(server->serverPort());
  const QString state = randomUrlSafe(32);
  const QString verifier = randomUrlSafe(64);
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
  opener_(consent);

  QString code;
  waiting_ = server.get();
  for (;;) {
    if (!server->hasPendingConnections()) co_await qCoro(server.get(), &QTcpServer::newConnection);
    if (!server->isListening()) co_return std::nullopt;  // cancelled
    std::unique_ptr<QTcpSocket> socket(server->nextPendingConnection());
    if (!socket) continue;
    QByteArray head;
    while (!head.contains("\r\n\r\n") && head.size() < 16384) {
      if (socket->bytesAvailable() == 0 && !co_await qCoro(socket.get()).waitForReadyRead(10000)) break;
      head += socket->readAll();
    }
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    if (requestLine.size() < 2 || requestLine[0] != "GET") {
      answer(socket.get(), "400 Bad Request", "Bad request");
      continue;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    const QUrlQuery params(target);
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
    socket->waitForBytesWritten(1000);
    break;
  }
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
