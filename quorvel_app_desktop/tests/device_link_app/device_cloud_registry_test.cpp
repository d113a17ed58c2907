// The device service against the cloud's instrument registry on the local back end: the lookup by serial
// number, the rewrite of an old record and the serial numbers that never reach the cloud.
#include <QProcess>

#include "cloud/document_client.h"
#include "cloud/document_value_codec.h"
#include "cloud/identity_client.h"
#include "cloud/repositories/devices_repository.h"
#include "device_link_app/services/device_cloud_sources.h"
#include "device_link_app/services/device_service.h"
#include "device_link_fixture.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_async/qt_scheduler.h"

namespace device_link_test {
namespace {

using Json = nlohmann::ordered_json;
using namespace quorvel::cloud;

// Keeps the code of each snack bar in order of arrival, so a test can wait for a message by its
// count; alerts are dropped.
class CountingSink : public NotificationSink {
 public:
  void alert(const ResponseStatusModel&, const AppAlertModel&) override {}
  void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
    codes.push_back(response.codeText());
  }
  // The stored texts carry the enum's name in front: count("deviceConnected") looks for
  // "AppResponseCodesEnum.deviceConnected" and compares the whole text.
  int count(const char* code) const {
    return static_cast<int>(
        std::count(codes.begin(), codes.end(), QStringLiteral("AppResponseCodesEnum.") + code));
  }
  std::vector<QString> codes;
};

// Two clocks run side by side: the simulated instruments on the base's virtual scheduler, the
// cloud's clients on realTime_. The clients depend on one another, so SetUp builds them in order
// and TearDown drops them in reverse.
class DeviceCloudRegistryTest : public DeviceLinkAppTest {
 protected:
  DeviceCloudRegistryTest() { NotificationController::setSink(&sink); }

  void SetUp() override {
    server_.setProgram(QStringLiteral(QUORVEL_LOCAL_CLOUD_SERVER));
    server_.setArguments({QStringLiteral("--test-mode"), QStringLiteral("--password-iterations"),
                          QStringLiteral("10"), QStringLiteral("--data-dir"), data_.path(),
                          QStringLiteral("--api-key"), QStringLiteral("test-key"),
                          QStringLiteral("--project-id"), QStringLiteral("test-project")});
    // The server's errors go straight to the test's output, which leaves its standard output free
    // for the port line read below.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start();
    ASSERT_TRUE(server_.waitForStarted(60000));
    // The line can arrive in pieces, so it is gathered up to the newline. If nothing comes for a
    // minute the loop ends, and the check of the beginning fails.
    QByteArray line;
    while (!line.contains('\n') && server_.waitForReadyRead(60000)) line += server_.readAllStandardOutput();
    ASSERT_TRUE(line.startsWith("port=")) << line.toStdString();
    // mid(5) cuts off "port=", so "port=40123" gives 40123.
    settings_ = CloudSettings::forLocalBackend(
        QStringLiteral("http://127.0.0.1:%1").arg(line.mid(5).trimmed().toUInt()),
        QStringLiteral("test-project"), QStringLiteral("test-key"));
    identity_ = std::make_unique<IdentityClient>(settings_, sessions_, realTime_, http_);
    documents_ = std::make_unique<DocumentClient>(settings_, *identity_, realTime_, http_);
    // The document calls of the tests are made with this account's sign-in.
    ASSERT_TRUE(call(identity_->signUp(QStringLiteral("owner@example.com"), QStringLiteral("secret1"))));
    // The cloud's clients and their time limits run in real time; the device link on virtual time.
    repository_ = std::make_shared<DevicesRepository>(
        documentAccessOf([this]() -> DocumentClient& { return *documents_; }), &realTime_);
  }

  void TearDown() override {
    // Writes still under way end before the clients go.
    runFor(500);
    // The repository reaches documents_ through its accessor, and documents_ holds a reference to
    // identity_, hence this order.
    repository_.reset();
    documents_.reset();
    identity_.reset();
    server_.kill();
    server_.waitForFinished(5000);
  }

  // Runs a cloud call to its end while the device link keeps stepping.
  template <typename Task>
  bool call(Task task) {
    bool done = false;
    // The wrapper takes the task by value so that it lives in the coroutine's own frame.
    // Exceptions are swallowed, so call() tells only that the task ended in time, not that it
    // succeeded.
    auto runner = [](Task t, bool& finished) -> QCoro::Task<void> {
      try {
        co_await std::move(t);
      } catch (...) {
      }
      finished = true;
    }(std::move(task), done);
    return runUntil([&] { return done; }, 600000);
  }

  // The serial number is the document's key, the same one record() reads by.
  void seed(const QString& serial, const Json& map) {
    ASSERT_TRUE(call(documents_->update(QStringLiteral("devices"), serial, map)));
  }
  // Empty both when there is no such record and when the read failed, so callers that poll simply
  // try again.
  std::optional<Json> record(const QString& serial) {
    std::optional<Json> out;
    auto read = [](DocumentClient& client, QString id, std::optional<Json>& result) -> QCoro::Task<void> {
      try {
        result = co_await client.get(QStringLiteral("devices"), id);
      } catch (...) {
      }
    };
    call(read(*documents_, serial, out));
    return out;
  }

