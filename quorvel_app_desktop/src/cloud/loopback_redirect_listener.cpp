#include "cloud/loopback_redirect_listener.h"

#include <QHostAddress>
#include <QSignalBlocker>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <poll.h>

#include <algorithm>
#include <utility>

namespace quorvel::cloud {

namespace {

constexpr int kRequestHeadLimit = 16384;
constexpr int kRequestHeadWaitMs = 10000;

void answerAsker(QTcpSocket* socket, const char* status, const QByteArray& html) {
  if (socket->state() != QAbstractSocket::ConnectedState) return;  // the asker has gone
  socket->write(QByteArray("HTTP/1.1 ") + status +
                "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
  socket->flush();
  socket->disconnectFromHost();
}

// Whether the bytes so far of a request line agree with `start` as far as both go.
bool beginsLike(QByteArrayView line, QByteArrayView start) {
  const qsizetype n = std::min(line.size(), start.size());
  return line.first(n) == start.first(n);
}

// Whether a request line begun with `line` can still ask for the redirect's path ("GET /?state=...", or
// the same in absolute form).
bool mayBeRedirect(QByteArrayView line) {
  return beginsLike(line, "GET /") || beginsLike(line, "GET http://");
}

// What the socket has received by now, into its buffer: without waiting, and without its signals (the
// caller looks at it at once).
void takeIn(QTcpSocket* socket) {
  if (socket->state() != QAbstractSocket::ConnectedState) return;
  const QSignalBlocker quiet(socket);
  socket->waitForReadyRead(0);
}

}  // namespace

RedirectListener::RedirectListener(QString state, Answered answered)
    : state_(std::move(state)), answered_(std::move(answered)) {
  connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
  sweep_.setInterval(1000);
  connect(&sweep_, &QTimer::timeout, this, [this] { sweep(); });
}

RedirectListener::~RedirectListener() {
  // Requests that are already here get their answer too (a browser's icon request beside the redirect).
  for (Asker& asker : askers_) {
    QObject::disconnect(asker.socket.get(), nullptr, this, nullptr);
    asker.socket->waitForReadyRead(0);
    if (asker.head.size() + asker.socket->bytesAvailable() > 0) serve(asker);
  }
}

quint16 RedirectListener::listen() {
  server_.setListenBacklogSize(kListenBacklog);
  if (!server_.listen(QHostAddress::LocalHost, 0)) return 0;
  sweep_.start();
  return server_.serverPort();
}

void RedirectListener::accept() {
  while (server_.hasPendingConnections()) {
    QTcpSocket* socket = server_.nextPendingConnection();
    if (!socket) continue;
    socket->setParent(nullptr);
    Asker asker{std::unique_ptr<QTcpSocket>(socket), {}, QDeadlineTimer(kRequestHeadWaitMs)};
    // What it has sent is read before anything else: the browser's answer is taken before the
    // connections that came after it are looked at.
    takeIn(socket);
    if (serve(asker)) {
      asker.socket.release()->deleteLater();  // answered already
      continue;
    }
    if (askers_.size() >= kMostConnections && !makeRoom()) {
      socket->abort();  // every place is held by a request for the redirect
      asker.socket.release()->deleteLater();
      continue;
    }
    connect(socket, &QIODevice::readyRead, this, [this, socket] { serveSocket(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { serveSocket(socket); });
    askers_.push_back(std::move(asker));
  }
}

void RedirectListener::catchUp() {
  // One look at every held connection: a storm makes this run for each newcomer.
  std::vector<pollfd> looks;
  looks.reserve(askers_.size());
  for (const Asker& a : askers_) looks.push_back({static_cast<int>(a.socket->socketDescriptor()), POLLIN, 0});
  ::poll(looks.data(), static_cast<nfds_t>(looks.size()), 0);
  std::vector<QTcpSocket*> done;
  // An answer's close signals back into serveSocket, which must leave the list alone meanwhile.
  serving_ = true;
  for (std::size_t i = 0; i < askers_.size(); ++i) {
    Asker& asker = askers_[i];
    const bool closed = asker.socket->state() != QAbstractSocket::ConnectedState;
    if (looks[i].revents == 0 && !closed) continue;
    takeIn(asker.socket.get());
    if (serve(asker)) done.push_back(asker.socket.get());
  }
  serving_ = false;
  for (QTcpSocket* socket : done) {
    drop(std::find_if(askers_.begin(), askers_.end(),
                      [socket](const Asker& a) { return a.socket.get() == socket; }));
  }
}

bool RedirectListener::makeRoom() {
  catchUp();
  if (askers_.size() < kMostConnections) return true;
  // In the order they came: the first that has sent nothing has waited the longest.
  const auto idle =
      std::find_if(askers_.begin(), askers_.end(), [](const Asker& a) { return a.head.isEmpty(); });
  if (idle == askers_.end()) return false;
  drop(idle);
  return true;
}

void RedirectListener::serveSocket(QTcpSocket* socket) {
  // A signal of the socket being answered (its close) comes back here: that answer settles it.
  if (serving_) return;
  serving_ = true;
  const auto it = std::find_if(askers_.begin(), askers_.end(),
                               [socket](const Asker& a) { return a.socket.get() == socket; });
  if (it != askers_.end() && serve(*it)) drop(it);
  serving_ = false;
}

// Closes an asker once its answer has gone: deleted later, outside its own signals.
void RedirectListener::drop(std::vector<Asker>::iterator it) {
  QTcpSocket* socket = it->socket.release();
  askers_.erase(it);
  QObject::disconnect(socket, nullptr, this, nullptr);
  socket->deleteLater();
}

void RedirectListener::sweep() {
  for (auto it = askers_.begin(); it != askers_.end();) {
    if (it->patience.hasExpired() || it->socket->state() != QAbstractSocket::ConnectedState) {
      const auto next = it - askers_.begin();
      drop(it);
      it = askers_.begin() + next;
    } else {
      ++it;
    }
  }
}

// Reads what an asker sent and answers it as soon as it can be: at once when its request line goes
// elsewhere, once its head is whole when it is the redirect's. True when it is done with.
bool RedirectListener::serve(Asker& asker) {
  QTcpSocket* socket = asker.socket.get();
  asker.head += socket->read(kRequestHeadLimit + 1 - asker.head.size());
  const qsizetype lineEnd = asker.head.indexOf("\r\n");
  const QByteArrayView line = QByteArrayView(asker.head).first(lineEnd < 0 ? asker.head.size() : lineEnd);
  if (!mayBeRedirect(line)) {
    // A stray request (another method, another page): it holds no place while its head goes on.
    if (beginsLike(line, "GET ")) {
      answerAsker(socket, "404 Not Found", "Not found");
    } else {
      answerAsker(socket, "400 Bad Request", "Bad request");
    }
    return true;
  }
  if (lineEnd >= 0) {
    const QList<QByteArray> requestLine = asker.head.left(lineEnd).split(' ');
    if (requestLine.size() < 2) {
      answerAsker(socket, "400 Bad Request", "Bad request");
      return true;
    }
    const QUrl target(QString::fromLatin1(requestLine[1]));
    const QUrlQuery params(target);
    if (answeredYet_ || target.path() != QLatin1String("/") ||
        params.queryItemValue(QStringLiteral("state")) != state_) {
      // An icon, another page, a wrong state.
      answerAsker(socket, "404 Not Found", "Not found");
      return true;
    }
    if (asker.head.indexOf("\r\n\r\n") >= 0) {
      if (params.hasQueryItem(QStringLiteral("error"))) {
        answeredYet_ = true;
        answerAsker(socket, "200 OK",
                    "<html><body>Sign-in cancelled. You may close this window.</body></html>");
        answered_(QString());
        return true;
      }
      const QString code = params.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
      if (code.isEmpty()) {
        answerAsker(socket, "404 Not Found", "Not found");
        return true;
      }
      answeredYet_ = true;
      answerAsker(socket, "200 OK", "<html><body>Sign-in complete. You may close this window.</body></html>");
      if (socket->bytesToWrite() > 0) socket->waitForBytesWritten(1000);
      answered_(code);
      return true;
    }
  }
  if (asker.head.size() > kRequestHeadLimit) {
    answerAsker(socket, "431 Request Header Fields Too Large", "Request head too large");
    return true;
  }
  return socket->state() != QAbstractSocket::ConnectedState || asker.patience.hasExpired();
}

LoopbackRedirect::LoopbackRedirect(const QString& state)
    : thread_(std::make_unique<quorvel::BackgroundWorker>("google-redirect")) {
  // The letter names this redirect: it runs only while the mailbox is open, and the mailbox closes before
  // anything else of this goes.
  RedirectListener::Answered answered = [this, address = mailbox_.address()](QString code) {
    address.post([this, code = std::move(code)] { heard_.finish(code); });
  };
  thread_->runBlocking([&] {
    listener_ = new RedirectListener(state, std::move(answered));
    port = listener_->listen();
  });
}

// In this order: no answer is made (the port closes), nothing of the listener's thread posts (it ends),
// and what it posted goes unread (the mailbox closes); the wait then goes, resumed by nothing.
LoopbackRedirect::~LoopbackRedirect() {
  close();
  thread_.reset();
  mailbox_.close();
}

void LoopbackRedirect::close() {
  if (!listener_) return;
  thread_->runBlocking([this] {
    delete listener_;
    listener_ = nullptr;
  });
}

void LoopbackRedirect::cancel() {
  close();
  heard_.finish(QString());
}

}  // namespace quorvel::cloud
