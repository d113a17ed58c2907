#pragma once

#include "cloud/cloud_http.h"
#include "cloud/http_reply_parser.h"

#include <QDeadlineTimer>
#include <QNetworkProxy>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

namespace quorvel::cloud {

// How a request reaches its host: the proxy Qt's settings choose for its URL (the application proxy, or the
// system's and the environment's when the application uses those), never one for a loopback host. Plain
// http goes to an HTTP proxy whole (`forward`: the request line names the URL); https, and anything through
// a SOCKS proxy, goes through a tunnel the proxy opens to the host.
struct HttpRoute {
  QNetworkProxy proxy{QNetworkProxy::NoProxy};
  bool forward = false;
  QString error;  // no usable route: the settings name only proxies that cannot carry the request

  bool direct() const { return proxy.type() == QNetworkProxy::NoProxy; }
};
HttpRoute routeFor(const QUrl& url);
// "host:port" of a proxy, never its credentials.
QString proxyAddress(const QNetworkProxy& proxy);
// The request line's target: the path and query, or the whole URL for a forwarding proxy.
QByteArray requestTarget(const QUrl& url, const HttpRoute& route);
// The header a forwarding proxy with credentials is sent ("Proxy-Authorization: Basic ..."), or nothing.
QByteArray proxyAuthorization(const HttpRoute& route);

// One connection to a host (plain or TLS), straight or through a proxy. Its socket takes in at most a small
// buffer ahead of the reader, so a peer that sends faster than the reply is read waits in the kernel, not in
// this process.
struct HttpConnection {
  QString key;  // scheme://host:port and the proxy: what a request needs to reuse it
  QString host;
  quint16 port = 0;
  QString proxyName;  // host:port of the proxy the connection goes through, empty when straight
  bool forwarded = false;
  std::unique_ptr<QTcpSocket> socket;
  bool reused = false;
  QDeadlineTimer idleUntil;  // while it waits in the pool
};

// The pool key of a URL on its route, and a new connection to its host, not yet opened (the exchange opens
// it). https verifies the peer against the system's authorities and `extraAuthorities`.
QString connectionKey(const QUrl& url, const HttpRoute& route);
std::unique_ptr<HttpConnection> openConnection(const QUrl& url, const HttpRoute& route,
                                               const QList<QSslCertificate>& extraAuthorities);
// Closes a connection; safe within its socket's own signals.
void discardConnection(std::unique_ptr<HttpConnection> connection);

// One request and its reply on one connection, driven by the socket's signals on this thread's loop.
class HttpExchange final : public QObject {
 public:
  // Registers itself in `open` for as long as it lives (the client ends open exchanges through it).
  HttpExchange(std::unique_ptr<HttpConnection> connection, const QByteArray& request, bool headRequest,
               const CloudHttpLimits& limits, qint64 totalLeftMs, std::vector<HttpExchange*>* open);
  ~HttpExchange() override;

  // Resumes the awaiting call once the exchange has ended, in a later turn of the loop than the socket's
  // signal that ended it (the call may then close the socket).
  auto ended() {
    struct Awaiter {
      HttpExchange& exchange;
      bool await_ready() const noexcept { return exchange.ended_; }
      void await_suspend(std::coroutine_handle<> waiter) noexcept { exchange.waiter_ = waiter; }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }
  // Ends the exchange now with `error` (unless it ended already) and resumes its call before returning.
  void abort(const QString& error);
  void forgetRegistry() { open_ = nullptr; }

  // Empty when a reply came whole: then reply() has it.
  const QString& error() const { return error_; }
  // Set when the error is the proxy's own failure.
  const ProxyFailure& proxyFailure() const { return proxyFailure_; }
  HttpReplyParser& reply() { return reply_; }
  // The connection failed (closed or reset, or bytes came before the request had gone) before any byte of a
  // reply to it could have come.
  bool failedBeforeReply() const { return failedBeforeReply_; }
  // The connection, when it may carry another request.
  std::unique_ptr<HttpConnection> takeReusableConnection();

 private:
  void read();
  void closed();
  void socketError(QAbstractSocket::SocketError error);
  void end(QString error);
  void resume();
  void restartIdle();
  bool requestWritten() const;
  QString transportError(QAbstractSocket::SocketError error);
  void failAtProxy(ProxyFailure::Kind kind, int status = 0);
  void idleTimedOut();

  std::unique_ptr<HttpConnection> connection_;
  HttpReplyParser reply_;
  CloudHttpLimits limits_;
  std::vector<HttpExchange*>* open_;
  QTimer idle_;
  QTimer total_;
  QString error_;
  ProxyFailure proxyFailure_;
  bool ended_ = false;
  bool failedBeforeReply_ = false;
  bool bytesAfterReply_ = false;
  std::coroutine_handle<> waiter_;
};

// Connections whose last reply was read whole, kept for the next request to their host for a short while.
class HttpConnectionPool final : public QObject {
 public:
  HttpConnectionPool();
  ~HttpConnectionPool() override;
  std::unique_ptr<HttpConnection> take(const QString& key);
  void put(std::unique_ptr<HttpConnection> connection);
  void clear();

 private:
  void drop(QTcpSocket* socket);
  void sweep();
  void scheduleSweep();

  std::vector<std::unique_ptr<HttpConnection>> idle_;  // oldest first
  QTimer sweep_;
};

}  // namespace quorvel::cloud
