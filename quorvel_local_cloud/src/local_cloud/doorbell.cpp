/*
 * Turns writes to an eventfd into calls of one callback in the thread that made the object; the
 * counter says only that somebody rang, not what for.
 */
#include "local_cloud/doorbell.h"

#include <QSocketNotifier>

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quorvel::local_cloud {

Doorbell::Doorbell(std::function<void()> answer) : answer_(std::move(answer)) {
  fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd_ < 0) qFatal("no eventfd for a thread's wake-up");
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
  QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] {
    std::uint64_t rings = 0;
    // The read sets the counter back to zero. Done before the answer, so a ring during it wakes
    // the thread again.
    while (::read(fd_, &rings, sizeof(rings)) == sizeof(rings)) {
    }
    answer_();
  });
}

Doorbell::~Doorbell() {
  delete notifier_;
  ::close(fd_);
}

void Doorbell::ring() {
  const std::uint64_t one = 1;
  // Non-blocking: a counter that is full already rings.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof(one));
}

}  // namespace quorvel::local_cloud
