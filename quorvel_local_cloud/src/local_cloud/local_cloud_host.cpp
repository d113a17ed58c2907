#include "local_cloud/local_cloud_host.h"

#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/local_cloud_server.h"
#include "quorvel_async/background_worker.h"

#include <QAtomicInt>
#include <QRandomGenerator>
#include <QSslConfiguration>

#include <algorithm>
#include <atomic>
#include <exception>

namespace quorvel::local_cloud {

namespace {

QAtomicInt hostCounter;

QString pageKey() {
  QByteArray bytes(32, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A thread of its own with an event loop, for the back end or a page's listener. What the work makes there,
// the owner's work deletes there before the thread goes.
std::unique_ptr<BackgroundWorker> hostThread(const char* name) {
#if QT_CONFIG(ssl)
  // An HTTP server loads the TLS library when it is made. Loaded there first, the library keeps per-thread
  // error state in that thread, freed only once it is gone: loaded here, the state is the calling thread's.
  QSslConfiguration::defaultConfiguration();
#endif
  return std::make_unique<BackgroundWorker>(name);
}

}  // namespace

// An open page: its listener in a thread of its own, and the key that the back end knows it by.
struct LocalCloudHost::OpenPage {
  QString key;
  std::unique_ptr<BackgroundWorker> thread;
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
  thread_ = hostThread("local_cloud");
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
  // The host's end queues behind this, so it is answered before the thread goes.
  thread_->post([this, request = std::move(request), done = std::move(done)](const std::atomic<bool>&) {
    done(answer(backend_, request));
  });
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
  open->thread = hostThread("local_cloud_page");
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
