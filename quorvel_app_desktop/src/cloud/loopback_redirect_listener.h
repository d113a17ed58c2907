#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include "cloud_terms/bounds.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace quorvel::cloud {

// The loopback redirect's listener of the desktop Google sign-in, in the thread that makes it: whatever
// comes to the port (a storm, idle or slow connections) costs that thread. The answer (the code, or a
// refusal) goes to `answered` once.
//
// Any local program can connect to the port, so a connection is judged by what it sent, never by when it
// came: what one has sent is read before anything is decided about it, one whose request line goes
// elsewhere is answered at once, and when the bound is reached the connection that has sent nothing for
// the longest gives way. One that is mid-way through a request for the redirect's path is kept until its
// head is whole (or its patience ends); should every place be held by such, a newcomer is turned away.
class RedirectListener final : public QObject {
 public:
  using Answered = std::function<void(QString code)>;  // empty: declined
  // Connections held at once.
  static constexpr std::size_t kMostConnections = 32;
  // Connections the system keeps waiting for the listener, so that a burst does not turn the browser's
  // connection away to try again seconds later.
  static constexpr int kListenBacklog = cloud_terms::bounds::kListenBacklog;

  RedirectListener(QString state, Answered answered);
  ~RedirectListener() override;
  RedirectListener(const RedirectListener&) = delete;
  RedirectListener& operator=(const RedirectListener&) = delete;

  // The port listened on, 0 when none could be had.
  quint16 listen();
  // The connections held now.
  std::size_t held() const { return askers_.size(); }

 private:
  struct Asker {
    std::unique_ptr<QTcpSocket> socket;
    QByteArray head;
    QDeadlineTimer patience;
  };

  void accept();
  void serveSocket(QTcpSocket* socket);
  void drop(std::vector<Asker>::iterator it);
  void sweep();
  bool serve(Asker& asker);
  // Reads what every held connection has sent and lets go of those that are done with.
  void catchUp();
  // A place for one more connection; false when every held one is mid-way through a redirect request.
  bool makeRoom();

  const QString state_;
  const Answered answered_;
  QTcpServer server_;
  QTimer sweep_;
  std::vector<Asker> askers_;
  bool answeredYet_ = false;
  bool serving_ = false;
};

}  // namespace quorvel::cloud
