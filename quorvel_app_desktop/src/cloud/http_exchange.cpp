#include "cloud/http_exchange.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <utility>

#include <cerrno>
#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#endif

namespace quorvel::cloud {

namespace {

// What a socket takes in ahead of the reader. The reader empties it at each readyRead, so a body past the
// cap is refused with about this much of it beyond the cap read.
constexpr qint64 kSocketReadBufferBytes = 64 * 1024;
// A connection waits this long in the pool at most: common servers close an idle one after 5 s, and a
// request sent as the server closes would be lost (a POST is not sent again).
constexpr int kMaxIdleMs = 4000;
constexpr std::size_t kMaxIdlePerHost = 4;
constexpr std::size_t kMaxIdle = 16;

int defaultPort(const QUrl& url) {
  return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

bool isHttps(const QUrl& url) {
  return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isLoopbackHost(const QString& host) {
  const QHostAddress address(host);
  return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
         host.endsWith(QLatin1String(".localhost"), Qt::CaseInsensitive) || address.isLoopback();
}

// Nothing came on a connection since its last reply: neither in the socket's buffer nor, not yet read, in the
// kernel's (where bytes and a close that came a moment ago still wait for the event loop).
bool quietSinceReply(QTcpSocket& socket) {
  if (socket.state() != QAbstractSocket::ConnectedState || socket.bytesAvailable() > 0) return false;
  if (auto* tls = qobject_cast<QSslSocket*>(&socket); tls && tls->encryptedBytesAvailable() > 0) return false;
#if defined(Q_OS_UNIX)
  const qintptr descriptor = socket.socketDescriptor();
  if (descriptor < 0) return false;
  char byte = 0;
  const ssize_t n = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
#else
  return true;
#endif
}

}  // namespace

QString proxyAddress(const QNetworkProxy& proxy) {
  return proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
}

HttpRoute routeFor(const QUrl& url) {
  HttpRoute route;
  if (isLoopbackHost(url.host())) return route;
  const bool https = isHttps(url);
  const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
  if (proxies.isEmpty()) return route;
  for (const QNetworkProxy& proxy : proxies) {
    switch (proxy.type()) {
      case QNetworkProxy::NoProxy:
        return route;
      case QNetworkProxy::HttpProxy:
        route.proxy = proxy;
        route.forward = !https;
        return route;
      case QNetworkProxy::HttpCachingProxy:  // forwards requests, opens no tunnel
        if (https) break;
        route.proxy = proxy;
        route.forward = true;
        return route;
      case QNetworkProxy::Socks5Proxy:
        route.proxy = proxy;
        return route;
      default:
        break;
    }
  }
  route.error = QStringLiteral("No proxy of the settings can carry a request to %1").arg(url.host());
  return route;
}

QByteArray requestTarget(const QUrl& url, const HttpRoute& route) {
  if (route.forward) {
    QUrl whole = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
    if (whole.path().isEmpty()) whole.setPath(QStringLiteral("/"));
    return whole.toEncoded(QUrl::FullyEncoded);
  }
  QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
  if (target.isEmpty()) target = "/";
  if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
  return target;
}

QByteArray proxyAuthorization(const HttpRoute& route) {
  if (!route.forward || route.proxy.user().isEmpty()) return {};
  const QByteArray credentials = (route.proxy.user() + QLatin1Char(':') + route.proxy.password()).toUtf8();
  return "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
}

QString connectionKey(const QUrl& url, const HttpRoute& route) {
  QString key = url.scheme().toLower() + QStringLiteral("://") + url.host(QUrl::FullyEncoded).toLower() +
                QLatin1Char(':') + QString::number(url.port(defaultPort(url)));
  if (!route.direct())
    key += QStringLiteral(" via %1 %2@%3")
               .arg(int(route.proxy.type()))
               .arg(route.proxy.user(), proxyAddress(route.proxy).toLower());
  return key;
}

std::unique_ptr<HttpConnection> openConnection(const QUrl& url, const HttpRoute& route,
                                               const QList<QSslCertificate>& extraAuthorities) {
  auto connection = std::make_unique<HttpConnection>();
  connection->key = connectionKey(url, route);
  connection->host = url.host();
  connection->port = static_cast<quint16>(url.port(defaultPort(url)));
  if (isHttps(url)) {
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!extraAuthorities.isEmpty()) config.addCaCertificates(extraAuthorities);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket->setSslConfiguration(config);
    connection->socket = std::move(socket);
  } else {
    connection->socket = std::make_unique<QTcpSocket>();
  }
  if (!route.direct()) connection->proxyName = proxyAddress(route.proxy);
  if (route.forward) {
    // The socket goes to the proxy itself, which is sent the whole request.
    connection->forwarded = true;
    connection->host = route.proxy.hostName();
    connection->port = route.proxy.port();
    connection->socket->setProxy(QNetworkProxy::NoProxy);
  } else {
    // Straight, or a tunnel the socket asks the proxy for (CONNECT, or SOCKS) before TLS starts.
    connection->socket->setProxy(route.proxy);
  }
  connection->socket->setReadBufferSize(kSocketReadBufferBytes);
  return connection;
}

void discardConnection(std::unique_ptr<HttpConnection> connection) {
  if (!connection || !connection->socket) return;
  QTcpSocket* socket = connection->socket.release();
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  socket->abort();
  socket->deleteLater();
}

HttpExchange::HttpExchange(std::unique_ptr<HttpConnection> connection, const QByteArray& request,
                           bool headRequest, const CloudHttpLimits& limits, qint64 totalLeftMs,
                           std::vector<HttpExchange*>* open)
    : connection_(std::move(connection)),
      reply_(limits.maxReplyBytes, headRequest),
      limits_(limits),
      open_(open) {
  if (open_) open_->push_back(this);
  QTcpSocket* socket = connection_->socket.get();
  idle_.setSingleShot(true);
  total_.setSingleShot(true);
  connect(&idle_, &QTimer::timeout, this, [this] { idleTimedOut(); });
  connect(&total_, &QTimer::timeout, this, [this] {
    end(QStringLiteral("The reply took longer than %1 s").arg(limits_.totalTimeoutMs / 1000));
  });
  const auto moved = [this] { restartIdle(); };
  connect(socket, &QAbstractSocket::connected, this, moved);
  connect(socket, &QIODevice::bytesWritten, this, moved);
  connect(socket, &QIODevice::readyRead, this, [this] { read(); });
  connect(socket, &QAbstractSocket::disconnected, this, [this] { closed(); });
  connect(socket, &QAbstractSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError e) { socketError(e); });
  idle_.setInterval(limits_.idleTimeoutMs);
  restartIdle();
  total_.start(static_cast<int>(std::clamp<qint64>(totalLeftMs, 0, std::numeric_limits<int>::max())));
  if (!connection_->reused) {
    // The socket holds the request until it is connected (and, for TLS, encrypted).
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
      tls->connectToHostEncrypted(connection_->host, connection_->port);
    } else {
      socket->connectToHost(connection_->host, connection_->port);
    }
  }
  if (socket->state() == QAbstractSocket::UnconnectedState) {
    // Refused at once, or a pooled connection the peer closed while it waited.
    if (connection_->reused) {
      closed();
    } else {
      end(transportError(socket->error()));
    }
    return;
  }
  socket->write(request);
  // On a kept connection the request goes now: whatever comes before it has gone is no reply to it.
  if (connection_->reused) socket->flush();
}

