#include "cloud/reply_readers.h"

#include "quorvel_async/pending.h"
#include "quorvel_async/background_worker.h"
#include "local_cloud/doorbell.h"

#include <algorithm>
#include <coroutine>
#include <mutex>

namespace quorvel::cloud {

// One job: ended once, when it came back or was aborted.
struct ReplyReaders::Pending {
  bool ended = false;
  bool ran = false;
  std::coroutine_handle<> waiter;

  void finish(bool done) {
    if (ended) return;
    ended = true;
    ran = done;
    if (waiter) std::exchange(waiter, {}).resume();
  }
};

// Where the readers hand finished jobs in: a list under a std::mutex, and a doorbell of the
// caller's thread, cleared under the lock before it goes, so nothing rings one that has gone.
struct ReplyReaders::Inbox {
  std::mutex mutex;
  quorvel::local_cloud::Doorbell* bell = nullptr;
  std::vector<std::weak_ptr<Pending>> done;
  bool rung = false;

  // In the caller's thread.
  void drain() {
    std::vector<std::weak_ptr<Pending>> taken;
    {
      std::lock_guard lock(mutex);
      rung = false;
      taken.swap(done);
    }
    for (const auto& d : taken) {
      if (const auto p = d.lock()) p->finish(true);
    }
  }

  // In a reader's thread, once the job's work is done.
  void deliver(std::weak_ptr<Pending> pending) {
    std::lock_guard lock(mutex);
    if (!bell) return;
    done.push_back(std::move(pending));
    if (rung) return;
    rung = true;
    bell->ring();
  }
};

ReplyReaders::ReplyReaders()
    : inbox_(std::make_shared<Inbox>()),
      workers_{std::make_unique<quorvel::BackgroundWorker>(), std::make_unique<quorvel::BackgroundWorker>()} {
  inbox_->bell = new quorvel::local_cloud::Doorbell([inbox = inbox_.get()] { inbox->drain(); });
}

ReplyReaders::~ReplyReaders() {
  abortAll();
  for (auto& worker : workers_) worker.reset();  // the jobs running finish; those waiting do not start
  quorvel::local_cloud::Doorbell* bell = nullptr;
  {
    std::lock_guard lock(inbox_->mutex);
    bell = std::exchange(inbox_->bell, nullptr);
    inbox_->done.clear();
  }
  delete bell;
}

QCoro::Task<bool> ReplyReaders::runJob(std::function<void()> job, Lane lane) {
  const auto pending = std::make_shared<Pending>();
  const quorvel::OpenCall<Pending> call(open_, pending);
  workers_[lane == Lane::large ? 1 : 0]->post([inbox = inbox_, weak = std::weak_ptr<Pending>(pending),
                                               job = std::move(job)](const std::atomic<bool>&) {
    job();
    inbox->deliver(weak);
  });
  struct Awaiter {
    Pending& pending;
    bool await_ready() const noexcept { return pending.ended; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { pending.waiter = waiter; }
    bool await_resume() const noexcept { return pending.ran; }
  };
  Awaiter back{*pending};
  co_return co_await back;
}

void ReplyReaders::abortAll() {
  // A caller resumed here may start or end others: each is looked at again before it is ended.
  const std::vector<std::shared_ptr<Pending>> open = open_;
  for (const auto& pending : open) pending->finish(false);
}

}  // namespace quorvel::cloud
