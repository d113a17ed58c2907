#include "quorvel_async/background_worker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>

#include <condition_variable>
#include <mutex>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace quorvel {

BackgroundWorker::BackgroundWorker(std::string name)
    : thread_([this, name = std::move(name)] { run(name); }) {
  running_.wait(false, std::memory_order_acquire);
}

BackgroundWorker::~BackgroundWorker() {
  stopping_.store(true);
  cancelled_.store(true);
  // After every job posted so far; those that have not started see stopping_ and are skipped.
  address_.post([this] { loop_->quit(); });
  // Without an application Qt delivers no socket event, so the doorbell goes unheard (a worker that
  // outlives it, at a program's exit): the loop is then ended from here, as QThread ends its own.
  if (!QCoreApplication::instance()) loop_->exit();
  thread_.join();
}

void BackgroundWorker::run(const std::string& name) {
#if defined(__GLIBC__)
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
  QEventLoop loop;
  Mailbox box;
  loop_ = &loop;
  address_ = box.address();
  running_.store(true, std::memory_order_release);
  running_.notify_all();
  loop.exec();
  box.close();  // what was posted after the end goes unrun, here
  // What the jobs left for deletion goes while the thread's objects can still be reached.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BackgroundWorker::post(Job job) {
  address_.post([this, job = std::move(job)] {
    if (stopping_.load()) return;
    cancelled_.store(false);
    job(cancelled_);
  });
}

void BackgroundWorker::runBlocking(const std::function<void()>& work) {
  if (std::this_thread::get_id() == thread_.get_id()) return work();
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  const bool posted = address_.post([&] {
    work();
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_all();
  });
  if (!posted) return;  // the thread has ended: nothing runs there any more
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

void BackgroundWorker::cancelCurrent() { cancelled_.store(true); }

}  // namespace quorvel
