// The device service: connected instruments with their cloud record and messages, the 5 s refresh and
// the remembered instruments.
#include <QFile>

#include "device_link_app/services/device_service.h"
#include "device_link_fixture.h"
#include "kavel_processing/models/kavel_model.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/secret_store.h"
#include "platform/services/settings_store.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"

namespace device_link_test {
namespace {

// One message reduced to what the tests compare.
struct Shown {
  QString code;
  int duration;
};

// Keeps alerts and snack bars apart in the order they came; `count` looks at the snack bars only.
class RecordingSink : public NotificationSink {
 public:
  void alert(const ResponseStatusModel& response, const AppAlertModel& data) override {
    alerts.push_back({response.codeText(), data.duration});
  }
  void snackBar(const ResponseStatusModel& response, const AppAlertModel& data) override {
    messages.push_back({response.codeText(), data.duration});
  }
  // Compares the whole code with its enum prefix, so "deviceConnected" does not also count
  // "deviceConnectionRestored".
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
    // The returned functions work on this fixture's own members, so a test can fill `cloud` first
    // and read `lookups` and `written` afterwards. An empty `cloud` makes every serial number
    // unregistered, which is why several tests expect "deviceNotAvailable" for an instrument that
    // works.
    return DeviceRegistry{
        .get = [this](QString serial) -> QCoro::Task<ResponseWith<std::optional<DeviceModel>>> {
          // Noted before the wait, so a lookup shows up here even while its answer is still on the
          // way.
          lookups.push_back(serial);
          // The answer comes 50 ms of virtual time later, so tests run on for about 200 ms after
          // an instrument is ready before they count messages.
          co_await scheduler.sleep(50);
          const auto it = cloud.find(serial);
          if (it == cloud.end()) {
            // A missing record is a failed response with its own code, not a success without a
            // value.
            co_return ResponseWith<std::optional<DeviceModel>>{
                ResponseStatusModel::failed(ZorpExceptionCodesEnum::grpcNotFound), std::nullopt};
          }
          co_return ResponseWith<std::optional<DeviceModel>>{ResponseStatusModel{}, it->second};
        },
        .createOrUpdate =
            [this](std::shared_ptr<DeviceModel> device) { written.push_back(device->serialNumber); },
    };
  }

  std::unique_ptr<DeviceService> makeService() {
    // The controller has to be started first, because the service is built on its instance. The
    // wait for the history then lets a test look at the remembered instruments at once; a test
    // about the loading itself must build the service directly.
    auto started = UsbController::init();
    auto service =
        std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance(), registry());
    runUntil([&] { return service->isHistoryLoaded(); }, 1000);
    return service;
  }

  // Settings whose secrets first ask a keyring that is not there: every read waits for its answer,
  // as a real keyring's do, before the file takes over.
  void slowSecrets() {
    // The environment belongs to the whole process, so the old value is kept for the destructor to
    // put back.
    busAddress_ = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
    // Opens the same settings and secrets files as the fixture's store, so what was remembered
    // before the switch is still there to be read.
    SharedPrefService::replaceInstance(std::make_unique<SharedPrefService>(
        std::make_unique<SettingsStore>(documents() + QStringLiteral("/settings.json")),
        std::make_unique<SecretStore>(QStringLiteral("quorvel-test"),
                                      documents() + QStringLiteral("/secrets.json"),
                                      SecretStore::Backend::Automatic, &scheduler)));
    SharedPrefService::instance().open();
  }
  ~DeviceServiceTest() override {
    // Only a test that called slowSecrets has a value here; for the others the environment was
    // never touched.
    if (busAddress_) qputenv("DBUS_SESSION_BUS_ADDRESS", *busAddress_);
  }

  bool waitReady(DeviceService& service, std::size_t n) {
    // Waits for exactly `n` ready instruments, within 30 s of virtual time.
    return runUntil([&] { return service.readyDevices().size() == n; }, 30000);
  }

  RecordingSink sink;
  std::optional<QByteArray> busAddress_;
  std::map<QString, DeviceModel> cloud;
  std::vector<QString> lookups;
  std::vector<QString> written;
};

