#include "local_cloud/local_cloud_host.h"

#include "local_cloud/doorbell.h"
#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/local_cloud_server.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QRandomGenerator>
#include <QSslConfiguration>

#include <algorithm>
#include <exception>

#if defined(__GLIBC__)
#include <pthread.h>
#endif

namespace quorvel::local_cloud {

namespace {

QAtomicInt hostCounter;

QString pageKey() {
  QByteArray bytes(32, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

HostThread::HostThread(const QString& name) {
#if QT_CONFIG(ssl)
  // An HTTP server loads the TLS library when it is made. Loaded there first, the library keeps per-thread
  // error state in that thread, freed only once it is gone: loaded here, the state is the calling thread's.
  QSslConfiguration::defaultConfiguration();
#endif
  std::unique_lock lock(mutex_);
  thread_ = std::thread([this, name = name.toStdString()] { run(name); });
  started_.wait(lock, [this] { return running_; });
}

HostThread::~HostThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;  // the loop ends once what is queued has run
  }
  post([] {});  // wakes it
  thread_.join();
}

void HostThread::run(const std::string& name) {
#if defined(__GLIBC__)
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
#else
  (void)name;
#endif
  QEventLoop loop;
  Doorbell waker([this] { drain(); });
  {
    std::lock_guard lock(mutex_);
    waker_ = &waker;
    loop_ = &loop;
    running_ = true;
  }
  started_.notify_all();
  loop.exec();
  {
    std::lock_guard lock(mutex_);
    waker_ = nullptr;
    loop_ = nullptr;
  }
  // What the work left for deletion goes while the thread's objects can still be reached.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void HostThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
  if (waker_ && !wakePosted_) {
    wakePosted_ = true;
    waker_->ring();
  }
}

void HostThread::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      wakePosted_ = false;
      if (queue_.empty()) {
        // Asked to stop, and nothing is left to run.
        if (!stopping_) return;
        loop_->quit();
        return;
      }
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

void HostThread::runBlocking(const std::function<void()>& work) {
  if (std::this_thread::get_id() == thread_.get_id()) return work();
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  post([&] {
    work();
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_all();
  });
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

// An open page: its listener in a thread of its own, and the key that the back end knows it by.
struct LocalCloudHost::OpenPage {
  QString key;
  std::unique_ptr<HostThread> thread;
  PageListener* listener = nullptr;  // lives in thread
  bool closed = false;

  // Ends the listener in its thread, then the thread: nothing more of the page reaches the back end.
  void stop() {
    if (closed) return;
    closed = true;
    thread->runBlocking([this] {
      delete listener;
      listener = nullptr;
    });
    thread.reset();
  }
};

LocalCloudHost::LocalCloudHost(LocalCloudConfig config)
    : config_(std::move(config)),
      // ".invalid" is never resolved: a client without the in-process route reaches nothing.
      baseUrl_(QStringLiteral("http://local-cloud-%1.invalid").arg(hostCounter.fetchAndAddRelaxed(1) + 1)) {}

LocalCloudHost::~LocalCloudHost() {
  alive_.reset();
  if (!thread_) return;
  // The pages first: a page's thread may be waiting for the back end.
  for (const auto& page : pages_) page->stop();
  pages_.clear();
  // Queued after every call handed over so far, so those are answered (their replies go to contexts that
  // may still take them) before the back end goes.
  thread_->runBlocking([this] {
    delete backend_;
    backend_ = nullptr;
  });
  thread_.reset();
}

bool LocalCloudHost::start() {
  if (thread_) return backend_ != nullptr;
  thread_ = std::make_unique<HostThread>(QStringLiteral("local_cloud"));
  // The back end is made inside the thread, so its SQLite connection belongs to it.
  LocalCloudBackend* made = nullptr;
  thread_->runBlocking([this, &made] {
    auto* backend = new LocalCloudBackend(config_);
    if (!backend->isOpen()) {
      error_ = backend->errorString();
      delete backend;
      return;
    }
    backend->setBaseUrl(baseUrl_);
    made = backend;
  });
  backend_ = made;
  return backend_ != nullptr;
}

namespace {

HttpReply answer(LocalCloudBackend* backend, const HttpRequest& request) {
  if (!backend) {
    return reply::databaseError(503, QStringLiteral("UNAVAILABLE"),
                                QStringLiteral("The back end has stopped"));
  }
  try {
    return backend->handle(request);
  } catch (const std::exception&) {
    // Nothing one request sends may stop the back end that the whole program uses.
    return reply::databaseError(500, QStringLiteral("INTERNAL"), QStringLiteral("Internal error"));
  }
}

}  // namespace

void LocalCloudHost::call(HttpRequest request, std::function<void(HttpReply)> done) {
  request.fromProgram = true;
  request.pageKey.clear();
  request.pageOrigin.clear();
  if (!backend_) {
    done(reply::databaseError(503, QStringLiteral("UNAVAILABLE"),
                              QStringLiteral("The back end is not running")));
    return;
  }
  thread_->post(
      [this, request = std::move(request), done = std::move(done)] { done(answer(backend_, request)); });
}

HttpReply LocalCloudHost::pageCall(const HttpRequest& request) {
  HttpReply out;
  thread_->runBlocking([&] { out = answer(backend_, request); });
  return out;
}

std::unique_ptr<LocalCloudHost::PageDoor> LocalCloudHost::openPage(Page page) {
  if (!backend_) return nullptr;
  auto open = std::make_shared<OpenPage>();
  open->key = pageKey();
  const QStringList paths =
      page == Page::google ? QStringList{QStringLiteral("/o/oauth2/auth")}
                           : QStringList{QStringLiteral("/apple/sign-in"), QStringLiteral("/apple/auth")};
  open->thread = std::make_unique<HostThread>(QStringLiteral("local_cloud_page"));
  quint16 port = 0;
  // The page's requests are the page's own: the listener sets its key and origin on each.
  PageListener::Handler handler = [this](const HttpRequest& request) { return pageCall(request); };
  open->thread->runBlocking([&] {
    auto* made = new PageListener(config_, std::move(handler), paths, open->key);
    port = made->listen();
    if (port == 0) {
      delete made;
      return;
    }
    open->listener = made;
  });
  if (!open->listener) {
    open->closed = true;
    return nullptr;
  }
  thread_->runBlocking([&] {
    if (backend_) backend_->openPage(open->key);
  });
  pages_.push_back(open);
  std::unique_ptr<PageDoor> door(new PageDoor);
  door->host_ = this;
  door->hostAlive_ = alive_;
  door->page_ = open;
  door->address_ =
      QUrl(QStringLiteral("http://127.0.0.1:%1%2?page_key=%3").arg(port).arg(paths.front(), open->key));
  return door;
}

void LocalCloudHost::closePage(const std::shared_ptr<OpenPage>& page) {
  const auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  pages_.erase(it);
  page->stop();
  const QString key = page->key;
  thread_->runBlocking([&] {
    if (backend_) backend_->closePage(key);
  });
}

LocalCloudHost::PageDoor::~PageDoor() {
  if (!hostAlive_.expired() && host_) host_->closePage(page_);
}

bool LocalCloudHost::seedDocument(const QString& collection, const QString& id, const Json& fields) {
  if (!backend_) return false;
  bool ok = false;
  thread_->runBlocking([&] { ok = backend_ && backend_->seedDocument(collection, id, fields); });
  return ok;
}

}  // namespace quorvel::local_cloud