  std::unique_ptr<DeviceService> makeService() {
    // The controller is initialised before its instance is handed to the service, and the task is
    // held until the history has loaded.
    auto started = UsbController::init();
    auto service = std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance(),
                                                   DeviceCloudSources::registry(repository_));
    runUntil([&] { return service->isHistoryLoaded(); }, 1000);
    return service;
  }

  CountingSink sink;
  QTemporaryDir data_;
  QProcess server_;
  // Declared ahead of the clients that are given a reference to it, and so destroyed after them.
  quorvel::QtScheduler realTime_;
  CloudHttp http_;
  MemorySessionStore sessions_;
  CloudSettings settings_;
  std::unique_ptr<IdentityClient> identity_;
  std::unique_ptr<DocumentClient> documents_;
  std::shared_ptr<DevicesRepository> repository_;
};

TEST_F(DeviceCloudRegistryTest, OldRecordIsRewrittenRecentOneKeptAndUnknownOrPlaceholderSerialsNotWritten) {
  const std::int64_t now = scheduler.nowMs();
  // An hour older than the instrument's own clock, so the reading is the newer of the two and must
  // replace the record.
  seed("KV0000000007", {{"id", "OLD-ID"},
                        {"name", "CLOUD NAME"},
                        {"serialNumber", "KV0000000007"},
                        {"deviceTimeAt", now - 3600000},
                        {"type", "kavel"}});
  // An hour ahead of that clock, so the same kind of reading is now the older one and must not be
  // written.
  seed("KV0000000009", {{"id", "KEEP-ID"},
                        {"name", "CLOUD NAME"},
                        {"serialNumber", "KV0000000009"},
                        {"deviceTimeAt", now + 3600000},
                        {"type", "kavel"}});
  kavel_sim::Kavel3State state;
  state.name = "ROOM 7";
  state.password = 4711;
  // Zero behind: the instrument's clock shows the virtual present, which lies between the two
  // records.
  setClockBehind(state, now, 0);
  auto old = plug("KV0000000007", state, 0x07);
  auto service = makeService();
  ASSERT_TRUE(runUntil([&] { return sink.count("deviceConnected") == 1; }, 60000));
  Json rewritten = Json::object();
  // The message can come before the write has landed, so the record is polled, up to 100 times 200
  // ms, or 20 virtual seconds. A failed read counts as an empty record.
  for (int i = 0; i < 100 && rewritten.value("name", "") != "ROOM 7"; ++i) {
    runFor(200);
    rewritten = record("KV0000000007").value_or(Json::object());
  }
  ASSERT_EQ(rewritten.value("name", ""), "ROOM 7") << rewritten.dump();
  const auto kavel = service->connectedDevices().front();
  EXPECT_EQ(rewritten["id"], kavel->id->toStdString());
  EXPECT_EQ(rewritten["serialNumber"], "KV0000000007");
  // The instrument's fresh reading, not the record's hour-old one.
  EXPECT_GT(rewritten["deviceTimeAt"].get<std::int64_t>(), now - 1800000);
  EXPECT_EQ(rewritten["type"], "kavel");
  EXPECT_EQ(kavel->info.password, "4711");
  // The PIN was read into the model, as the line above shows, but must appear nowhere in what is
  // sent to the cloud.
  EXPECT_EQ(rewritten.dump().find("4711"), std::string::npos) << rewritten.dump();

  // A record newer than the read is left alone.
  auto recent = plug("KV0000000009", state, 0x09);
  ASSERT_TRUE(runUntil([&] { return sink.count("deviceConnected") == 2; }, 60000));
  // An unwanted write shows only if it is given time to happen, so the record is read after a
  // pause.
  runFor(2000);
  EXPECT_EQ(record("KV0000000009")->value("id", ""), "KEEP-ID");

  // Not registered: told, listed, nothing created. A placeholder serial number is never looked up.
  auto unknown = plug("KV0000000008", state, 0x08);
  ASSERT_TRUE(runUntil([&] { return sink.count("deviceNotAvailable") == 1; }, 60000));
  auto placeholder = plug("N/A", state, 0x0A);
  // The count goes from 1 to 2: a placeholder brings the same message as an unregistered number.
  ASSERT_TRUE(runUntil([&] { return sink.count("deviceNotAvailable") == 2; }, 60000));
  runFor(2000);
  EXPECT_FALSE(record("KV0000000008").has_value());
  // All four instruments are listed, including the two the cloud does not know.
  EXPECT_EQ(service->connectedDevices().size(), 4u);
  EXPECT_EQ(sink.count("deviceNotReadyToSendData"), 0);
}

}  // namespace
}  // namespace device_link_test