bool HttpExchange::requestWritten() const {
  QTcpSocket* socket = connection_->socket.get();
  if (socket->bytesToWrite() > 0) return false;
  const auto* tls = qobject_cast<const QSslSocket*>(socket);
  return !tls || tls->encryptedBytesToWrite() == 0;
}

QString HttpExchange::transportError(QAbstractSocket::SocketError error) {
  const QString text = connection_->socket->errorString();
  if (connection_->proxyName.isEmpty()) return text;
  using Kind = ProxyFailure::Kind;
  if (connection_->forwarded) {
    // The socket goes to the proxy itself: whatever stops it is the proxy's.
    switch (error) {
      case QAbstractSocket::ConnectionRefusedError:
      case QAbstractSocket::HostNotFoundError:
      case QAbstractSocket::NetworkError:
      case QAbstractSocket::SocketTimeoutError:
        failAtProxy(Kind::unreachable);
        break;
      default:
        break;
    }
  } else {
    // A tunnel: Qt's socket tells the proxy's own failures apart (an answer to CONNECT other than 200 among
    // them) from those of the host at the tunnel's far end.
    switch (error) {
      case QAbstractSocket::ProxyAuthenticationRequiredError:
        failAtProxy(Kind::credentials, 407);
        break;
      case QAbstractSocket::ProxyConnectionRefusedError:
      case QAbstractSocket::ProxyConnectionTimeoutError:
      case QAbstractSocket::ProxyNotFoundError:
        failAtProxy(Kind::unreachable);
        break;
      case QAbstractSocket::ProxyConnectionClosedError:
        failAtProxy(Kind::closed);
        break;
      case QAbstractSocket::SocketAccessError:  // 403 or 405
        failAtProxy(Kind::refused, 403);
        break;
      // It could not open the tunnel to the host: 503 (or the host refused it), 404 (it does not know the
      // host), or another answer to CONNECT, 502 and 504 among them (Qt does not say which).
      case QAbstractSocket::ConnectionRefusedError:
      case QAbstractSocket::HostNotFoundError:
      case QAbstractSocket::ProxyProtocolError:
        failAtProxy(Kind::gateway);
        break;
      default:
        break;
    }
  }
  if (error == QAbstractSocket::ProxyAuthenticationRequiredError)
    return QStringLiteral("The proxy %1 asks for credentials").arg(connection_->proxyName);
  return QStringLiteral("Through the proxy %1: %2").arg(connection_->proxyName, text);
}