TEST_F(DeviceServiceTest, NewRegisteredInstrumentIsAnnouncedAndAnOldCloudRecordRewritten) {
  DeviceModel record;
  record.deviceTimeAt = scheduler.nowMs() - 3600000;  // an hour older than the read to come
  // The key must equal the serial number of the instrument plugged below, or the lookup finds
  // nothing.
  cloud["KV0000000007"] = record;
  auto instrument = plug("KV0000000007");
  auto service = makeService();
  ASSERT_TRUE(waitReady(*service, 1));
  runFor(200);
  EXPECT_EQ(lookups, std::vector<QString>{"KV0000000007"});
  EXPECT_EQ(sink.count("deviceConnected"), 1);
  // One entry means the outdated record was written back once, and not again within these 200 ms.
  EXPECT_EQ(written, std::vector<QString>{"KV0000000007"});
}

TEST_F(DeviceServiceTest, UnregisteredOrUnusableSerialNumberIsNotAvailableButListed) {
  // Not registered; a placeholder; not a plain identifier (it would name another document).
  auto a = plug("KV0000000008", {}, 0x01);
  auto b = plug("12345xxxx678", {}, 0x02);
  auto c = plug("KV/../users", {}, 0x03);
  auto service = makeService();
  // All three become ready although none has a cloud record: being usable over USB does not depend
  // on the registry.
  ASSERT_TRUE(waitReady(*service, 3));
  runFor(200);
  // Only the first serial number is looked up. The other two are turned down before the registry
  // is asked, yet they give the same message, hence one lookup and three messages.
  EXPECT_EQ(lookups, std::vector<QString>{"KV0000000008"});
  EXPECT_EQ(sink.count("deviceNotAvailable"), 3);
  EXPECT_TRUE(written.empty());
  EXPECT_EQ(service->connectedDevices().size(), 3u);
}

TEST_F(DeviceServiceTest, DisconnectAndRestoreAreToldAtEveryListWhileTheyLast) {
  auto instrument = plug("KV0000000001");
  auto service = makeService();
  ASSERT_TRUE(waitReady(*service, 1));
  // This pointer is kept through the unplugging, so the checks after the restore are made on the
  // very same model.
  const auto kavel = service->connectedDevices().front();

  // The device handle is taken while the instrument is still on the bus, and checked because it is
  // dereferenced to unplug it.
  const auto device = kavel_sim::CurrentDevice(instrument.get());
  ASSERT_TRUE(device);
  kavel_sim::Unplug(*device);
  ASSERT_TRUE(
      runUntil([&] { return kavel->usbConnection->status == UsbConnectionStatusEnum::disconnected; }, 20000));
  runFor(100);
  EXPECT_EQ(sink.count("deviceDisconnected"), 1);
  // Every later list repeats it while the state lasts.
  UsbController::instance()._handleUsbDevicesCallback(QuorvelUsbCommService::instance().connectedDevices());
  EXPECT_EQ(sink.count("deviceDisconnected"), 2);
  EXPECT_EQ(kavel->dataMode, DeviceDataModeEnum::history);
  EXPECT_TRUE(service->readyDevices().empty());

  // Puts the same instrument object back, with its serial number and uuid, which makes this a
  // restored connection and not a new one.
  instrument->PlugIn();
  ASSERT_TRUE(runUntil([&] { return sink.count("deviceConnectionRestored") > 0; }, 30000));
  EXPECT_EQ(kavel->usbConnection->status, UsbConnectionStatusEnum::ready);
  EXPECT_EQ(kavel->dataMode, DeviceDataModeEnum::usb);
  EXPECT_EQ(service->readyDevices().size(), 1u);
  EXPECT_EQ(service->connectedDevices().size(), 1u);  // the same model, not a new one
}

