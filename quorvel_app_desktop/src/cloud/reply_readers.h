#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BackgroundWorker;

namespace quorvel::cloud {

// Reads replies on a thread of its own (the body's JSON, the documents in it), so that a reply at the
// client's cap costs the interface thread the hand-over only. What goes over is a value (the work and what
// it makes) and it comes back under a std::mutex that ThreadSanitizer sees.
class ReplyReaders {
 public:
  ReplyReaders();  // in the thread whose callers it resumes
  ~ReplyReaders();
  ReplyReaders(const ReplyReaders&) = delete;
  ReplyReaders& operator=(const ReplyReaders&) = delete;

  // Runs `work` on the readers' thread and resumes the caller in its own thread with what it made, or
  // throws there what it threw; nullopt when abortAll() came first. `work` must not touch anything of the
  // caller's thread, and what it holds goes on the readers' thread.
  template <typename T>
  QCoro::Task<std::optional<T>> run(std::function<T()> work) {
    struct Outcome {
      std::optional<T> made;
      std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    std::function<void()> job = [outcome, work = std::move(work)]() mutable {
      try {
        outcome->made = work();
      } catch (...) {
        outcome->error = std::current_exception();
      }
      work = nullptr;
    };
    const bool ran = co_await runJob(std::move(job));
    if (!ran) co_return std::nullopt;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(outcome->made);
  }

  // Resumes every waiting caller now with nullopt; what their work makes is dropped.
  void abortAll();
  int open() const { return int(open_.size()); }

  struct Pending;
  struct Inbox;

 private:
  QCoro::Task<bool> runJob(std::function<void()> job);

  std::vector<std::shared_ptr<Pending>> open_;
  std::shared_ptr<Inbox> inbox_;
  std::unique_ptr<BackgroundWorker> worker_;  // last: joined first
};

}  // namespace quorvel::cloud
