// Version records, the maintenance record and the instrument registry against the local back end, and the
// two route guards fed from them.
#include "local_cloud_fixture.h"

#include "cloud/adapters/version_update_adapter.h"
#include "cloud/repositories/cloud_services_repository.h"
#include "cloud/repositories/devices_repository.h"
#include "cloud/repositories/update_repository.h"
#include "domain/models/app_version_update_model.h"
#include "kavel_processing/models/kavel_version_update_model.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "navigation/services/app_service.h"
#include "platform/helpers/async_helper.h"
#include "quorvel_async/virtual_scheduler.h"
#include "screens/guards/cloud_services_guard.h"
#include "screens/guards/update_guard.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace quorvel::cloud::test {
namespace {

// Entries are held by pointer, so the caller checks the size first; `at` throws on an index past
// the end instead of reading beyond it.
QString versionText(const VersionControlModel& record, std::size_t i) {
  return record.versions.at(i)->version.getVersion();
}

// The record's type decides which model its entries become. Missing parts and unknown types fall
// back to defaults without an error, while an entry that cannot be read throws, so a half-read
// list never comes back.
TEST(VersionUpdateAdapterTest, TypeSelectsTheEntriesAndABadEntryFailsTheRecord) {
  const Json desktop = {
      {"type", "desktop"},
      {"latestVersion", 143},
      {"versions", Json::array({{{"version", "143"}, {"downloadUri", "https://dl/setup.exe"}}})}};
  const VersionControlModel app = VersionUpdateAdapter::getVersionFromData(desktop);
  // The number 143 is read digit by digit as major 1, minor 4 and patch 3; the entry below holds
  // the same version as the text "143" and gives the same result.
  EXPECT_EQ(app.latestVersion.getVersion(), "1.4.3");
  ASSERT_EQ(app.versions.size(), 1u);
  // The list holds base pointers, so the cast shows which model was built. It gives null for
  // another type, hence the ASSERT before the pointer is used.
  const auto* entry = dynamic_cast<const AppVersionUpdateModel*>(app.versions[0].get());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->version.getVersion(), "1.4.3");
  EXPECT_EQ(entry->downloadUri, "https://dl/setup.exe");
  // A missing description list stays an empty optional, which is distinct from a list with no
  // lines.
  EXPECT_FALSE(entry->descriptions.has_value());

  Json noVersions = desktop;
  noVersions.erase("versions");
  const VersionControlModel bare = VersionUpdateAdapter::getVersionFromData(noVersions);
  // Without its entries the record counts for nothing: the stored latest version 143 is dropped
  // too, and the default 1.0.0 stands.
  EXPECT_EQ(bare.latestVersion.getVersion(), "1.0.0");
  EXPECT_TRUE(bare.versions.empty());

  // Null here means that the field is erased, "fendra" is a text that names no known type, and 3
  // is not a text at all. All three give the default record and do not throw.
  for (const Json& type : {Json(nullptr), Json("fendra"), Json(3)}) {
    Json other = desktop;
    if (type.is_null()) {
      other.erase("type");
    } else {
      other["type"] = type;
    }
    const VersionControlModel record = VersionUpdateAdapter::getVersionFromData(other);
    EXPECT_EQ(record.latestVersion.getVersion(), "1.0.0") << type.dump();
    EXPECT_TRUE(record.versions.empty()) << type.dump();
  }

