/*
 * Runs a small HTTP proxy on the loopback interface that a test can steer. Accepted sockets get a
 * Client record in clients_; incoming bytes drive take(), and a disconnect drives drop(), which
 * frees the record. take() cuts whole requests out of the buffer, logs their first lines, then
 * lets the mode, the host table and the canned answers decide between a reply of its own and a
 * relay to a local port. Progress comes through Qt signals, so an event loop has to run.
 * EnvironmentProxy points the process's own proxy variables at a given URL while it lives.
 */
#include "loopback_proxy.h"

#include <QHostAddress>
#include <QNetworkProxyFactory>
#include <QUrl>

namespace quorvel::test {

struct LoopbackProxy::Client {
  QTcpSocket* socket = nullptr;
  // Bytes received but not yet consumed; a request may arrive in pieces or several at once.
  QByteArray in;
  QTcpSocket* upstream = nullptr;  // a child of socket
  bool tunnel = false;
};

namespace {

QByteArray reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 407:
      return "Proxy Authentication Required";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// The first matching header wins; a missing or unreadable number gives 0, so the request is taken
// to have no body.
qsizetype contentLength(const QByteArray& head) {
  for (const QByteArray& line : head.split('\n')) {
    const qsizetype colon = line.indexOf(':');
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
      return line.mid(colon + 1).trimmed().toLongLong();
  }
  return 0;
}

}  // namespace

LoopbackProxy::LoopbackProxy() {
  QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { accept(); });
  // Port 0 lets the system pick a free one; port_ keeps it so that resume() can listen there
  // again.
  server_.listen(QHostAddress::LocalHost, 0);
  port_ = server_.serverPort();
}

LoopbackProxy::~LoopbackProxy() {
  server_.close();
  for (auto& [socket, client] : clients_) {
    // Signals go first: abort() would otherwise run drop(), which erases from the map being
    // walked.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    socket->deleteLater();
  }
}

void LoopbackProxy::answer(const QByteArray& pathPrefix, int status, const QByteArray& body, int count) {
  answers_.push_back({pathPrefix, status, body, count});
}

void LoopbackProxy::setMode(Mode mode) {
  mode_ = mode;
  if (mode == Mode::relay) return;
  // Sockets are copied out because abort() emits disconnected at once and drop() then erases from
  // clients_. Clients must reconnect and so meet the new mode.
  std::vector<QTcpSocket*> open;
  for (auto& [socket, client] : clients_) open.push_back(socket);
  for (QTcpSocket* socket : open) socket->abort();
}

void LoopbackProxy::stop() {
  server_.close();
  std::vector<QTcpSocket*> open;
  for (auto& [socket, client] : clients_) open.push_back(socket);
  for (QTcpSocket* socket : open) socket->abort();  // each one drops itself
}

bool LoopbackProxy::resume() {
  return server_.isListening() || server_.listen(QHostAddress::LocalHost, port_);
}

void LoopbackProxy::accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    ++connections;
    if (mode_ == Mode::closeAtOnce) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto client = std::make_unique<Client>();
    client->socket = socket;
    // The record lives on the heap, so this pointer holds until drop() erases the entry.
    Client* raw = client.get();
    clients_[socket] = std::move(client);
    QObject::connect(socket, &QIODevice::readyRead, socket, [this, raw] { take(*raw); });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [this, socket] { drop(socket); });
  }
}

void LoopbackProxy::drop(QTcpSocket* socket) {
  const auto it = clients_.find(socket);
  if (it == clients_.end()) return;
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  // Deletion is deferred because this runs inside the socket's own signal; upstream, as its child,
  // goes with it.
  socket->deleteLater();
  clients_.erase(it);
}

