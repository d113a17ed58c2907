/*
 * Tests an image cache, and the widget that shows its pictures, against HTTP servers on the
 * loopback address. The fixture puts a file service into a temporary folder, an HTTP service on
 * top of it, and builds caches that share one image folder. Downloads are answered through the
 * event loop, so a test starts a load and then waits with qWaitFor until the callback has run.
 * Callbacks that run inside load, request counts and stored files show where a picture came from.
 */
#include "shared_ui/helpers/network_image_cache.h"
#include "platform/services/file_service.h"
#include "platform/services/http_service.h"
#include "shared_ui/components/display/network_image.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <map>

#include "../platform/endless_http_server.h"

namespace {

// PNG keeps colours exactly, so tests can compare a pixel of the loaded picture with the fill
// colour.
QByteArray pngBytes(QColor color, QSize size = {8, 6}) {
  QImage img(size, QImage::Format_ARGB32);
  img.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes;
}

// A loopback HTTP server answering each path with a canned status and body; it counts requests.
class ImageServer {
 public:
  ImageServer() {
    // Port 0 lets the system pick a free port, which url reads back; a fixed port could clash with
    // another test run.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* socket = server_.nextPendingConnection())
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
    });
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  // A second call for the same path replaces the reply, which lets a test turn a failure into a
  // success.
  void set(const QString& path, int status, QByteArray body) { replies_[path] = {status, std::move(body)}; }
  // The lookup comes first because at throws for a path that was never requested.
  int requests(const QString& path) const { return counts_.count(path) ? counts_.at(path) : 0; }

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // A request may arrive in pieces. Its bytes gather per socket until the blank line that ends
    // the headers.
    if (!buffer.contains("\r\n\r\n")) return;
    // In "GET /a.png HTTP/1.1" the field at index 1 is the path.
    const QString path = QString::fromLatin1(buffer.split(' ').value(1));
    ++counts_[path];
    const auto it = replies_.find(path);
    const auto [status, body] = it == replies_.end() ? std::pair<int, QByteArray>{404, "none"} : it->second;
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the bytes already written have gone out.
    socket->disconnectFromHost();
    // This ends the life of the string that buffer refers to, so it has to stay the last step.
    buffers_.erase(socket);
  }
  QTcpServer server_;
  std::map<QString, std::pair<int, QByteArray>> replies_;
  std::map<QString, int> counts_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

class NetworkImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = std::make_unique<FileService>(dir_.filePath("docs"));
    files_->initFolders();
    http_ = std::make_unique<HttpService>(files_.get());
    folder_ = files_->rootFolder() + "/cache/images";
  }
  // Each call builds a separate cache over the same folder, so a test can tell what is stored on
  // disk from what one cache remembers.
  std::unique_ptr<NetworkImageCache> cache() {
    return std::make_unique<NetworkImageCache>(http_.get(), folder_);
  }

  // Members are destroyed in reverse order: the HTTP service goes before the file service it was
  // built on, and the temporary folder goes after both.
  QTemporaryDir dir_;
  std::unique_ptr<FileService> files_;
  std::unique_ptr<HttpService> http_;
  QString folder_;
  ImageServer server_;
};

}  // namespace

TEST_F(NetworkImageCacheTest, OneDownloadServesEveryWaiterAndLaterCachesFromDisk) {
  server_.set("/a.png", 200, pngBytes(Qt::red));
  auto images = cache();
  QObject a;
  QObject b;
  std::vector<QPixmap> got;
  images->load(server_.url("/a.png"), &a, [&](const QPixmap& p) { got.push_back(p); });
  // The event loop has not run since the first load, so this request meets a download still under
  // way and has to join it.
  images->load(server_.url("/a.png"), &b, [&](const QPixmap& p) { got.push_back(p); });
  EXPECT_TRUE(got.empty());  // a download answers later
  ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 2; }, 5000));
  EXPECT_EQ(server_.requests("/a.png"), 1);
  for (const QPixmap& p : got) {
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.toImage().pixelColor(0, 0), QColor(Qt::red));
  }
  EXPECT_TRUE(QFileInfo(folder_ + "/" + NetworkImageCache::fileName(server_.url("/a.png"))).isFile());

  // From memory at once.
  bool now = false;
  // The flag is checked without a wait in between, so the callback must run inside load.
  images->load(server_.url("/a.png"), &a, [&](const QPixmap& p) { now = !p.isNull(); });
  EXPECT_TRUE(now);
  // A new process reads the stored file and asks the server nothing.
  auto again = cache();
  bool fromDisk = false;
  again->load(server_.url("/a.png"), &a, [&](const QPixmap& p) { fromDisk = !p.isNull(); });
  EXPECT_TRUE(fromDisk);
  EXPECT_EQ(server_.requests("/a.png"), 1);
}

