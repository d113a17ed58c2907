#pragma once

#include <functional>

class QSocketNotifier;

namespace quorvel::local_cloud {

// Wakes one thread's event loop from any thread: the ringing thread writes to an eventfd that a socket
// notifier of the woken thread watches. Nothing of Qt's memory is written by the ringing thread (Qt's event
// queue hands over under locks ThreadSanitizer cannot see; the descriptor's write and read it sees), so
// what the two threads share goes under a std::mutex of the caller's, and only the wake-up passes here.
class Doorbell {
 public:
  // Made in the thread it wakes; `answer` runs there after one ring or more.
  explicit Doorbell(std::function<void()> answer);
  ~Doorbell();  // in that thread, once nobody rings any more
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  void ring();  // from any thread

 private:
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> answer_;
};

}  // namespace quorvel::local_cloud