void LoopbackProxy::take(Client& client) {
  QTcpSocket* socket = client.socket;
  client.in += socket->readAll();
  if (client.tunnel) {
    if (client.upstream) client.upstream->write(std::exchange(client.in, {}));
    return;
  }
  for (;;) {
    const qsizetype end = client.in.indexOf("\r\n\r\n");
    if (end < 0) return;
    // Keeps the last line's CRLF, so the first line has an end even without headers. With the
    // blank line found at 41 and Content-Length 5, head is 43 bytes and total is 41 + 4 + 5 = 50.
    const QByteArray head = client.in.left(end + 2);
    const qsizetype total = end + 4 + contentLength(head);
    if (client.in.size() < total) return;
    const QByteArray request = client.in.left(total);
    client.in.remove(0, total);
    const QByteArray line = head.left(head.indexOf("\r\n"));
    // Logged before the mode is looked at, so refused and unanswered requests count too.
    requestLines.push_back(line);
    const QList<QByteArray> parts = line.split(' ');
    const bool connect = parts.value(0) == "CONNECT";
    // CONNECT names only host:port; the leading slashes make QUrl read that as an authority, not
    // as a scheme.
    const QUrl target(QString::fromLatin1(connect ? "//" + parts.value(1) : parts.value(1)));
    const auto reply = [socket](int status, const QByteArray& headers, const QByteArray& body, bool close) {
      socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n" + headers +
                    "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                    (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + body);
      // Closes only after the pending reply has been written, unlike abort().
      if (close) socket->disconnectFromHost();
    };
    switch (mode_) {
      case Mode::closeAtOnce:
        socket->abort();
        // abort() has led to drop(), so client is gone and must not be touched again.
        return;
      case Mode::silent:
        return;
      case Mode::refuse:
        return reply(403, {}, {}, true);
      case Mode::gateway:
        return reply(502, {}, "<html><body><h1>502 Bad Gateway</h1></body></html>", true);
      case Mode::askCredentials:
        return reply(407, "Proxy-Authenticate: Basic realm=\"company\"\r\n", {}, true);
      case Mode::relay:
        break;
    }
    // Only the name is matched, in lower case; the port in the request is ignored in favour of the
    // mapped one.
    const auto host = hosts_.find(target.host().toLower());
    if (host == hosts_.end()) return reply(502, {}, {}, true);
    if (!connect) {
      const QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
      bool answered = false;
      for (Answer& a : answers_) {
        // Entries are tried in the order added. One with count 2 serves two requests, and a third
        // falls through to later entries or the upstream.
        if (a.count > 0 && path.startsWith(a.pathPrefix)) {
          --a.count;
          reply(a.status, {}, a.body, false);
          answered = true;
          break;
        }
      }
      if (answered) continue;
    }
    if (!client.upstream) {
      auto* upstream = new QTcpSocket(socket);
      client.upstream = upstream;
      QObject::connect(upstream, &QIODevice::readyRead, socket,
                       [socket, upstream] { socket->write(upstream->readAll()); });
      QObject::connect(upstream, &QAbstractSocket::disconnected, socket,
                       [socket] { socket->disconnectFromHost(); });
      upstream->connectToHost(QHostAddress::LocalHost, host->second);
    }
    if (connect) {
      client.tunnel = true;
      QObject::connect(client.upstream, &QAbstractSocket::connected, socket,
                       [socket] { socket->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
      // Bytes that followed the CONNECT head already belong to the tunnel; the socket buffers them
      // until it connects.
      client.upstream->write(std::exchange(client.in, {}));
      return;
    }
    // Passed on in origin-form, without what was meant for the proxy.
    QByteArray originTarget = target.path(QUrl::FullyEncoded).toLatin1();
    if (originTarget.isEmpty()) originTarget = "/";
    if (target.hasQuery()) originTarget += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray forwarded = parts.value(0) + ' ' + originTarget + ' ' + parts.value(2) + "\r\n";
    for (const QByteArray& headerLine : head.mid(line.size() + 2).split('\n')) {
      const QByteArray trimmed = headerLine.trimmed();
      if (trimmed.isEmpty()) continue;
      const QByteArray name = trimmed.left(trimmed.indexOf(':')).toLower();
      if (name == "proxy-authorization" || name == "proxy-connection") continue;
      forwarded += trimmed + "\r\n";
    }
    forwarded += "\r\n" + request.mid(end + 4);
    client.upstream->write(forwarded);
  }
}

EnvironmentProxy::EnvironmentProxy(const QByteArray& proxyUrl) {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  qputenv("http_proxy", proxyUrl);
  qputenv("https_proxy", proxyUrl);
  // An exemption list left in place could let requests bypass the proxy.
  qunsetenv("no_proxy");
}

// The variables are removed, not put back to earlier values. System configuration is switched on
// last because an explicit application proxy would override it.
EnvironmentProxy::~EnvironmentProxy() {
  for (const char* name : {"http_proxy", "https_proxy", "no_proxy"}) qunsetenv(name);
  QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  QNetworkProxyFactory::setUseSystemConfiguration(true);
}

}  // namespace quorvel::test
