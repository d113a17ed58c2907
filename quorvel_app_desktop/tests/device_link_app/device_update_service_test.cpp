// The firmware releases and an update from images served over https on loopback into the simulator.
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <set>

#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/device_update_service.h"
#include "device_link_fixture.h"
#include "i18n/translations.h"
#include "kavel_processing/models/kavel_model.h"
#include "kavel_processing/models/kavel_version_update_model.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "platform/services/http_service.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"

namespace device_link_test {
namespace {

// The macro is a string literal joined to "/" at compile time. A file that cannot be opened fails
// the test and gives an empty array.
QByteArray fixture(const char* name) {
  QFile file(QStringLiteral(QUORVEL_DEVICE_LINK_FIXTURES "/") + QLatin1String(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

// Serves fixed bodies by path over TLS on 127.0.0.1.
class LoopbackHttpsServer {
 public:
  // The certificate served here is the one that DeviceUpdateServiceTest adds to the accepted
  // authorities, which lets the client complete the TLS handshake. The system picks the port, so
  // `url` gives a usable address only once the constructor has run.
  LoopbackHttpsServer() {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(QSslCertificate(fixture("loopback_cert.pem")));
    config.setPrivateKey(QSslKey(fixture("loopback_key.pem"), QSsl::Rsa));
    server_.setSslConfiguration(config);
    QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] {
      // One signal may stand for several waiting connections, so they are taken until none is
      // left.
      while (auto* socket = qobject_cast<QSslSocket*>(server_.nextPendingConnection())) {
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] { answer(socket); });
      }
    });
    EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
  }
  QString url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  // Bodies by path; a path that is not in here is answered with 404.
  std::map<QByteArray, QByteArray> bodies;
  std::set<QByteArray> stalled;
  // Counts every complete request, also those for missing or stalled paths.
  int requests = 0;

 private:
  void answer(QSslSocket* socket) {
    // A request may arrive in pieces, so the bytes are gathered until the blank line that ends the
    // headers. The buffer is shared by all connections, so requests have to come one after
    // another.
    buffer_ += socket->readAll();
    if (!buffer_.contains("\r\n\r\n")) return;
    // The path is the second word of the request line: "GET /m.bin HTTP/1.1" gives "/m.bin".
    const QByteArray path = buffer_.split(' ').value(1);
    buffer_.clear();
    ++requests;
    if (stalled.count(path)) return;  // takes the request and never answers
    const auto it = bodies.find(path);
    const QByteArray body = it == bodies.end() ? QByteArray() : it->second;
    const QByteArray status = it == bodies.end() ? "404 Not Found" : "200 OK";
    socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nConnection: close\r\n\r\n" + body);
    // Qt sends what is still waiting to be written before it closes, so the body is not cut off.
    socket->disconnectFromHost();
  }
  QSslServer server_;
  QByteArray buffer_;
};

std::shared_ptr<const VersionUpdateModel> release(const QString& version, const QString& main,
                                                  const QString& display) {
  // Needs all three numbers: "1.10.0" gives major 1, minor 10 and patch 0.
  const auto parts = version.split('.');
  return std::make_shared<KavelVersionUpdateModel>(
      VersionModel{.major = parts[0].toInt(), .minor = parts[1].toInt(), .patch = parts[2].toInt()},
      QStringList(), main, display);
}

class DeviceUpdateServiceTest : public DeviceLinkAppTest {
 protected:
  DeviceUpdateServiceTest() {
    // The certificate joins the default configuration before HttpService is made, so its
    // connections find it accepted from the start.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(QSslCertificate(fixture("loopback_cert.pem")));
    QSslConfiguration::setDefaultConfiguration(trusted);
    HttpService::replaceInstance(std::make_unique<HttpService>(&FileService::instance()));
    NotificationController::setSink(nullptr);
  }
  // The downloads' network client goes while the event loop still runs (the base's teardown spins it),
  // so its HTTPS connections are closed and freed, not dropped at exit.
  ~DeviceUpdateServiceTest() override {
    // The update service goes before the HTTP service that it downloads with.
    DeviceUpdateService::destroyInstance();
    HttpService::replaceInstance(nullptr);
  }

  DeviceUpdateService& service(std::vector<DeviceTypeEnum> families = {DeviceTypeEnum::kavel}) {
    // The lambdas read `record` and `cloudAnswers` when they are called, so a test may set them
    // before or after the service exists, as long as it is before the read. `families` is copied
    // because the service outlives this call.
    return DeviceUpdateService::instance(DeviceUpdateSources{
        .getVersionRecord = [this](DeviceTypeEnum family) -> QCoro::Task<ResponseWith<VersionControlModel>> {
          // Noted before the answer, so that failed reads are counted too.
          reads.push_back(family.name());
          co_await scheduler.sleep(10);
          if (!cloudAnswers) {
            co_return ResponseWith<VersionControlModel>{
                ResponseStatusModel::failed(ZorpExceptionCodesEnum::socketException), {}};
          }
          co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, record};
        },
        .accountDeviceTypes = [families] { return families; },
    });
  }

