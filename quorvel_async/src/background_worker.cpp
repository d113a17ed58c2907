#include "quorvel_async/background_worker.h"

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace quorvel {

BackgroundWorker::BackgroundWorker(std::string name)
    : thread_([this, name = std::move(name)] { run(name); }) {}

BackgroundWorker::~BackgroundWorker() {
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  cancelled_.store(true);
  wake_.notify_all();
  thread_.join();
}

void BackgroundWorker::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void BackgroundWorker::cancelCurrent() { cancelled_.store(true); }

void BackgroundWorker::run(const std::string& name) {
#if defined(__GLIBC__)
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      cancelled_.store(false);
    }
    job(cancelled_);
  }
}

}  // namespace quorvel
