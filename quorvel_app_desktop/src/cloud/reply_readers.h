#pragma once

#include "quorvel_async/background_worker.h"
#include "quorvel_async/hand_back.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel::cloud {

// Reads replies off the caller's thread (the body's JSON, the documents in it), so that a reply at the
// client's cap costs the interface thread the hand-over only: a job on a reader, handed back through the
// one hand-back (quorvel::HandBack).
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
  // caller's thread. What it made is freed in the caller's thread (after an abort, where the job ends).
  template <typename T>
  QCoro::Task<std::optional<T>> run(std::function<T()> work, Lane lane = Lane::small) {
    quorvel::BackgroundWorker& reader = *workers_[lane == Lane::large ? 1 : 0];
    co_return co_await back_.run<T>(reader, std::move(work));
  }

  // Resumes every waiting caller now with nullopt; what their work makes is dropped.
  void abortAll() { back_.abortAll(); }
  int open() const { return back_.open(); }

 private:
  quorvel::HandBack back_;
  std::array<std::unique_ptr<quorvel::BackgroundWorker>, 2> workers_;  // by lane
};

}  // namespace quorvel::cloud