  const Json kavel = {{"type", "kavel"},
                      {"latestVersion", {{"major", 2}, {"minor", 0}, {"patch", 1}}},
                      {"versions", Json::array({{{"version", 201},
                                                 {"mainFirmwareUri", "https://fw/main.bin"},
                                                 {"displayFirmwareUri", "https://fw/touch.bin"},
                                                 {"descriptions", {"Faster"}}}})}};
  const VersionControlModel firmware = VersionUpdateAdapter::getVersionFromData(kavel);
  // Here the latest version is a map of parts rather than one value; both forms are accepted.
  EXPECT_EQ(firmware.latestVersion.getVersion(), "2.0.1");
  ASSERT_EQ(firmware.versions.size(), 1u);
  const auto* release = dynamic_cast<const KavelVersionUpdateModel*>(firmware.versions[0].get());
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release->mainFirmwareUri, "https://fw/main.bin");
  EXPECT_EQ(release->displayFirmwareUri, "https://fw/touch.bin");
  EXPECT_EQ(release->descriptions, QStringList{"Faster"});

  // One unreadable entry fails the whole record.
  struct Bad {
    const char* name;
    Json record;
  };
  // Digits without dots are the readable text form: "143" passes above, but "1.4.3" in an entry
  // throws.
  Json dottedVersion = desktop;
  dottedVersion["versions"][0]["version"] = "1.4.3";
  Json noUri = desktop;
  noUri["versions"][0].erase("downloadUri");
  Json noDisplayImage = kavel;
  noDisplayImage["versions"][0].erase("displayFirmwareUri");
  Json textLatest = desktop;
  // A version may be a text as a whole, but the parts of a map must be numbers, so the text "2" as
  // major throws rather than being converted.
  textLatest["latestVersion"] = {{"major", "2"}, {"minor", 0}, {"patch", 1}};
  for (const Bad& bad : std::vector<Bad>{{"version 1.4.3", dottedVersion},
                                         {"application entry without its download", noUri},
                                         {"release without its display image", noDisplayImage},
                                         {"latest version map with a text", textLatest}}) {
    EXPECT_ANY_THROW(VersionUpdateAdapter::getVersionFromData(bad.record)) << bad.name;
  }
}

// A single value is read as three digits, one for each part. Short values fill from the right ("5"
// is 0.0.5) and digits after the third are ignored ("1234" is 1.2.3). A value of another kind
// gives 1.0.0 and does not throw. In this table only the map reaches a part above 9, as in 3.10.2.
TEST(VersionUpdateAdapterTest, StoredVersionValues) {
  const std::vector<std::pair<Json, QString>> cases = {
      {Json(nullptr), "1.0.0"},
      {Json(143), "1.4.3"},
      {Json("120"), "1.2.0"},
      {Json("5"), "0.0.5"},
      {Json("1234"), "1.2.3"},
      {Json(1.5), "1.0.0"},
      {Json(true), "1.0.0"},
      {Json::array({1, 4, 3}), "1.0.0"},
      {Json{{"major", 3}, {"minor", 10}, {"patch", 2}}, "3.10.2"}};
  for (const auto& [stored, version] : cases) {
    // The empty list has to be there: a record without "versions" gives 1.0.0 whatever its latest
    // version is, which would hide the value under test.
    const Json record = {{"type", "desktop"}, {"latestVersion", stored}, {"versions", Json::array()}};
    EXPECT_EQ(VersionUpdateAdapter::getVersionFromData(record).latestVersion.getVersion(), version)
        << stored.dump();
  }
}

class VersionDeviceRecordsTest : public LocalCloudTest {
 protected:
  // The client is looked up through the fixture at each call, not when the access is made, so a
  // repository built on it must not be used after the fixture is gone.
  DocumentAccessPtr source() {
    return documentAccessOf([this]() -> DocumentClient& { return *main_.documents; });
  }
};