void HttpExchange::failAtProxy(ProxyFailure::Kind kind, int status) {
  proxyFailure_ = {kind, connection_->proxyName, status};
}

void HttpExchange::idleTimedOut() {
  const QString waited = QString::number(limits_.idleTimeoutMs / 1000.0);
  // Silent before its own part was done: a tunnel it never opened (nor refused), or a forwarded request it
  // gave no byte of an answer to. Silence inside an open tunnel is the service's.
  const bool atProxy =
      !connection_->proxyName.isEmpty() &&
      (connection_->forwarded ? !reply_.started()
                              : connection_->socket->state() != QAbstractSocket::ConnectedState);
  if (atProxy) {
    failAtProxy(ProxyFailure::Kind::silent);
    proxyFailure_.waitedMs = limits_.idleTimeoutMs;
    end(QStringLiteral("The proxy %1 gave no answer within %2 s").arg(connection_->proxyName, waited));
    return;
  }
  end(QStringLiteral("No reply within %1 s").arg(waited));
}

void HttpExchange::restartIdle() {
  if (limits_.idleTimeoutMs > 0) idle_.start();
}

HttpExchange::~HttpExchange() {
  if (open_) std::erase(*open_, this);
  discardConnection(std::move(connection_));
}

void HttpExchange::read() {
  if (ended_) return;
  restartIdle();
  QTcpSocket* socket = connection_->socket.get();
  if (connection_->reused && socket->bytesAvailable() > 0 && !requestWritten()) {
    // The server cannot have read the request yet: these bytes answer something else (a late extra reply),
    // and the connection can be trusted with no reply. (On a new connection they can only be an early
    // answer to this request, such as a refusal of its size.)
    failedBeforeReply_ = true;
    end(QStringLiteral("The server sent bytes before the request had gone"));
    return;
  }
  char buffer[16 * 1024];
  while (!reply_.finished() && socket->bytesAvailable() > 0) {
    const qint64 n = socket->read(buffer, sizeof buffer);
    if (n <= 0) break;
    if (reply_.feed(buffer, n) < n) bytesAfterReply_ = true;
  }
  if (reply_.finished()) {
    if (socket->bytesAvailable() > 0) bytesAfterReply_ = true;
    if (connection_->forwarded && reply_.state() == HttpReplyParser::State::done && reply_.status() == 407) {
      failAtProxy(ProxyFailure::Kind::credentials, 407);
      end(QStringLiteral("The proxy %1 asks for credentials").arg(connection_->proxyName));
      return;
    }
    end(reply_.state() == HttpReplyParser::State::failed ? reply_.error() : QString());
  }
}

void HttpExchange::closed() {
  if (ended_) return;
  read();  // what came before the close
  if (ended_) return;
  reply_.endOfInput();
  if (!reply_.started()) {
    failedBeforeReply_ = true;
    // A proxy that forwards requests and closes without a byte of answer (a kept connection it let go is
    // sent again before anyone hears of it).
    if (connection_->forwarded && !connection_->reused) failAtProxy(ProxyFailure::Kind::closed);
  }
  end(reply_.state() == HttpReplyParser::State::failed ? reply_.error() : QString());
}

