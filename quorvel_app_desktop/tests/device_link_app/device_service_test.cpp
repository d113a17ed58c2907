// The device service: connected instruments with their cloud record and messages, the 5 s refresh and
// the remembered instruments.
#include <QFile>

#include "core/controllers/notification_controller.h"
#include "core/services/device_service.h"
#include "core/services/shared_pref_service.h"
#include "device_link_fixture.h"
#include "modules/kavel/domain/models/kavel_model.h"
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"

namespace device_link_test {
namespace {

struct Shown {
  QString code;
  int duration;
};

class RecordingSink : public NotificationSink {
 public:
  void alert(const ResponseStatusModel& response, const AppAlertModel& data) override {
    alerts.push_back({response.codeText(), data.duration});
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel& data) override {
    messages.push_back({response.codeText(), data.duration});
  }
  int count(const char* code) const {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [&](const Shown& s) {
      return s.code == QStringLiteral("AppResponseCodesEnum.") + code;
    }));
  }
  std::vector<Shown> alerts;
  std::vector<Shown> messages;
};

class DeviceServiceTest : public DeviceLinkAppTest {
 protected:
  DeviceServiceTest() { NotificationController::setSink(&sink); }

  // A registry whose records are in `cloud`, keyed by serial number; writes are counted.
  DeviceRegistry registry() {
    return DeviceRegistry{
        .get = [this](QString serial) -> QCoro::Task<ResponseWith<std::optional<DeviceModel>>> {
          lookups.push_back(serial);
          co_await scheduler.sleep(50);
          const auto it = cloud.find(serial);
          if (it == cloud.end()) {
            co_return ResponseWith<std::optional<DeviceModel>>{
                ResponseStatusModel::failed(ZorpExceptionCodesEnum::grpcNotFound), std::nullopt};
          }
          co_return ResponseWith<std::optional<DeviceModel>>{ResponseStatusModel{}, it->second};
        },
        .createOrUpdate = [this](std::shared_ptr<DeviceModel> device) { written.push_back(device->serialNumber); },
    };
  }

  std::unique_ptr<DeviceService> makeService() {
    auto started = UsbController::init();
    auto service = std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance(), registry());
    runUntil([&] { return service->isHistoryLoaded(); }, 1000);
    return service;
  }

  bool waitReady(DeviceService& service, std::size_t n) {
    return runUntil([&] { return service.readyDevices().size() == n; }, 30000);
  }

  RecordingSink sink;
  std::map<QString, DeviceModel> cloud;
  std::vector<QString> lookups;
  std::vector<QString> written;
};

TEST_F(DeviceServiceTest, NewRegisteredInstrumentIsAnnouncedAndAnOldCloudRecordRewritten) {
  DeviceModel record;
  record.deviceTimeAt = scheduler.nowMs() - 3600000;  // an hour older than the read to come
  cloud["KV0000000007"] = record;
  auto instrument = plug("KV0000000007");
  auto service = makeService();
  ASSERT_TRUE(waitReady(*service, 1));
  runFor(200);
  EXPECT_EQ(lookups, std::vector<QString>{"KV0000000007"});
  EXPECT_EQ(sink.count("deviceConnected"), 1);
  EXPECT_EQ(written, std::vector<QString>{"KV0000000007"});
}

TEST_F(DeviceServiceTest, UnregisteredOrUnusableSerialNumberIsNotAvailableButListed) {
  // Not registered; a placeholder; not a plain identifier (it would name another document).
  auto a = plug("KV0000000008", {}, 0x01);
  auto b = plug("12345xxxx678", {}, 0x02);
  auto c = plug("KV/../users", {}, 0x03);
  auto service = makeService();
  ASSERT_TRUE(waitReady(*service, 3));
  runFor(200);
  EXPECT_EQ(lookups, std::vector<QString>{"KV0000000008"});
  EXPECT_EQ(sink.count("deviceNotAvailable"), 3);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(service->connectedDevices().size(), 3u);
}

