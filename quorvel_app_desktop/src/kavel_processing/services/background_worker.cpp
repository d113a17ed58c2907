/*
 * Runs posted jobs on one thread that sleeps until work or a stop arrives; the mutex guards the
 * queue and stop flag.
 */
#include "kavel_processing/services/background_worker.h"

BackgroundWorker::BackgroundWorker() : thread_([this] { run(); }) {}

BackgroundWorker::~BackgroundWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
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

void BackgroundWorker::run() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Reset under the lock that guards stopping_, so the destructor's later store(true) cannot
      // be overwritten; a cancel sent earlier does not reach this job.
      cancelled_.store(false);
    }
    job(cancelled_);
  }
}
