/*
 * Supplies images by address, trying memory, then a local file, then the disk cache, then a
 * download. Requests for an address that is being fetched queue up in one waiting list, which is
 * answered when the download ends. Images that decode stay in memory; failures are not remembered.
 */
#include "shared_ui/helpers/network_image_cache.h"

#include "platform/services/file_service.h"
#include "platform/services/http_service.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {

std::unique_ptr<NetworkImageCache> g_instance;

// A local file given as a file URL or as an absolute path.
QString localPath(const QString& address) {
  const QUrl url(address);
  if (url.isLocalFile()) return url.toLocalFile();
  // A Windows drive letter parses as a one-letter scheme ("C:/a.png" gives "c"), so schemes of up
  // to one character still count as paths.
  if (QDir::isAbsolutePath(address) && url.scheme().size() <= 1) return address;
  return {};
}

bool isDownloadable(const QString& address) {
  const QUrl url(address);
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

}  // namespace

NetworkImageCache::NetworkImageCache(HttpService* http, QString folder)
    : http_(http), folder_(std::move(folder)) {}

NetworkImageCache::~NetworkImageCache() { *alive_ = false; }

// Created on first use, and again if replaceInstance() has left it empty.
NetworkImageCache& NetworkImageCache::instance() {
  if (!g_instance) {
    g_instance = std::make_unique<NetworkImageCache>();
    // The images go while the application still exists.
    qAddPostRoutine([] { g_instance.reset(); });
  }
  return *g_instance;
}

std::unique_ptr<NetworkImageCache> NetworkImageCache::replaceInstance(
    std::unique_ptr<NetworkImageCache> cache) {
  auto previous = std::move(g_instance);
  g_instance = std::move(cache);
  return previous;
}

// Looked up per call, so constructing a cache does not touch the default service.
HttpService& NetworkImageCache::http() const { return http_ ? *http_ : HttpService::instance(); }

QString NetworkImageCache::folder() const {
  if (folder_.isEmpty()) folder_ = FileService::instance().rootFolder() + QStringLiteral("/cache/images");
  return folder_;
}

QString NetworkImageCache::fileName(const QString& address) {
  return QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex()) +
         QStringLiteral(".img");
}

QPixmap NetworkImageCache::cached(const QString& address) const {
  const auto it = memory_.find(address);
  return it == memory_.end() ? QPixmap() : it->second;
}

// Every branch before the download calls done before load() returns and does not look at the
// receiver.
void NetworkImageCache::load(const QString& address, QObject* receiver, Done done) {
  if (!done) return;
  if (const auto it = memory_.find(address); it != memory_.end()) {
    done(it->second);
    return;
  }
  if (const QString path = localPath(address); !path.isEmpty()) {
    QPixmap image(path);
    if (!image.isNull()) memory_[address] = image;
    done(image);
    return;
  }
  if (!isDownloadable(address)) {
    done(QPixmap());
    return;
  }
  const QString stored = folder() + QLatin1Char('/') + fileName(address);
  // A stored file that does not decode falls through to a new download.
  if (QFileInfo(stored).isFile()) {
    QPixmap image(stored);
    if (!image.isNull()) {
      memory_[address] = image;
      done(image);
      return;
    }
  }
  // The waiter is queued before the download starts, and the list is not touched afterwards,
  // because deliver() may already have removed it. Only the first waiter starts a download.
  auto& waiters = waiting_[address];
  waiters.push_back({receiver, std::move(done)});
  if (waiters.size() == 1) download(address);
}

// The address is taken by value because the coroutine can outlive the caller's string.
QCoro::Task<void> NetworkImageCache::download(QString address) {
  std::weak_ptr<bool> alive = alive_;
  const QString dir = folder();
  // The HTTP service writes only inside the application folder; elsewhere it refuses the download.
  if (!QFileInfo(dir).isDir()) QDir().mkpath(dir);
  auto call = http().downloadFile(QUrl(address), dir, fileName(address));
  const ResponseStatusModel result = co_await std::move(call);
  // The weak pointer expires with the cache, so no member is used after the cache is gone.
  if (alive.expired()) co_return;
  QPixmap image;
  if (!result.isFailed()) image.load(dir + QLatin1Char('/') + fileName(address));
  // A file that is no image is not kept, so a later request tries again.
  if (image.isNull())
    QFile::remove(dir + QLatin1Char('/') + fileName(address));
  else
    memory_[address] = image;
  deliver(address, image);
}

void NetworkImageCache::deliver(const QString& address, const QPixmap& image) {
  // Taking the list out first lets a callback call load() for the same address without changing
  // the list being walked.
  auto node = waiting_.extract(address);
  if (node.empty()) return;
  for (Waiter& w : node.mapped())
    if (w.receiver) w.done(image);
}
