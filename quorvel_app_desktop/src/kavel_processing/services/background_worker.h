#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A long-lived thread that runs jobs one at a time, in the order they were posted. A job gets the
// cancel flag of its run; jobs report back to the GUI thread themselves (queued calls).
class BackgroundWorker {
 public:
  using Job = std::function<void(const std::atomic<bool>& cancelled)>;

  BackgroundWorker();
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void post(Job job);
  // Asks the running job to stop; jobs waiting in the queue still run.
  void cancelCurrent();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};