TEST_F(NetworkImageCacheTest, FailuresGiveNoImageKeepNoFileAndAreTriedAgain) {
  server_.set("/missing.png", 404, "gone");
  // The status says success but the body cannot be decoded, so the failure shows only when the
  // picture is read.
  server_.set("/text.png", 200, "this is no image");
  auto images = cache();
  QObject r;
  for (const QString path : {"/missing.png", "/text.png"}) {
    // Three states are needed: no answer yet, a null picture, or a real one.
    std::optional<bool> result;
    images->load(server_.url(path), &r, [&](const QPixmap& p) { result = p.isNull(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000)) << path.toStdString();
    EXPECT_TRUE(*result) << path.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder_ + "/" + NetworkImageCache::fileName(server_.url(path))));
  }
  server_.set("/missing.png", 200, pngBytes(Qt::blue));
  bool loaded = false;
  images->load(server_.url("/missing.png"), &r, [&](const QPixmap& p) { loaded = !p.isNull(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  // One request for the 404 and one for the retry; a remembered failure would have left the count
  // at 1.
  EXPECT_EQ(server_.requests("/missing.png"), 2);
}

TEST_F(NetworkImageCacheTest, AnEndlessPictureStopsAtTheCapAndGivesNoImage) {
  HttpService::DownloadLimits limits;
  // 16 << 20 is 16 MiB. The server is given 16 times that, 256 MiB, while the checks below allow
  // 64 MiB, so a download that ran to its end would fail them clearly.
  limits.maxBytes = 16 << 20;
  http_->setDownloadLimits(limits);
  // The body opens with a complete PNG, so a decoder handed the cut-off bytes might still find a
  // picture. The cache has to answer with none all the same.
  platform_test::EndlessHttpServer server("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + pngBytes(Qt::red),
                                          QByteArray(64 * 1024, 'x'), 16 * limits.maxBytes);
  auto images = cache();
  QObject r;
  // Created before the load, so that the growth it reports covers the download.
  const platform_test::PeakMemory peak;
  std::optional<bool> none;
  const QString address = server.url("/banner.png").toString();
  images->load(address, &r, [&](const QPixmap& p) { none = p.isNull(); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return none.has_value(); }, 60000));
  EXPECT_TRUE(*none);
  EXPECT_FALSE(QFileInfo::exists(folder_ + "/" + NetworkImageCache::fileName(address)));
  EXPECT_LT(server.sent, 4 * limits.maxBytes) << server.sent / (1 << 20) << " MiB sent";
  // Without a measured value the memory check is left out and the other checks still count.
  if (const auto grown = peak.grown()) {
    EXPECT_LT(*grown, 4 * limits.maxBytes) << "the peak grew by " << *grown / (1 << 20) << " MiB";
  }
}

TEST_F(NetworkImageCacheTest, LocalFilesAtOnceOtherSchemesNeverAndGoneReceiversHearNothing) {
  const QString file = dir_.filePath("local.png");
  {
    // The inner block closes the file, so its bytes are written out before the cache reads it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(pngBytes(Qt::green));
  }
  auto images = cache();
  QObject r;
  // A plain path and a file URL must both be answered inside load, as no event loop runs before
  // the check.
  for (const QString& address : {file, QUrl::fromLocalFile(file).toString()}) {
    bool loaded = false;
    images->load(address, &r, [&](const QPixmap& p) { loaded = !p.isNull(); });
    EXPECT_TRUE(loaded) << address.toStdString();
  }
  for (const QString address : {"", "ftp://127.0.0.1/a.png", "not an address", "javascript:alert(1)"}) {
    // Refused addresses still get a callback with a null picture; the optional tells that answer
    // from silence.
    std::optional<bool> none;
    images->load(address, &r, [&](const QPixmap& p) { none = p.isNull(); });
    ASSERT_TRUE(none.has_value()) << address.toStdString();
    EXPECT_TRUE(*none) << address.toStdString();
  }

  server_.set("/late.png", 200, pngBytes(Qt::red));
  int calls = 0;
  auto* gone = new QObject;
  images->load(server_.url("/late.png"), gone, [&](const QPixmap&) { ++calls; });
  bool other = false;
  images->load(server_.url("/late.png"), &r, [&](const QPixmap&) { other = true; });
  // Deleted before the event loop runs, so the receiver is gone when the shared download finishes.
  // The other receiver's answer proves that it did finish, which makes the count of 0 meaningful.
  delete gone;
  ASSERT_TRUE(QTest::qWaitFor([&] { return other; }, 5000));
  EXPECT_EQ(calls, 0);
}

TEST_F(NetworkImageCacheTest, NetworkImageShowsThePlaceholderUntilItsImageCame) {
  server_.set("/thumb.png", 200, pngBytes(Qt::red, {40, 20}));
  auto images = cache();
  NetworkImage image({.address = server_.url("/thumb.png"), .cache = images.get()});
  // The widget gets the picture's own size, so the centre pixel at (20,10) lies inside the
  // picture.
  image.resize(40, 20);
  EXPECT_FALSE(image.isLoaded());
  EXPECT_EQ(image.grab().toImage().pixelColor(20, 10), NetworkImage::placeholderColor());
  ASSERT_TRUE(QTest::qWaitFor([&] { return image.isLoaded(); }, 5000));
  EXPECT_EQ(image.grab().toImage().pixelColor(20, 10), QColor(Qt::red));

  // No reply is set for this path, so the server answers 404.
  NetworkImage broken({.address = server_.url("/nothing.png"), .cache = images.get()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return broken.hasFailed(); }, 5000));
}
