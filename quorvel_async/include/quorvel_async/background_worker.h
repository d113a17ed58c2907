#pragma once

#include "quorvel_async/mailbox.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QEventLoop;

namespace quorvel {

// A long-lived thread with an event loop of its own, which runs jobs one at a time, in the order they were
// posted (through a Mailbox of that thread). A job gets the cancel flag of its run; objects a job makes in
// the thread (a listener, a database connection) live there until a later job deletes them. What a job
// makes comes back to its caller through a HandBack (hand_back.h).
class BackgroundWorker {
 public:
  using Job = std::function<void(const std::atomic<bool>& cancelled)>;

  // Returns once the thread takes jobs. `name` names the thread (at most 15 characters are kept).
  explicit BackgroundWorker(std::string name = "worker");
  // The running job finishes; those waiting do not start. What the jobs left for deferred deletion goes
  // in the thread before it ends.
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  void post(Job job);
  // Runs `work` in the thread after what was posted before it; returns once it has run (at once when
  // called from the thread itself).
  void runBlocking(const std::function<void()>& work);
  // Asks the running job to stop; jobs waiting in the queue still run.
  void cancelCurrent();

 private:
  void run(const std::string& name);

  std::atomic<bool> running_{false};  // set once address_ and loop_ are
  Mailbox::Address address_;
  QEventLoop* loop_ = nullptr;  // lives in the thread
  std::atomic<bool> stopping_{false};
  std::atomic<bool> cancelled_{false};
  std::thread thread_;
};

}  // namespace quorvel