TEST_F(DeviceServiceTest, AFirstFullReadThatFailsIsTriedAgainUntilTheInstrumentAnswers) {
  kavel_sim::Kavel3State state;
  auto instrument = plug("KV0000000001", state);
  // Handshake, identifier and name answer; more than three reads of the full read do not.
  kavel_sim::Kavel3Faults faults;
  faults.silentCommands = {0x46, 0x47, 0x48, 0x49, 0x4A};
  // The faults are set before the service starts the controller, so the very first full read
  // already meets them.
  instrument->SetFaults(faults);
  auto service = makeService();
  const QString usbId = channelId(*instrument);
  // Looks the instrument up in the communication service, since readyDevices stays empty for as
  // long as the full read fails. It returns null until the instrument has been found, so the wait
  // below tests the pointer before the status.
  auto record = [&]() -> std::shared_ptr<UsbConnectedDeviceModel> {
    const auto devices = QuorvelUsbCommService::instance().connectedDevices();  // the list outlives the loop
    for (const auto& r : *devices)
      if (r->usbId == usbId) return r;
    return nullptr;
  };
  ASSERT_TRUE(
      runUntil([&] { return record() && record()->status == UsbConnectionStatusEnum::waitingData; }, 20000));
  runFor(20000);  // several failed reads
  EXPECT_TRUE(service->readyDevices().empty());
  // The failed reads leave the instrument waiting for its data; it is neither dropped nor taken as
  // ready.
  EXPECT_EQ(record()->status, UsbConnectionStatusEnum::waitingData);

  // Empty faults let all commands answer again, and the next attempt succeeds without the
  // instrument being plugged in anew.
  instrument->SetFaults({});
  ASSERT_TRUE(waitReady(*service, 1));
  EXPECT_EQ(service->readyDevices().front()->serialNumber, "KV0000000001");
  // The repeated attempts did not add the instrument a second time.
  EXPECT_EQ(UsbController::instance().connectedDevices()->size(), 1u);
  runFor(200);
  // The instrument has no cloud record, so this message is expected; that it comes once shows that
  // the failed attempts were not announced.
  EXPECT_EQ(sink.count("deviceNotAvailable"), 1);
}

TEST_F(DeviceServiceTest, InstrumentsPluggedOneAfterAnotherAreReadOnceAtATimeAndNeverRestored) {
  auto service = makeService();
  std::vector<std::shared_ptr<kavel_sim::Kavel3Instrument>> instruments;
  int mostReadsAtOnce = 0;
  // Runs inside the runUntil conditions, which are asked before every step, so the reads in flight
  // are sampled at each virtual millisecond. The maximum is taken for each instrument on its own,
  // not over their sum.
  auto watch = [&] {
    for (const auto& i : instruments)
      mostReadsAtOnce =
          std::max(mostReadsAtOnce, KavelUsbCommService::instance().readsInFlight(channelId(*i)));
  };
  for (std::uint8_t k = 0; k < 3; ++k) {
    // The three get the serial numbers KV0000000100 to KV0000000102 and the last uuid bytes 0x10
    // to 0x12.
    instruments.push_back(plug("KV000000010" + std::to_string(k), {}, static_cast<std::uint8_t>(0x10 + k)));
    ASSERT_TRUE(runUntil(
        [&] {
          watch();
          // Each instrument must be ready before the next is plugged, so every new one arrives
          // while the earlier ones are being refreshed.
          return service->readyDevices().size() == instruments.size();
        },
        30000));
  }
  const std::int64_t end = scheduler.nowMs() + 20000;
  // Does what runFor(20000) does, but with the sampling in its condition. The 20 s leave room for
  // several of the 5 s refreshes.
  runUntil(
      [&] {
        watch();
        return scheduler.nowMs() >= end;
      },
      20001);
  // Exactly 1 says two things: reads were seen at all, and two never overlapped on the same
  // instrument.
  EXPECT_EQ(mostReadsAtOnce, 1);
  EXPECT_EQ(sink.count("deviceConnectionRestored"), 0);
  EXPECT_EQ(sink.count("deviceNotAvailable"), 3);
  EXPECT_EQ(service->connectedDevices().size(), 3u);
  EXPECT_EQ(UsbController::instance().connectedDevices()->size(), 3u);
}

