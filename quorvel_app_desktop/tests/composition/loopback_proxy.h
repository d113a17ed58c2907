#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QNetworkProxy>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <memory>
#include <vector>

namespace quorvel::test {

// A company proxy on 127.0.0.1: it forwards plain requests (absolute-form, passed on in origin-form) and
// opens tunnels (CONNECT). It resolves the host names it is given, which nothing else on the machine
// knows, to loopback ports. It can be made to refuse (403), ask for credentials (407), fail to reach every
// service (502), close every connection at once, take connections and never answer, or go away (its port
// closed) and come back on the same port; it can also answer some paths itself, as a service behind it would.
class LoopbackProxy {
 public:
  enum class Mode { relay, refuse, askCredentials, gateway, closeAtOnce, silent };

  LoopbackProxy();
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  // host -> loopback port.
  void map(const QString& host, quint16 port) { hosts_[host.toLower()] = port; }
  // A mode other than relay also ends the connections it holds (kept ones would carry on as before).
  void setMode(Mode mode);
  // The next `count` requests whose path starts with `pathPrefix` are answered so, not passed on.
  void answer(const QByteArray& pathPrefix, int status, const QByteArray& body, int count = 1000000);
  void clearAnswers() { answers_.clear(); }

  // Its port closed (connections refused) and opened again.
  void stop();
  bool resume();

  quint16 port() const { return port_; }
  QByteArray url() const { return "http://127.0.0.1:" + QByteArray::number(port_); }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

  // Every request line it was sent, as sent.
  QByteArrayList requestLines;
  int connections = 0;

 private:
  struct Client;
  struct Answer {
    QByteArray pathPrefix;
    int status;
    QByteArray body;
    int count;
  };
  void accept();
  void take(Client& client);
  void drop(QTcpSocket* socket);

  QTcpServer server_;
  quint16 port_ = 0;
  Mode mode_ = Mode::relay;
  std::map<QString, quint16> hosts_;
  std::vector<Answer> answers_;
  std::map<QTcpSocket*, std::unique_ptr<Client>> clients_;
};

// Names the proxy as a user does (http_proxy and https_proxy, Qt's system configuration) and puts the
// defaults back afterwards.
class EnvironmentProxy {
 public:
  explicit EnvironmentProxy(const QByteArray& proxyUrl);
  ~EnvironmentProxy();
  EnvironmentProxy(const EnvironmentProxy&) = delete;
  EnvironmentProxy& operator=(const EnvironmentProxy&) = delete;
};

}  // namespace quorvel::test
