#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

#include "cloud_terms/bounds.h"
#include "quorvel_async/background_worker.h"
#include "quorvel_async/mailbox.h"
#include "quorvel_async/pending.h"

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

// The redirect of one sign-in: its listener on a worker thread of its own, and what it heard handed to the
// waiting thread as a letter of that thread's mailbox. Made, awaited and ended in the waiting thread.
class LoopbackRedirect {
 public:
  // Listening once made, unless `port` is 0.
  explicit LoopbackRedirect(const QString& state);
  ~LoopbackRedirect();
  LoopbackRedirect(const LoopbackRedirect&) = delete;
  LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

  // The code heard, empty when declined or cancelled; ended once, a later answer changes nothing.
  quorvel::Pending<QString>& heard() { return heard_; }
  // The port closes before this returns; no answer comes after it.
  void close();
  // Ends the wait without an answer: the port closes, and the waiter resumes before this returns (a letter
  // would be read only in a later turn of the loop, which an abandoned sign-in may never get).
  void cancel();

  quint16 port = 0;

 private:
  quorvel::Pending<QString> heard_;
  quorvel::Mailbox mailbox_;
  std::unique_ptr<quorvel::BackgroundWorker> thread_;
  RedirectListener* listener_ = nullptr;  // lives in thread_; made and deleted there
};

}  // namespace quorvel::cloud