TEST_F(DeviceServiceTest, AnInstrumentChosenWhileTheHistoryLoadsIsAddedToAllOfIt) {
  // Three remembered instruments with protected PINs, read from a secret store that takes its time.
  {
    // The first service lives only in this block, so it is gone before the settings are replaced
    // and the second one loads.
    auto first = makeService();
    for (const char* id : {"A", "B", "C"}) {
      auto kavel = std::make_shared<KavelModel>();
      kavel->id = id;
      kavel->name = QStringLiteral("ROOM ") + id;
      kavel->info.password = "1234";
      first->handleSelectedDevice(kavel);
    }
    runFor(100);
    // Makes sure that all three were stored; otherwise the sizes checked at the end would prove
    // nothing.
    ASSERT_EQ(SharedPrefService::instance().getList(DeviceService::kHistoryKey).size(), 3u);
  }
  slowSecrets();
  // Built without makeService, which would wait for the history and so miss the moment this test
  // is about.
  auto service =
      std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance(), registry());
  ASSERT_FALSE(service->isHistoryLoaded());
  auto chosen = std::make_shared<KavelModel>();
  chosen->id = "D";
  chosen->name = "ROOM D";
  service->handleSelectedDevice(chosen);
  auto renamed = std::make_shared<KavelModel>();
  // "A" is already among the stored instruments but not loaded yet. Its selection has to replace
  // that entry, while "D" has to be added: 3 stored and 1 new make 4, not 5.
  renamed->id = "A";
  renamed->name = "ROOM A2";
  service->handleSelectedDevice(renamed);
  ASSERT_TRUE(runUntil([&] { return service->isHistoryLoaded(); }, 60000));
  runFor(30000);

  const auto stored = SharedPrefService::instance().getList(DeviceService::kHistoryKey);
  ASSERT_EQ(stored.size(), 4u);
  // The renamed instrument keeps the first place in the list, and the new one goes to the end.
  EXPECT_EQ(stored[0]["name"], "ROOM A2");  // the later save is the one kept
  EXPECT_EQ(stored[3]["id"], "D");
  ASSERT_EQ(service->historyDevices().size(), 4u);
}

TEST_F(DeviceServiceTest, RefreshEveryFiveSecondsReadsIdleInstrumentsAgain) {
  auto instrument = plug("KV0000000001");
  auto service = makeService();
  ASSERT_TRUE(waitReady(*service, 1));
  const auto kavel = service->connectedDevices().front();
  // Changes the name inside the simulator only, so the program can learn of it just by reading
  // again.
  instrument->Update([](kavel_sim::Kavel3State& s) { s.name = "RENAMED"; });
  // 12 s leave room for two refreshes 5 s apart. The name is checked on the model fetched earlier,
  // so the refresh has to update it in place.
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
  // An instrument without a name is not remembered, which leaves one entry after three selections.
  nameless->name = "";
  service->handleSelectedDevice(nameless);
  runFor(100);
  ASSERT_EQ(service->historyDevices().size(), 1u);

  const auto stored = SharedPrefService::instance().getList(DeviceService::kHistoryKey);
  ASSERT_EQ(stored.size(), 1u);
  const std::string text = stored.dump();
  // Searches the whole stored text, so the PIN may not appear in the clear under any key.
  EXPECT_EQ(text.find("4711"), std::string::npos) << text;

  // A legacy entry with its PIN in the clear, after the protected one.
  auto list = stored;
  KavelModel legacy;
  legacy.id = "OLD";
  legacy.name = "OLD ONE";
  legacy.info.password = "1212";
  // Added to the stored list directly, past the service, so the entry stays in its old form.
  list.push_back(legacy.toJson());
  SharedPrefService::instance().saveList(list, DeviceService::kHistoryKey);

  // The first service goes before the second is made, so what the second one lists can only come
  // from the settings.
  service.reset();
  auto again = makeService();
  ASSERT_EQ(again->historyDevices().size(), 2u);
  EXPECT_EQ(again->historyDevices()[0]->info.password, "4711");
  EXPECT_EQ(again->historyDevices()[1]->info.password, "1212");
  EXPECT_EQ(again->historyDevices()[1]->name, "OLD ONE");

  // "OLD" is remembered but not connected, so the service falls back to the history entry,
  // switches it to history mode and says so.
  again->_currentDeviceId = "OLD";
  const auto current = again->getCurrentDeviceModule(true);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->dataMode, DeviceDataModeEnum::history);
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.back().code, "AppResponseCodesEnum.deviceHistoryMode");
  EXPECT_EQ(sink.messages.back().duration, 300);
  // This id is neither connected nor remembered, so there is no model to return and another
  // message is given.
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
  // Saved before the service is made, since the service loads the history as it starts. Of the
  // five entries, "A" is kept, the one without an id is skipped, "C" is kept, and the unknown type
  // ends the loading. "D" is readable but comes after that point, so two are left.
  SharedPrefService::instance().saveList(
      nlohmann::ordered_json::array(
          {first.toJson(), emptyId.toJson(), third.toJson(), unknown, fourth.toJson()}),
      DeviceService::kHistoryKey);
  auto service = makeService();
  ASSERT_EQ(service->historyDevices().size(), 2u);
  EXPECT_EQ(service->historyDevices()[0]->id, "A");
  EXPECT_EQ(service->historyDevices()[1]->id, "C");
}

