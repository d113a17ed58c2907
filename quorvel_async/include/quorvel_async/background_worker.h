#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel {

// A long-lived thread that runs jobs one at a time, in the order they were posted. A job gets the
// cancel flag of its run. What a job makes comes back through a HandBack (hand_back.h).
class BackgroundWorker {
 public:
  using Job = std::function<void(const std::atomic<bool>& cancelled)>;

  // `name` names the thread (at most 15 characters are kept).
  explicit BackgroundWorker(std::string name = "worker");
  ~BackgroundWorker();  // the running job finishes; those waiting do not start
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void post(Job job);
  // Asks the running job to stop; jobs waiting in the queue still run.
  void cancelCurrent();

 private:
  void run(const std::string& name);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace quorvel