// No account is signed up in this test, so each read runs without a session. A failed read reports
// its status beside a default record, so callers can use the second value in either case.
TEST_F(VersionDeviceRecordsTest, VersionRecordsAreReadSignedOutAndFailuresGiveTheDefault) {
  seed("updates", "desktop",
       {{"type", "desktop"},
        {"latestVersion", 150},
        {"versions",
         Json::array({{{"version", "143"}, {"downloadUri", "https://dl/143.exe"}, {"descriptions", {"A"}}},
                      {{"version", 150}, {"downloadUri", "https://dl/150.exe"}}})}});
  seed("updates", "kavel",
       {{"type", "kavel"},
        {"latestVersion", "132"},
        {"versions", Json::array({{{"version", "132"},
                                   {"mainFirmwareUri", "https://fw/k.bin"},
                                   {"displayFirmwareUri", "https://fw/t.bin"}}})}});
  // A record without a type reads successfully, yet its 150 is not taken; the caller sees the
  // default 1.0.0.
  seed("updates", "untyped", {{"latestVersion", 150}, {"versions", Json::array()}});
  seed("updates", "broken",
       {{"type", "desktop"}, {"versions", Json::array({{{"version", "1.4.3"}, {"downloadUri", "x"}}})}});
  UpdateRepository updates(source());

  auto [status, app] = await(updates.get("desktop"));
  EXPECT_TRUE(status.isSuccess());
  EXPECT_EQ(app.latestVersion.getVersion(), "1.5.0");
  ASSERT_EQ(app.versions.size(), 2u);
  EXPECT_EQ(versionText(app, 0), "1.4.3");
  EXPECT_EQ(app.versions[0]->descriptions, QStringList{"A"});
  EXPECT_EQ(versionText(app, 1), "1.5.0");

  auto [kavelStatus, kavel] = await(updates.get("kavel"));
  EXPECT_TRUE(kavelStatus.isSuccess());
  ASSERT_EQ(kavel.versions.size(), 1u);
  EXPECT_NE(dynamic_cast<const KavelVersionUpdateModel*>(kavel.versions[0].get()), nullptr);

  auto [untypedStatus, untyped] = await(updates.get("untyped"));
  EXPECT_TRUE(untypedStatus.isSuccess());
  EXPECT_EQ(untyped.latestVersion.getVersion(), "1.0.0");

  // The document itself is found, but its entry "1.4.3" makes the adapter throw. The repository
  // turns that into a failed status, so nothing is thrown at the caller.
  auto [brokenStatus, broken] = await(updates.get("broken"));
  EXPECT_TRUE(brokenStatus.isFailed());
  EXPECT_TRUE(broken.versions.empty());

  auto [missingStatus, missing] = await(updates.get("quillo"));
  EXPECT_TRUE(missingStatus.hasCode(ZorpExceptionCodesEnum::grpcNotFound));
  EXPECT_TRUE(missing.versions.empty());

  // A failure that is not a time-out is not tried again: the one fault is spent by one read.
  injectFault(QStringLiteral("/v1/projects/"), 503, QStringLiteral("UNAVAILABLE"), 1);
  auto [unavailable, none] = await(updates.get("desktop"));
  EXPECT_TRUE(unavailable.hasCode(ZorpExceptionCodesEnum::grpcUnavailable));
  EXPECT_TRUE(none.versions.empty());
  // This read succeeds only because the one before used up the injected fault; a hidden second try
  // there would have returned success already.
  EXPECT_TRUE(await(updates.get("desktop")).first.isSuccess());
}

TEST_F(VersionDeviceRecordsTest, MaintenanceRecordTakesDefaultsAndFailsOnAWrongType) {
  CloudServicesRepository cloud(source());
  // Nothing is stored yet, so the read reports not-found and still hands back a usable default
  // record.
  auto [missing, none] = await(cloud.get());
  EXPECT_TRUE(missing.hasCode(ZorpExceptionCodesEnum::grpcNotFound));
  EXPECT_EQ(none, AppCloudStatusModel{});

  seed("cloud_services", "desktop", {{"isUnderMaintenance", true}});
  auto [status, record] = await(cloud.get());
  EXPECT_TRUE(status.isSuccess());
  // Only the maintenance flag was stored; the other two values are the model's defaults, filled in
  // for the missing fields.
  EXPECT_EQ(record, (AppCloudStatusModel{.isUnderMaintenance = true,
                                         .hasScheduledMaintenance = false,
                                         .expectedOnlineAt = 1665014400000}));

  // One field of the wrong type rejects the record as a whole: the valid time beside it is not
  // kept either, and the result equals the plain default.
  seed("cloud_services", "desktop", {{"isUnderMaintenance", "yes"}, {"expectedOnlineAt", 1700000000000}});
  auto [wrong, fallback] = await(cloud.get());
  EXPECT_TRUE(wrong.isFailed());
  EXPECT_EQ(fallback, AppCloudStatusModel{});
}

// A server that takes every request and never answers.
class SilentServer : public QObject {
 public:
  SilentServer() {
    // Port 0 lets the system choose a free port, so parallel runs do not collide; `url` reads the
    // chosen port back and is of use only after this call.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One signal may stand for several waiting connections, so the queue is emptied each time.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Requests are counted by their request lines, not by connections, so a connection used
        // twice would still count twice.
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket] { requests += static_cast<int>(socket->readAll().count("GET /")); });
      }
    });
  }
  QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  // Accepted sockets are children of the server. Aborting them ends the requests still open on the
  // client's side, which closing the listener alone would not do.
  void close() {
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) socket->abort();
    server_.close();
  }
  int requests = 0;

 private:
  QTcpServer server_;
};

