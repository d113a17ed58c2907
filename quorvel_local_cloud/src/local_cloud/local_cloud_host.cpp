#include "local_cloud/local_cloud_host.h"

#include "local_cloud/local_cloud_backend.h"
#include "local_cloud/local_cloud_server.h"

#include <QAtomicInt>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QThread>

#include <algorithm>
#include <exception>

namespace quorvel::local_cloud {

namespace {

QAtomicInt hostCounter;

QString pageKey() {
  QByteArray bytes(32, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

LocalCloudHost::LocalCloudHost(LocalCloudConfig config)
    : config_(std::move(config)),
      // ".invalid" is never resolved: a client without the in-process route reaches nothing.
      baseUrl_(QStringLiteral("http://local-cloud-%1.invalid").arg(hostCounter.fetchAndAddRelaxed(1) + 1)) {}

HostThread::HostThread(const QString& name) {
#if QT_CONFIG(ssl)
  // An HTTP server loads the TLS library when it is made. Loaded there first, the library keeps per-thread
  // error state in this thread, freed only when the thread is gone; a QThread's wait() returns before then,
  // so at exit the library's own clean-up can run first and leave it unfreed. Loaded here, the state is the
  // calling thread's.
  QSslConfiguration::defaultConfiguration();
#endif
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(name);
  anchor_ = new QObject;
  anchor_->moveToThread(thread_.get());
  thread_->start();
}

HostThread::~HostThread() {
  thread_->quit();
  thread_->wait();
  delete anchor_;
}

void HostThread::runBlocking(const std::function<void()>& work) const {
  QMetaObject::invokeMethod(anchor_, work, Qt::BlockingQueuedConnection);
}

LocalCloudHost::~LocalCloudHost() {
  alive_.reset();
  if (!thread_) return;
  // Queued after every call handed over so far, so those are answered (their replies go to contexts that
  // may still take them) before the back end goes.
  thread_->runBlocking([this] {
    for (PageListener* page : pages_) delete page;
    pages_.clear();
    delete backend_;
    backend_ = nullptr;
  });
  thread_.reset();
}

bool LocalCloudHost::start() {
  if (thread_) return backend_ != nullptr;
  thread_ = std::make_unique<HostThread>(QStringLiteral("local_cloud"));
  // The back end is made inside the thread, so its SQLite connection belongs to it.
  thread_->runBlocking([this] {
    auto* backend = new LocalCloudBackend(config_);
    if (!backend->isOpen()) {
      error_ = backend->errorString();
      delete backend;
      return;
    }
    backend->setBaseUrl(baseUrl_);
    backend_ = backend;
  });
  return backend_ != nullptr;
}

void LocalCloudHost::call(HttpRequest request, std::function<void(HttpReply)> done) {
  request.fromProgram = true;
  request.pageKey.clear();
  request.pageOrigin.clear();
  if (!backend_) {
    done(reply::databaseError(503, QStringLiteral("UNAVAILABLE"),
                              QStringLiteral("The back end is not running")));
    return;
  }
  QMetaObject::invokeMethod(
      thread_->anchor(),
      [this, request = std::move(request), done = std::move(done)] {
        HttpReply out;
        try {
          out = backend_ ? backend_->handle(request)
                         : reply::databaseError(503, QStringLiteral("UNAVAILABLE"),
                                                QStringLiteral("The back end has stopped"));
        } catch (const std::exception&) {
          // Nothing one request sends may stop the back end that the whole program uses.
          out = reply::databaseError(500, QStringLiteral("INTERNAL"), QStringLiteral("Internal error"));
        }
        done(std::move(out));
      },
      Qt::QueuedConnection);
}

std::unique_ptr<LocalCloudHost::PageDoor> LocalCloudHost::openPage(Page page) {
  if (!backend_) return nullptr;
  const QString key = pageKey();
  const QStringList paths =
      page == Page::google ? QStringList{QStringLiteral("/o/oauth2/auth")}
                           : QStringList{QStringLiteral("/apple/sign-in"), QStringLiteral("/apple/auth")};
  PageListener* listener = nullptr;
  quint16 port = 0;
  thread_->runBlocking([&] {
    if (!backend_) return;
    auto* made = new PageListener(*backend_, paths, key);
    port = made->listen();
    if (port == 0) {
      delete made;
      return;
    }
    backend_->openPage(key);
    pages_.push_back(made);
    listener = made;
  });
  if (!listener) return nullptr;
  std::unique_ptr<PageDoor> door(new PageDoor);
  door->host_ = this;
  door->hostAlive_ = alive_;
  door->listener_ = listener;
  door->key_ = key;
  door->address_ =
      QUrl(QStringLiteral("http://127.0.0.1:%1%2?page_key=%3").arg(port).arg(paths.front(), key));
  return door;
}

void LocalCloudHost::closePage(PageListener* listener, const QString& key) {
  thread_->runBlocking([&] {
    const auto it = std::find(pages_.begin(), pages_.end(), listener);
    if (it == pages_.end()) return;
    pages_.erase(it);
    delete listener;
    if (backend_) backend_->closePage(key);
  });
}

LocalCloudHost::PageDoor::~PageDoor() {
  if (!hostAlive_.expired() && host_) host_->closePage(listener_, key_);
}

bool LocalCloudHost::seedDocument(const QString& collection, const QString& id, const Json& fields) {
  if (!backend_) return false;
  bool ok = false;
  thread_->runBlocking([&] { ok = backend_ && backend_->seedDocument(collection, id, fields); });
  return ok;
}

}  // namespace quorvel::local_cloud
