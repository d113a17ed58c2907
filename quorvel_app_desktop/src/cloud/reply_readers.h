#pragma once

#include <qcoro/qcorotask.h>

#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {
class BackgroundWorker;
}  // namespace quorvel

namespace quorvel::cloud {

// Reads replies off the caller's thread (the body's JSON, the documents in it), so that a reply at the
// client's cap costs the interface thread the hand-over only. What goes over is a value (the work and what
// it makes) and it comes back under a std::mutex that ThreadSanitizer sees.
//
// Two readers, one per lane: small replies (a sign-in, a token, one record) never queue behind a large
// one, whose reading may take seconds; large ones are read one at a time, so no more than one tree at the
// cap is held at once.
class ReplyReaders {
 public:
  enum class Lane { small, large };
  // Replies larger than this are read on the large lane: the work of a reply is linear in its bytes, so a
  // small one is read in milliseconds.
  static constexpr std::ptrdiff_t kSmallReplyBytes = 1 << 20;
  static Lane laneFor(std::ptrdiff_t replyBytes) {
    return replyBytes > kSmallReplyBytes ? Lane::large : Lane::small;
  }

  ReplyReaders();  // in the thread whose callers it resumes
  ~ReplyReaders();
  ReplyReaders(const ReplyReaders&) = delete;
  ReplyReaders& operator=(const ReplyReaders&) = delete;

  // Runs `work` on the lane's reader and resumes the caller in its own thread with what it made, or
  // throws there what it threw; nullopt when abortAll() came first. `work` must not touch anything of the
  // caller's thread, and what it holds goes on the readers' thread.
  template <typename T>
  QCoro::Task<std::optional<T>> run(std::function<T()> work, Lane lane = Lane::small) {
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
      // The caller's hold is then the last, whatever comes first: what was made, a failure too, is taken
      // and freed in the caller's thread, after the hand-over's lock (an exception's count is no atomic
      // ThreadSanitizer sees).
      outcome.reset();
    };
    const bool ran = co_await runJob(std::move(job), lane);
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
  QCoro::Task<bool> runJob(std::function<void()> job, Lane lane);

  std::vector<std::shared_ptr<Pending>> open_;
  std::shared_ptr<Inbox> inbox_;
  std::array<std::unique_ptr<quorvel::BackgroundWorker>, 2> workers_;  // by lane; last: joined first
};

}  // namespace quorvel::cloud