// Real sockets carry the requests while a virtual clock runs the time-outs, so five full time-outs
// pass without the test waiting for them.
TEST_F(VersionDeviceRecordsTest, VersionReadThatNeverAnswersFailsWithTheTimeOutAfterFiveTries) {
  SilentServer silent;
  CloudSettings settings = CloudSettings::forLocalBackend(silent.url(), QStringLiteral("test-project"),
                                                          QStringLiteral("test-key"));
  MemorySessionStore store;
  IdentityClient identity(settings, store, scheduler_, http_);
  DocumentClient documents(settings, identity, scheduler_, http_);
  // Only the repository runs on this clock. The identity and document clients stay on the
  // fixture's scheduler, so advancing it moves the repository's time-outs and not the clients'
  // timers.
  VirtualScheduler clock;
  UpdateRepository updates(documentAccessOf([&]() -> DocumentClient& { return documents; }), &clock);
  const OpenExchangesEnd ending{http_};

  std::optional<ResponseWith<VersionControlModel>> result;
  // The lambda captures nothing and takes its references as parameters: the lambda object is gone
  // after this statement, and a coroutine that resumed later would find its captures gone too.
  // `result` stays empty until the read ends, which makes it the sign of completion.
  auto run = [](UpdateRepository& repo,
                std::optional<ResponseWith<VersionControlModel>>& out) -> QCoro::Task<void> {
    out = co_await repo.get("desktop");
  }(updates, result);
  // Waits in real time, because the requests travel over real sockets: up to 5000 turns of at
  // least 200 microseconds, so about a second or more before it gives up.
  auto waitForRequests = [&](int n) {
    for (int i = 0; i < 5000 && silent.requests < n; ++i) {
      QCoreApplication::processEvents();
      QThread::usleep(200);
    }
    return silent.requests >= n;
  };
  // Each turn waits until the try has reached the server and only then lets its time-out pass;
  // advancing earlier could spend the time before the try began. Time-outs one to four each lead
  // to another request, and the fifth ends the read.
  for (int tryNumber = 1; tryNumber <= 5; ++tryNumber) {
    ASSERT_TRUE(waitForRequests(tryNumber)) << "try " << tryNumber;
    EXPECT_FALSE(result.has_value());
    clock.advanceBy(AsyncHelper::kRetryTimeoutMs);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->first.hasCode(ZorpExceptionCodesEnum::exceptionTimeout));
  // Exactly five: a sixth request, sent after the result was given, would fail here.
  EXPECT_EQ(silent.requests, 5);
  // The abandoned requests end before their client goes.
  silent.close();
  // The aborted connections are noticed only in the event loop, so it is turned while the clients,
  // still alive here, can handle them.
  for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
}