void HttpExchange::socketError(QAbstractSocket::SocketError error) {
  if (ended_) return;
  if (error == QAbstractSocket::RemoteHostClosedError) {
    closed();
    return;
  }
  read();
  if (ended_) return;
  // On a connection that carried an earlier reply: the peer had let it go.
  failedBeforeReply_ = !reply_.started();
  end(transportError(error));
}

void HttpExchange::end(QString error) {
  if (ended_) return;
  ended_ = true;
  error_ = std::move(error);
  idle_.stop();
  total_.stop();
  QObject::disconnect(connection_->socket.get(), nullptr, this, nullptr);
  if (!error_.isEmpty()) connection_->socket->abort();  // nothing more of it is read: let the peer know
  if (waiter_)
    QMetaObject::invokeMethod(
        this, [this] { resume(); }, Qt::QueuedConnection);
}

void HttpExchange::resume() {
  if (std::coroutine_handle<> waiter = std::exchange(waiter_, {})) waiter.resume();
}

void HttpExchange::abort(const QString& error) {
  end(error);
  resume();
}

std::unique_ptr<HttpConnection> HttpExchange::takeReusableConnection() {
  if (!error_.isEmpty() || !reply_.reusable() || bytesAfterReply_ || !connection_) return nullptr;
  QTcpSocket* socket = connection_->socket.get();
  if (!quietSinceReply(*socket) || !requestWritten()) return nullptr;
  connection_->reused = true;
  return std::move(connection_);
}

HttpConnectionPool::HttpConnectionPool() {
  sweep_.setSingleShot(true);
  connect(&sweep_, &QTimer::timeout, this, [this] { sweep(); });
}

HttpConnectionPool::~HttpConnectionPool() { clear(); }

std::unique_ptr<HttpConnection> HttpConnectionPool::take(const QString& key) {
  sweep();
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
    if ((*it)->key != key) continue;
    std::unique_ptr<HttpConnection> connection = std::move(*it);
    idle_.erase(std::next(it).base());
    QObject::disconnect(connection->socket.get(), nullptr, this, nullptr);
    if (quietSinceReply(*connection->socket)) return connection;
    discardConnection(std::move(connection));
    return nullptr;
  }
  return nullptr;
}

void HttpConnectionPool::put(std::unique_ptr<HttpConnection> connection) {
  const auto sameHost =
      std::count_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->key == connection->key; });
  if (static_cast<std::size_t>(sameHost) >= kMaxIdlePerHost) {
    const auto oldest =
        std::find_if(idle_.begin(), idle_.end(), [&](const auto& c) { return c->key == connection->key; });
    discardConnection(std::move(*oldest));
    idle_.erase(oldest);
  } else if (idle_.size() >= kMaxIdle) {
    discardConnection(std::move(idle_.front()));
    idle_.erase(idle_.begin());
  }
  QTcpSocket* socket = connection->socket.get();
  // Whatever comes while it waits (a close, stray bytes) makes it unfit for another request.
  const auto unfit = [this, socket] { drop(socket); };
  connect(socket, &QIODevice::readyRead, this, unfit);
  connect(socket, &QAbstractSocket::disconnected, this, unfit);
  connect(socket, &QAbstractSocket::errorOccurred, this, unfit);
  connection->idleUntil = QDeadlineTimer(kMaxIdleMs);
  idle_.push_back(std::move(connection));
  scheduleSweep();
}

void HttpConnectionPool::clear() {
  for (auto& connection : idle_) discardConnection(std::move(connection));
  idle_.clear();
  sweep_.stop();
}

void HttpConnectionPool::drop(QTcpSocket* socket) {
  const auto it =
      std::find_if(idle_.begin(), idle_.end(), [socket](const auto& c) { return c->socket.get() == socket; });
  if (it == idle_.end()) return;
  discardConnection(std::move(*it));
  idle_.erase(it);
}

void HttpConnectionPool::sweep() {
  for (auto it = idle_.begin(); it != idle_.end();) {
    if ((*it)->idleUntil.hasExpired()) {
      discardConnection(std::move(*it));
      it = idle_.erase(it);
    } else {
      ++it;
    }
  }
  scheduleSweep();
}

void HttpConnectionPool::scheduleSweep() {
  if (idle_.empty()) {
    sweep_.stop();
    return;
  }
  const qint64 left = idle_.front()->idleUntil.remainingTime();
  sweep_.start(static_cast<int>(std::max<qint64>(left, 0)) + 1);
}

}  // namespace quorvel::cloud
