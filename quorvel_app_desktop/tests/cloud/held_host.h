#pragma once

#include <QByteArrayList>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace quorvel::cloud::test {

// A loopback host that holds every request until the test answers them all, with one JSON body.
class HeldHost {
 public:
  HeldHost() {
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          QByteArray& request = requests_[socket];
          request += socket->readAll();
          if (request.contains("\r\n\r\n") && std::find(held_.begin(), held_.end(), socket) == held_.end()) {
            held_.push_back(socket);
            lines_.push_back(request.left(request.indexOf("\r\n")));
          }
        });
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  // The request lines seen so far ("PATCH /v1/... HTTP/1.1").
  const QByteArrayList& requestLines() const { return lines_; }
  // Every request held so far succeeds now.
  void answerAll(const QByteArray& body = "{}") {
    for (QTcpSocket* socket : std::exchange(held_, {})) {
      socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
          QByteArray::number(body.size()) + "\r\n\r\n" + body);
      socket->disconnectFromHost();
    }
  }

 private:
  QTcpServer server_;
  std::vector<QTcpSocket*> held_;
  std::map<QTcpSocket*, QByteArray> requests_;
  QByteArrayList lines_;
};

}  // namespace quorvel::cloud::test
