#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <optional>

namespace platform_test {

// A loopback server that answers every request with `head` and then `piece` again and again, the next piece
// only once the last has gone, until the peer leaves or `limit` bytes went. It holds one piece itself and
// counts the bytes it handed to the network: what the client read is at most that.
class EndlessHttpServer {
 public:
  EndlessHttpServer(QByteArray head, QByteArray piece, qint64 limit)
      : head_(std::move(head)), piece_(std::move(piece)), limit_(limit) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket] { serve(socket); });
      }
    });
  }
  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }

  qint64 sent = 0;

 private:
  void serve(QTcpSocket* socket) {
    if (!(socket->readAll().contains("\r\n\r\n")) || socket->property("served").toBool()) return;
    socket->setProperty("served", true);
    QObject::connect(socket, &QIODevice::bytesWritten, socket, [this, socket](qint64 n) {
      sent += n;
      more(socket);
    });
    socket->write(head_);
    more(socket);
  }
  void more(QTcpSocket* socket) {
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0) return;
    if (sent >= limit_) {
      socket->disconnectFromHost();
      return;
    }
    socket->write(piece_);
  }

  QByteArray head_;
  QByteArray piece_;
  qint64 limit_;
  QTcpServer server_;
};

// How far this process's resident memory peaked above where it stood at the start; none where the peak
// cannot be reset or says nothing (the address sanitizer keeps freed memory aside).
class PeakMemory {
 public:
  PeakMemory() {
#if !defined(__SANITIZE_ADDRESS__)
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) start_ = field("VmRSS:");
#endif
  }
  std::optional<qint64> grown() const {
    if (!start_) return std::nullopt;
    return field("VmHWM:") - *start_;
  }

 private:
  static qint64 field(const char* name) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith(name))
        return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
  }
  std::optional<qint64> start_;
};

}  // namespace platform_test