  VersionControlModel record;
  bool cloudAnswers = true;
  std::vector<QString> reads;
};

TEST_F(DeviceUpdateServiceTest, ReleasesAreNewestFirstByNumberAndReadOncePerFamily) {
  record.latestVersion = VersionModel{.major = 1, .minor = 3, .patch = 2};
  record.versions = {release("1.2.0", "", ""), release("1.10.0", "", ""), release("1.9.0", "", "")};
  // The account names kavel three times, but each family is read once, in the order of its first
  // mention.
  auto& updates =
      service({DeviceTypeEnum::kavel, DeviceTypeEnum::kavel, DeviceTypeEnum::fendra, DeviceTypeEnum::kavel});
  runFor(100);
  EXPECT_EQ(reads, (std::vector<QString>{"kavel", "fendra"}));
  const auto [status, kavel] = await(updates.getUpdates(DeviceTypeEnum::kavel));
  EXPECT_TRUE(status.isSuccess());
  std::vector<QString> order;
  for (const auto& v : kavel.versions) order.push_back(v->version.getVersion());
  // Ordered by number and not as text, where "1.9.0" would stand before "1.10.0".
  EXPECT_EQ(order, (std::vector<QString>{"1.10.0", "1.9.0", "1.2.0"}));
  EXPECT_EQ(reads.size(), 2u);  // from the cache

  // The latest release is 1.3.2. An equal or higher version is current: 1.10.0 is, since 10 is
  // above 3, while 0.9.9 is not, since the major number decides first.
  for (const auto& [v, current] :
       std::vector<std::pair<VersionModel, bool>>{{{.major = 1, .minor = 3, .patch = 2}, true},
                                                  {{.major = 2, .minor = 0, .patch = 0}, true},
                                                  {{.major = 1, .minor = 3, .patch = 1}, false},
                                                  {{.major = 0, .minor = 9, .patch = 9}, false},
                                                  {{.major = 1, .minor = 10, .patch = 0}, true}}) {
    EXPECT_EQ(updates.checkIfDeviceIsUpdated(v), current) << v.getVersion().toStdString();
  }
}

TEST_F(DeviceUpdateServiceTest, NothingIsCurrentWithoutARecordAndAFailedReadIsTriedAgain) {
  cloudAnswers = false;
  auto& updates = service();
  runFor(100);
  // Even 9.0.0 is not called current, because there is no record to compare it with.
  EXPECT_FALSE(updates.checkIfDeviceIsUpdated(VersionModel{.major = 9}));
  const auto failed = await(updates.processUpdate("KAVEL:1", release("1.0.0", "", "")));
  EXPECT_TRUE(failed.isFailed());
  // One read was made at the start and one by processUpdate; the failed first read was not kept as
  // an answer.
  EXPECT_EQ(reads.size(), 2u);
}

TEST_F(DeviceUpdateServiceTest, UnusableReleasesDownloadNothing) {
  LoopbackHttpsServer server;
  server.bodies["/m.bin"] = QByteArray(100, 'm');
  server.bodies["/d.bin"] = QByteArray(100, 'd');
  // The same address without TLS, to show that a plain http image is refused before a request is
  // made.
  const QString http = server.url("/m.bin").replace("https:", "http:");
  record.versions = {release("2.0.0", "", server.url("/d.bin")), release("2.1.0", http, server.url("/d.bin")),
                     release("2.2.0", server.url("/missing"), server.url("/d.bin"))};
  auto& updates = service();
  // 9.9.9 is not in the record, 2.0.0 has no main image, 2.1.0 has one over plain http, and the
  // main image of 2.2.0 answers 404. The release passed in carries only its number; the addresses
  // come from the record.
  for (const char* version : {"9.9.9", "2.0.0", "2.1.0", "2.2.0"}) {
    SCOPED_TRACE(version);
    EXPECT_TRUE(await(updates.processUpdate("KAVEL:1", release(version, "", ""))).isFailed());
  }
  // The valid display images were not fetched either: once the main image fails, the second
  // download is not begun.
  EXPECT_EQ(server.requests, 1);  // only the missing image was asked for
  EXPECT_FALSE(QFile::exists(updates._updateFolder() + "/Kavel.bin"));
  EXPECT_FALSE(QFile::exists(updates._updateFolder() + "/KavelTouchGFX.bin"));
}

