#include "quorvel_async/mailbox.h"

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <deque>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Wakes the mailbox's thread: the ringing thread writes to an eventfd, whose read and write
// ThreadSanitizer sees; the notifier that watches it lives in the woken thread.
class Doorbell {
 public:
  explicit Doorbell(std::function<void()> answer) : answer_(std::move(answer)) {
    fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) qFatal("no eventfd for a thread's wake-up");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] {
      std::uint64_t rings = 0;
      while (::read(fd_, &rings, sizeof(rings)) == sizeof(rings)) {
      }
      answer_();
    });
  }
  ~Doorbell() {
    delete notifier_;
    ::close(fd_);
  }
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  void ring() {
    const std::uint64_t one = 1;
    // Non-blocking: a counter that is full already rings.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof(one));
  }

 private:
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> answer_;
};

}  // namespace

struct Mailbox::State {
  std::mutex mutex;
  Doorbell* bell = nullptr;  // cleared under the lock before it goes, so nothing rings one that has gone
  std::deque<Letter> waiting;
  bool rung = false;

  // One letter at a time, each taken under the lock: a letter that runs an event loop of its own (a
  // dialog's) leaves the rest waiting here, and the bell rung again lets that loop deliver them, in order.
  void drain() {
    bool rangAgain = false;
    for (;;) {
      Letter letter;
      {
        std::lock_guard lock(mutex);
        if (waiting.empty()) {
          rung = false;
          return;
        }
        letter = std::move(waiting.front());
        waiting.pop_front();
        if (!waiting.empty() && !rangAgain && bell) {
          bell->ring();
          rangAgain = true;
        }
      }
      letter();
      letter = nullptr;  // what it held goes now, before a later letter runs
    }
  }
};

bool Mailbox::Address::post(Letter letter) const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->bell) return false;
  state_->waiting.push_back(std::move(letter));
  if (!state_->rung) {
    state_->rung = true;
    state_->bell->ring();
  }
  return true;
}

Mailbox::Mailbox() : state_(std::make_shared<State>()) {
  // A letter may end the mailbox's owner: the drain holds the state for as long as it runs.
  state_->bell = new Doorbell([weak = std::weak_ptr<State>(state_)] {
    if (const auto state = weak.lock()) state->drain();
  });
}

Mailbox::~Mailbox() { close(); }

void Mailbox::deliver() { state_->drain(); }

void Mailbox::close() {
  Doorbell* bell = nullptr;
  std::deque<Letter> dropped;
  {
    std::lock_guard lock(state_->mutex);
    bell = std::exchange(state_->bell, nullptr);
    dropped.swap(state_->waiting);
  }
  dropped.clear();
  delete bell;
}

}  // namespace quorvel