TEST_F(DeviceServiceTest, DisconnectAndRestoreAreToldAtEveryListWhileTheyLast) {
  auto instrument = plug("KV0000000001");
  auto service = makeService();
  ASSERT_TRUE(waitReady(*service, 1));
  const auto kavel = service->connectedDevices().front();

  const auto device = kavel_sim::CurrentDevice(instrument.get());
  ASSERT_TRUE(device);
  kavel_sim::Unplug(*device);
  ASSERT_TRUE(runUntil([&] { return kavel->usbConnection->status == UsbConnectionStatusEnum::disconnected; }, 20000));
  runFor(100);
  EXPECT_EQ(sink.count("deviceDisconnected"), 1);
  // Every later list repeats it while the state lasts.
  UsbController::instance()._handleUsbDevicesCallback(QuorvelUsbCommService::instance().connectedDevices());
  EXPECT_EQ(sink.count("deviceDisconnected"), 2);
  EXPECT_EQ(kavel->dataMode, DeviceDataModeEnum::history);
  EXPECT_TRUE(service->readyDevices().empty());

  instrument->PlugIn();
  ASSERT_TRUE(runUntil([&] { return sink.count("deviceConnectionRestored") > 0; }, 30000));
  EXPECT_EQ(kavel->usbConnection->status, UsbConnectionStatusEnum::ready);
  EXPECT_EQ(kavel->dataMode, DeviceDataModeEnum::usb);
  EXPECT_EQ(service->readyDevices().size(), 1u);
  EXPECT_EQ(service->connectedDevices().size(), 1u);  // the same model, not a new one
}

TEST_F(DeviceServiceTest, RefreshEveryFiveSecondsReadsIdleInstrumentsAgain) {
  auto instrument = plug("KV0000000001");
  auto service = makeService();
  ASSERT_TRUE(waitReady(*service, 1));
  const auto kavel = service->connectedDevices().front();
  instrument->Update([](kavel_sim::Kavel3State& s) { s.name = "RENAMED"; });
  ASSERT_TRUE(runUntil([&] { return kavel->name == "RENAMED"; }, 12000));
}

TEST_F(DeviceServiceTest, RememberedInstrumentsRoundTripWithTheirPinProtected) {
  auto service = makeService();
  auto kavel = std::make_shared<KavelModel>();
  kavel->id = "ABC";
  kavel->name = "ROOM";
  kavel->info.password = "4711";
  service->handleSelectedDevice(kavel);
  service->handleSelectedDevice(kavel);  // once only
  auto nameless = std::make_shared<KavelModel>();
  nameless->id = "DEF";
  nameless->name = "";
  service->handleSelectedDevice(nameless);
  runFor(100);
  ASSERT_EQ(service->historyDevices().size(), 1u);

  const auto stored = SharedPrefService::instance().getList(DeviceService::kHistoryKey);
  ASSERT_EQ(stored.size(), 1u);
  const std::string text = stored.dump();
  EXPECT_EQ(text.find("4711"), std::string::npos) << text;

  // A legacy entry with its PIN in the clear, after the protected one.
  auto list = stored;
  KavelModel legacy;
  legacy.id = "OLD";
  legacy.name = "OLD ONE";
  legacy.info.password = "1212";
  list.push_back(legacy.toJson());
  SharedPrefService::instance().saveList(list, DeviceService::kHistoryKey);

  service.reset();
  auto again = makeService();
  ASSERT_EQ(again->historyDevices().size(), 2u);
  EXPECT_EQ(again->historyDevices()[0]->info.password, "4711");
  EXPECT_EQ(again->historyDevices()[1]->info.password, "1212");
  EXPECT_EQ(again->historyDevices()[1]->name, "OLD ONE");

  again->_currentDeviceId = "OLD";
  const auto current = again->getCurrentDeviceModule(true);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->dataMode, DeviceDataModeEnum::history);
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.back().code, "AppResponseCodesEnum.deviceHistoryMode");
  EXPECT_EQ(sink.messages.back().duration, 300);
  again->_currentDeviceId = "NOWHERE";
  EXPECT_EQ(again->getCurrentDeviceModule(true), nullptr);
  EXPECT_EQ(sink.messages.back().code, "AppResponseCodesEnum.deviceNotAvailable");
}

TEST_F(DeviceServiceTest, HistoryLoadSkipsEmptyIdsAndEndsAtAnUnreadableEntry) {
  KavelModel first;
  first.id = "A";
  first.name = "ONE";
  KavelModel emptyId;
  emptyId.id = "";
  emptyId.name = "TWO";
  KavelModel third;
  third.id = "C";
  third.name = "THREE";
  auto unknown = third.toJson();
  unknown["type"] = "toaster";
  KavelModel fourth;
  fourth.id = "D";
  fourth.name = "FOUR";
  SharedPrefService::instance().saveList(
      nlohmann::ordered_json::array({first.toJson(), emptyId.toJson(), third.toJson(), unknown, fourth.toJson()}),
      DeviceService::kHistoryKey);
  auto service = makeService();
  ASSERT_EQ(service->historyDevices().size(), 2u);
  EXPECT_EQ(service->historyDevices()[0]->id, "A");
  EXPECT_EQ(service->historyDevices()[1]->id, "C");
}

}  // namespace
}  // namespace device_link_test