TEST_F(DeviceServiceTest, InstrumentsAlreadyReadyWhenTheServiceStartsAreAllListed) {
  // As at sign-in: the controller already holds three ready instruments when the service is made.
  auto a = plug("KV0000000021", {}, 0x21);
  auto b = plug("KV0000000022", {}, 0x22);
  auto c = plug("KV0000000023", {}, 0x23);
  auto started = UsbController::init();
  // Waits on the controller alone, as no service exists yet. The size is compared first because
  // all_of is also true for an empty list.
  ASSERT_TRUE(runUntil(
      [] {
        const auto list = UsbController::instance().connectedDevices();
        return list->size() == 3 && std::all_of(list->begin(), list->end(), [](const auto& d) {
                 return d->usbConnection && d->usbConnection->status == UsbConnectionStatusEnum::ready;
               });
      },
      30000));
  DeviceService service(UsbController::instance(), SharedPrefService::instance(), registry());
  std::vector<std::size_t> published;
  // Listens only after the service was made, as a page opened later would.
  auto listening = service.streamReadyDevices().listen(
      [&](const DeviceModelList& list) { published.push_back(list.size()); });
  runFor(200);
  EXPECT_EQ(service.readyDevices().size(), 3u);
  // One lookup for each instrument: those found at the start are looked up just like ones plugged
  // in later.
  EXPECT_EQ(lookups.size(), 3u);
  // A page opened after sign-in hears of the whole list.
  ASSERT_FALSE(published.empty());
  EXPECT_EQ(published.back(), 3u);
  // Ends the service's work here, before the locals that its listener writes to go out of scope.
  service.dispose();
}

// After an update that failed on its second image the instrument waits in its bootloader: it stays
// listed there (the update page can try again), without a "Device disconnected." every few seconds.
TEST_F(DeviceServiceTest, InstrumentLeftInItsBootloaderStaysListedWithoutDisconnecting) {
  kavel_sim::Kavel3State state;
  // The simulated instrument starts in its bootloader, so the state does not need a failed update
  // to get there.
  state.inBootloader = true;
  auto instrument = plug("KV0000000041", state, 0x41);
  auto service = makeService();
  // An instrument in its bootloader counts as ready here, although its status is not `ready`.
  ASSERT_TRUE(waitReady(*service, 1));
  const auto model = service->readyDevices().front();
  EXPECT_EQ(model->usbConnection->status, UsbConnectionStatusEnum::bootloader);
  // The uuid has to be known in this state too, as it is what identifies the instrument.
  EXPECT_FALSE(model->usbConnection->uuid.value_or(QString()).isEmpty());
  // Several 5 s refreshes fall into these 30 s, and each is a chance for a wrong disconnection.
  runFor(30000);
  EXPECT_EQ(sink.count("deviceDisconnected"), 0);
  EXPECT_EQ(model->usbConnection->status, UsbConnectionStatusEnum::bootloader);
  EXPECT_EQ(service->readyDevices().size(), 1u);
}

}  // namespace
}  // namespace device_link_test
