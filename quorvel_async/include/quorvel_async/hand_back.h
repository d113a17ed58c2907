#pragma once

#include "quorvel_async/background_worker.h"
#include "quorvel_async/mailbox.h"
#include "quorvel_async/pending.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// Runs jobs on workers and resumes their callers in the caller's thread with what each made, or throws
// there what it threw. What goes over is a value (the job and what it makes); it comes back through the
// mailbox, and what it made is freed in the caller's thread.
class HandBack {
 public:
  HandBack() = default;  // in the thread whose callers it resumes
  ~HandBack() { abortAll(); }
  HandBack(const HandBack&) = delete;
  HandBack& operator=(const HandBack&) = delete;

  // nullopt when abortAll() came first (what the job makes then goes where the job ends). `work` must not
  // touch anything of the caller's thread.
  template <typename T>
  QCoro::Task<std::optional<T>> run(BackgroundWorker& worker,
                                    std::function<T(const std::atomic<bool>& cancelled)> work) {
    struct Outcome {
      std::optional<T> made;
      std::exception_ptr error;
    };
    auto outcome = std::make_shared<Outcome>();
    const auto pending = std::make_shared<Pending<bool>>();
    const OpenCall<Pending<bool>> call(open_, pending);
    worker.post([outcome, work = std::move(work), address = mailbox_.address(),
                 weak = std::weak_ptr<Pending<bool>>(pending)](const std::atomic<bool>& cancelled) mutable {
      auto held = std::move(outcome);
      try {
        held->made = work(cancelled);
      } catch (...) {
        held->error = std::current_exception();
      }
      work = nullptr;
      // The letter takes the worker's hold: what was made, a failure too, is freed in the caller's thread,
      // after the mailbox's lock (an exception's count is no atomic ThreadSanitizer sees).
      address.post([held = std::move(held), weak = std::move(weak)] {
        if (const auto p = weak.lock()) p->finish(true);
      });
    });
    const bool ran = co_await *pending;
    if (!ran) co_return std::nullopt;
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return std::move(outcome->made);
  }

  template <typename T>
  QCoro::Task<std::optional<T>> run(BackgroundWorker& worker, std::function<T()> work) {
    std::function<T(const std::atomic<bool>&)> job = [work = std::move(work)](const std::atomic<bool>&) {
      return work();
    };
    co_return co_await run<T>(worker, std::move(job));
  }

  // Resumes every waiting caller now with nullopt.
  void abortAll() {
    finishOpen(open_, false, [](const Pending<bool>&) { return true; });
  }
  int open() const { return int(open_.size()); }

 private:
  Mailbox mailbox_;
  std::vector<std::shared_ptr<Pending<bool>>> open_;
};

}  // namespace quorvel