TEST_F(VersionDeviceRecordsTest, InstrumentRecordIsTheGenericDataUnderItsSerialNumberWithoutThePin) {
  signUp(main_, QStringLiteral("owner@example.com"));
  DevicesRepository devices(source());

  auto [missing, empty] = await(devices.get("KV0000000001"));
  EXPECT_TRUE(missing.hasCode(ZorpExceptionCodesEnum::grpcNotFound));
  EXPECT_FALSE(empty.id.has_value());

  // The id and the serial number differ on purpose, so the read by serial number below shows which
  // of them names the document.
  DeviceModel device(DeviceModelArgs{.id = QStringLiteral("30002B00"),
                                     .name = QStringLiteral("ROOM 1"),
                                     .version = VersionModel{.major = 1, .minor = 2, .patch = 3},
                                     .deviceTimeAt = 1700000000000,
                                     .serialNumber = QStringLiteral("KV0000000001"),
                                     .type = DeviceTypeEnum::kavel});
  // The PIN is set on the model so that its absence from the stored record proves that it was left
  // out.
  device.info.password = "4711";
  device.info.brightness = 40;
  EXPECT_TRUE(await(devices.createOrUpdate(device)).isSuccess());

  // Read through the client and not the repository, because the repository's own reading drops a
  // PIN and would hide one that had been stored.
  const Json stored = await(main_.documents->get("devices", "KV0000000001"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : stored.items()) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  // The whole set of keys is compared, so a field newly added to the stored record fails here
  // until it is listed.
  EXPECT_EQ(keys, (std::vector<std::string>{"deviceTimeAt", "id", "info", "name", "protocolVersion",
                                            "serialNumber", "type", "version"}));
  EXPECT_EQ(stored["serialNumber"], "KV0000000001");
  EXPECT_EQ(stored["type"], "kavel");
  EXPECT_EQ(unordered(stored["version"]),
            unordered(Json{{"major", 1}, {"minor", 2}, {"patch", 3}, {"build", 0}, {"buildAt", 0}}));
  EXPECT_FALSE(stored["info"].contains("password"));
  // Searching the whole text also finds the PIN under another key or at another depth.
  EXPECT_EQ(stored.dump().find("4711"), std::string::npos);

  // An older record that still carries a PIN is read as usual; the PIN is not taken.
  seed("devices", "KV0000000002",
       {{"id", "X2"},
        {"name", "OLD"},
        {"serialNumber", "KV0000000002"},
        {"deviceTimeAt", 1600000000000},
        {"type", "kavel"},
        {"info", {{"password", "1234"}, {"brightness", 70}}}});
  // This record has no version and no protocol version, and still reads successfully.
  auto [status, old] = await(devices.get("KV0000000002"));
  EXPECT_TRUE(status.isSuccess());
  // The id comes from the field "id", not from the document's name, which is the serial number.
  EXPECT_EQ(old.id, "X2");
  EXPECT_EQ(old.deviceTimeAt, 1600000000000);
  EXPECT_EQ(old.info.brightness, 70);
  EXPECT_NE(old.info.password, "1234");

  // No document id can be made of a placeholder serial number.
  DeviceModel placeholder = device;
  placeholder.serialNumber = QStringLiteral("N/A");
  // Both the write and the read end in a failed status and do not throw.
  EXPECT_TRUE(await(devices.createOrUpdate(placeholder)).isFailed());
  EXPECT_TRUE(await(devices.get("N/A")).first.isFailed());
}

// Records the last path it was sent to and ignores the arguments. It starts on the loading page,
// so an unchanged path means that nothing navigated.
struct Router : RouterPort {
  QString currentPath() const override { return path; }
  void navigate(const QString& p, const QVariant&) override { path = p; }
  bool canPop() const override { return false; }
  void pop() override {}
  QString path = QStringLiteral("/status/loading");
};

TEST_F(VersionDeviceRecordsTest, RequiredUpdateOrMaintenanceInTheCloudClosesTheGuardsToTheNoticePage) {
  struct Case {
    const char* name;
    int latestVersion;
    bool maintenance;
    bool update;
  };
  // 143 counts as up to date and 150 as newer than the running program. Each cause is set alone,
  // so a guard that reacted to the other one's cause would be caught.
  for (const Case& c : std::vector<Case>{{"up to date", 143, false, false},
                                         {"older program", 150, false, true},
                                         {"maintenance", 143, true, false}}) {
    SCOPED_TRACE(c.name);
    seed("updates", "desktop",
         {{"type", "desktop"},
          {"latestVersion", c.latestVersion},
          {"versions",
           Json::array({{{"version", c.latestVersion}, {"downloadUri", "https://dl/setup.exe"}}})}});
    seed("cloud_services", "desktop", {{"isUnderMaintenance", c.maintenance}});
    Router router;
    // The controller and the service instance are shared by the whole process, so each case sets
    // them up afresh and clears them at its end.
    NavigationController::reset();
    NavigationController::setRouter(&router);
    auto updates = std::make_shared<UpdateRepository>(source());
    auto cloud = std::make_shared<CloudServicesRepository>(source());
    AppService::Dependencies deps;
    // The closures share ownership of the repositories, which therefore live as long as the
    // service that calls them.
    deps.readAppVersion = [updates] { return updates->get(AppService::kDocumentId); };
    deps.readCloudStatus = [cloud] { return cloud->get(); };
    auto service = std::make_unique<AppService>(std::move(deps));
    // Ownership moves to the instance on the next line; this pointer stays usable until the
    // instance is cleared at the end of the case.
    AppService* app = service.get();
    AppService::setInstance(std::move(service));
    // Both checks are awaited here one after the other, as the start does side by side.
    await(app->_checkAppVersion());
    await(app->_checkCloudServices());

    const UpdateGuard update;
    const CloudServicesGuard maintenance;
    // The target is the same in every case, even when the guard is open; only `canActivate`
    // depends on the records.
    EXPECT_EQ(update.redirectTo(), "/status/notice");
    EXPECT_EQ(maintenance.redirectTo(), "/status/notice");
    EXPECT_EQ(update.canActivate("/home"), !c.update);
    EXPECT_EQ(maintenance.canActivate("/home"), !c.maintenance);
    EXPECT_EQ(router.path, c.update || c.maintenance ? "/status/notice" : "/status/loading");
    // The router is local to this turn of the loop, so the controller must let go of it before it
    // is destroyed.
    NavigationController::setRouter(nullptr);
    AppService::setInstance(nullptr);
  }
  NavigationController::reset();
}

}  // namespace
}  // namespace quorvel::cloud::test