TEST_F(DeviceUpdateServiceTest, UpdateFlashesBothDownloadedImagesIntoTheInstrument) {
  LoopbackHttpsServer server;
  QByteArray mainImage(6000, 0), touchImage(3500, 0);
  // The two patterns differ from the start, 0, 7, 14 against 3, 14, 25, and so do the sizes, so
  // swapped images would be noticed.
  for (int i = 0; i < mainImage.size(); ++i) mainImage[i] = static_cast<char>(i * 7);
  for (int i = 0; i < touchImage.size(); ++i) touchImage[i] = static_cast<char>(i * 11 + 3);
  server.bodies["/fw/main.bin"] = mainImage;
  server.bodies["/fw/touch.bin"] = touchImage;
  record.versions = {release("3.2.0", server.url("/fw/main.bin"), server.url("/fw/touch.bin"))};

  auto instrument = plug("KV0000000001");
  auto started = UsbController::init();
  const QString usbId = channelId(*instrument);
  // The update addresses the instrument by its channel identifier, so the controller has to list
  // it first.
  ASSERT_TRUE(runUntil([&] { return !UsbController::instance().connectedDevices()->empty(); }, 30000));

  auto& updates = service();
  const auto status = await(updates.processUpdate(usbId, release("3.2.0", "", "")));
  ASSERT_TRUE(status.isSuccess());
  EXPECT_TRUE(QFile::exists(updates._updateFolder() + "/Kavel.bin"));
  EXPECT_TRUE(QFile::exists(updates._updateFolder() + "/KavelTouchGFX.bin"));
  // Success above means that the images were downloaded and the update handed over. The flashing
  // goes on as a task of its own, so its end is awaited here.
  ASSERT_TRUE(runUntil(
      [&] {
        for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks) {
          if (task.usbId == usbId && task.type == UsbTaskTypeEnum::updatingFirmware &&
              task.status == UsbStatusEnum::completed) {
            return true;
          }
        }
        return false;
      },
      120000));
  // The main image comes first and the display image second.
  const auto images = instrument->Images();
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(images[0].bytes.data()), images[0].bytes.size()),
            mainImage);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(images[1].bytes.data()), images[1].bytes.size()),
            touchImage);
  EXPECT_TRUE(images[0].checksumMatches());
  EXPECT_TRUE(images[1].checksumMatches());
  // The instrument restarts into its new main firmware once its own clock says so.
  kavel_sim::AdvanceMs(2000);
  EXPECT_TRUE(runUntil(
      [&] {
        // The numbers of release 3.2.0, one byte each.
        return instrument->State().firmware == std::array<std::uint8_t, 3>{3, 2, 0};
      },
      20000));
}

// Records the alerts the user sees.
class AlertSink : public NotificationSink {
 public:
  // Registers itself for its own lifetime, and the destructor removes it before the object goes.
  // It must be made after the fixture's constructor, which clears the sink.
  AlertSink() { NotificationController::setSink(this); }
  ~AlertSink() override { NotificationController::setSink(nullptr); }
  void alert(const ResponseStatusModel& response, const AppAlertModel&) override {
    alerts << response.message;
  }
  void snackBar(const ResponseStatusModel&, const AppAlertModel&) override {}
  QStringList alerts;
};

TEST_F(DeviceUpdateServiceTest, AStalledImageServerEndsTheUpdateWithAClearMessage) {
  LoopbackHttpsServer server;
  server.bodies["/fw/main.bin"] = QByteArray(100, 'm');
  server.stalled = {"/fw/touch.bin"};
  // With the clock held for open downloads, virtual time would stop at the stalled request and its
  // time-out would never come.
  clockHoldsForHttp = false;
  record.versions = {release("3.2.0", server.url("/fw/main.bin"), server.url("/fw/touch.bin"))};
  AlertSink sink;
  auto& updates = service();
  const std::int64_t started = scheduler.nowMs();
  const auto status = await(updates.processUpdate("KAVEL:1", release("3.2.0", "", "")));
  EXPECT_TRUE(status.hasCode(ZorpExceptionCodesEnum::exceptionTimeout));
  // The wait is measured in virtual time, so the test itself does not take that long.
  EXPECT_GE(scheduler.nowMs() - started, HttpService::kDownloadIdleLimitMs);
  // The main image was delivered in full; the second request is the one left without an answer.
  EXPECT_EQ(server.requests, 2);
  const QString told = t().components.customAppUpdateFirmware.downloadTimedOut({.seconds = 30});
  // The whole list is compared, so the user is told exactly once.
  EXPECT_EQ(sink.alerts, QStringList(told));
  // No partial display image is left behind under the final name.
  EXPECT_FALSE(QFile::exists(updates._updateFolder() + "/KavelTouchGFX.bin"));
}

}  // namespace
}  // namespace device_link_test
