#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class HttpService;

// Images named by an address, kept in memory for the process and on disk in a cache folder inside
// the application folder. http(s) images are downloaded once through the platform HTTP service (so
// they obey its rules: 2xx, full length, the token only to our own hosts); local files are read as
// they are. Every other scheme gives no image.
class NetworkImageCache {
 public:
  using Done = std::function<void(const QPixmap&)>;

  // Without arguments: HttpService::instance() and <application folder>/cache/images.
  explicit NetworkImageCache(HttpService* http = nullptr, QString folder = {});
  ~NetworkImageCache();
  NetworkImageCache(const NetworkImageCache&) = delete;
  NetworkImageCache& operator=(const NetworkImageCache&) = delete;

  static NetworkImageCache& instance();
  static std::unique_ptr<NetworkImageCache> replaceInstance(std::unique_ptr<NetworkImageCache> cache);

  // Calls `done` with the image, or with a null pixmap when there is none. An image in memory or a
  // local file comes at once; a download comes later, and only while `receiver` lives. Requests for an
  // address being downloaded wait for that one download.
  void load(const QString& address, QObject* receiver, Done done);

  // The image held in memory for the address (null when none).
  QPixmap cached(const QString& address) const;
  QString folder() const;
  // The file name of an address in the cache folder: a hash, never a path from outside.
  static QString fileName(const QString& address);

 private:
  struct Waiter {
    QPointer<QObject> receiver;
    Done done;
  };
  QCoro::Task<void> download(QString address);
  void deliver(const QString& address, const QPixmap& image);
  HttpService& http() const;

  HttpService* http_;
  mutable QString folder_;
  std::map<QString, QPixmap> memory_;
  std::map<QString, std::vector<Waiter>> waiting_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
