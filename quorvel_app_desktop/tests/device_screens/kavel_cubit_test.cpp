// The Kavel instrument's state holder and the decorator it takes on, against the simulated instrument.
#include "device_screens/kavel/kavel_cubit.h"
#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/device_service.h"
#include "device_link_fixture.h"
#include "device_screens_support.h"
#include "platform/services/shared_pref_service.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

namespace device_screens_test {
namespace {

using device_link_test::DeviceLinkAppTest;

// Every write to the instrument fails.
void Kavel3FaultsAll(kavel_sim::Kavel3Instrument& instrument) {
  // Faults are armed through SetFaults on a running instrument, so a test can connect and read it
  // first and have only its later writes refused.
  kavel_sim::Kavel3Faults faults;
  // The counter is an int on purpose: a std::uint8_t would wrap from 255 to 0, stay below 256 and
  // never end the loop. Each of the 256 byte values goes into refusedWrites.
  for (int code = 0; code < 256; ++code) faults.refusedWrites.insert(static_cast<std::uint8_t>(code));
  instrument.SetFaults(faults);
}

// Fixture for the tests below. The order is fixed: a service comes first, from connect() or
// makeService(), then _currentDeviceId is set, then makeCubit() builds the holder on that service.
// Time moves only through runFor, runUntil and finish, so each test decides how far the holder has
// got when it checks.
class KavelCubitTest : public DeviceLinkAppTest {
 protected:
  // The holder keeps a raw pointer to the service, so it goes first. The null check covers a test
  // that stopped before it made a service. Both are gone before the sink and the router, which are
  // destroyed with the other members after this body.
  ~KavelCubitTest() override {
    cubit.reset();
    if (service) service->dispose();
    service.reset();
  }

  void makeService() {
    auto started = UsbController::init();
    service = std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance());
    runUntil([&] { return service->isHistoryLoaded(); }, 1000);
  }

  // A plugged instrument, ready and made current.
  std::shared_ptr<kavel_sim::Kavel3Instrument> connect(kavel_sim::Kavel3State state = {}) {
    // The instrument is plugged in before the controller and the service start, so they find it
    // already present.
    auto instrument = plug("KV0000000001", std::move(state));
    makeService();
    // EXPECT and not ASSERT, because an ASSERT macro returns without a value and this function
    // returns the instrument. The test therefore goes on after a timeout, and the empty check
    // below keeps front() off an empty list.
    EXPECT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
    if (!service->readyDevices().empty()) service->_currentDeviceId = *service->readyDevices().front()->id;
    return instrument;
  }

  // The holder with the program's instrument writes and a firmware record of its own.
  void makeCubit() {
    // Starts from the program's full set of services and replaces only the three firmware ones, so
    // saves and PIN changes still go through the real write path to the simulated instrument.
    auto services = KavelCubitServices::program();
    services.getUpdates = [this]() -> QCoro::Task<ResponseWith<VersionControlModel>> {
      // The record is copied when the holder asks for it, not when this lambda is made. A test
      // that needs a certain version has to fill it in before makeCubit().
      co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, record};
    };
    // Only the major number counts: with a latest version of 4, an instrument on 3.1.0 is out of
    // date and one on 4.0.0 is not.
    services.checkIfDeviceIsUpdated = [this](const VersionModel& v) {
      return v.major >= record.latestVersion.major;
    };
    // Notes the identifier it was given and reports a default status. Nothing is sent to the
    // instrument.
    services.processUpdate =
        [this](QString usbId, std::shared_ptr<const VersionUpdateModel>) -> QCoro::Task<ResponseStatusModel> {
      updatedIds << usbId;
      co_return ResponseStatusModel{};
    };
    cubit = std::make_unique<KavelCubit>(service.get(), std::move(services));
    // The listener is attached after construction, so statuses holds only what is emitted from
    // here on, in order.
    cubit->listen(cubit.get(), [this](const KavelState& s) { statuses.push_back(s.status); });
  }

  // Drives a coroutine to its end from plain test code by wrapping it in one that sets a flag,
  // then running the event loop until the flag is set. A timeout fails the test, but the ASSERT
  // leaves only this function, not the calling test.
  template <typename T>
  void finish(QCoro::Task<T> task) {
    bool done = false;
    // The task and the flag are passed as parameters and not captured: a coroutine keeps its
    // parameters in its own frame, while a lambda's captures stay in the lambda object.
    auto runner = [](QCoro::Task<T> t, bool& out) -> QCoro::Task<void> {
      co_await std::move(t);
      out = true;
    };
    auto started = runner(std::move(task), done);
    ASSERT_TRUE(runUntil([&] { return done; }, 30000));
  }

  RecordingSink sink;
  RecordingRouter router;
  std::unique_ptr<DeviceService> service;
  std::unique_ptr<KavelCubit> cubit;
  // One entry for each emission, so its size also tells whether an edit caused a rebuild.
  std::vector<KavelStatus> statuses;
  VersionControlModel record;
  QStringList updatedIds;
};

TEST_F(KavelCubitTest, WithoutInstrumentTheHolderEndsInNoDeviceWithTheNotAvailableMessage) {
  makeService();
  // Nothing is plugged in or remembered under this id, so the holder finds no instrument for it.
  service->_currentDeviceId = "NOWHERE";
  makeCubit();
  EXPECT_EQ(cubit->state().status, KavelStatus::loading);
  EXPECT_TRUE(sink.messages.empty());  // the start-up resolution is silent
  // The start-up resolution is delayed: still loading at 99 ms, settled by 109 ms.
  runFor(99);
  EXPECT_EQ(cubit->state().status, KavelStatus::loading);
  runFor(10);
  EXPECT_EQ(cubit->state().status, KavelStatus::noDevice);
  // Even without an instrument the state carries a model, so pages can read it without a null
  // check.
  ASSERT_NE(cubit->state().kavel, nullptr);
  EXPECT_EQ(sink.messageCodes(), QStringList{"deviceNotAvailable"});
  EXPECT_EQ(sink.messages.back().duration, 300);
  // A save has nothing to write to.
  finish(cubit->handleSaveSystemSettings());
  EXPECT_TRUE(sink.alerts.empty());
}

TEST_F(KavelCubitTest, EditsGoIntoTheCopyAndOnlyListControlsRebuild) {
  auto instrument = connect();
  makeCubit();
  runFor(150);
  ASSERT_EQ(cubit->state().status, KavelStatus::initial);
  const auto live = cubit->liveModel();
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live, service->_currentDeviceModule);  // the device service's own model
  EXPECT_NE(cubit->state().kavel, live);           // the pages get a copy
  EXPECT_EQ(cubit->state().kavel->name, live->name);

  // Counted after start-up has settled, so the comparisons below see only what the edits emit.
  const auto emitted = statuses.size();
  cubit->handleNameChange("ROOM7");
  cubit->handleTestNameChange("SHIFT");
  // Stored in minutes: 8 * 60 + 30 = 510.
  cubit->hasDurationChanged("08h:30 min");
  cubit->hasTriggerLevelChanged("100 dB");
  cubit->hasTriggerLevelChanged(" dB");  // no digits: level unchanged
  EXPECT_EQ(statuses.size(), emitted);
  // The fraction is cut off, not rounded: 47.9 is stored as 47. This edit and the language one
  // below emit once each, which gives the two extra statuses.
  cubit->handleBrightnessChange(47.9);
  cubit->handleLanguageChange(LanguageEnum::spanish);
  EXPECT_EQ(statuses.size(), emitted + 2);
  const auto& edited = *cubit->state().kavel;
  EXPECT_EQ(edited.name, "ROOM7");
  EXPECT_EQ(edited.info.brightness, 47);
  EXPECT_EQ(edited.testConfig.duration, 510);
  EXPECT_EQ(edited.testConfig.recordTriggerLevel, 100);
  EXPECT_EQ(live->info.brightness, 80);  // nothing reached the live model
  EXPECT_NE(live->name, "ROOM7");
}

TEST_F(KavelCubitTest, SystemSaveWritesTheCopyAndOnSuccessTheLiveModelTakesIt) {
  auto instrument = connect();
  makeCubit();
  runFor(150);
  int validations = 0;
  bool formValid = false;
  // The callback reads formValid by reference, so one attachment serves the refused save and the
  // accepted one.
  cubit->systemSettingsFormKey.attach([&] {
    ++validations;
    return formValid;
  });
  cubit->handleNameChange("ab");
  finish(cubit->handleSaveSystemSettings());
  EXPECT_EQ(validations, 1);
  EXPECT_TRUE(sink.alerts.empty());
  EXPECT_EQ(instrument->State().name, "KAVEL3");  // nothing sent

  formValid = true;
  // Typed in lower case to show the two forms of a name: the instrument receives LAB2, while the
  // live model keeps lab2 as typed.
  cubit->handleNameChange("lab2");
  cubit->handleBrightnessChange(33);
  cubit->handleScreenTimeoutChange(12);
  cubit->handleInactivityChange(7);
  cubit->handleThemeChange(false);
  cubit->handleLanguageChange(LanguageEnum::portuguese);
  finish(cubit->handleSaveSystemSettings());
  const auto s = instrument->State();
  EXPECT_EQ(s.name, "LAB2");
  EXPECT_EQ(s.brightness, 33);
  EXPECT_EQ(s.screenTime, 12);
  EXPECT_EQ(s.inactivityTime, 7);
  EXPECT_EQ(s.language, LanguageEnum(LanguageEnum::portuguese).byte());
  // One alert for the whole save, however many settings changed. The earlier save with the invalid
  // form added none.
  ASSERT_EQ(sink.alerts.size(), 1u);
  EXPECT_EQ(sink.alerts.back().status, ResponseStatusEnum::success);
  EXPECT_EQ(cubit->liveModel()->name, "lab2");
  EXPECT_EQ(cubit->liveModel()->info.brightness, 33);
  EXPECT_EQ(cubit->state().status, KavelStatus::initial);
}

TEST_F(KavelCubitTest, RefusedWriteKeepsTheEditsAndShowsTheFailure) {
  auto instrument = connect();
  makeCubit();
  runFor(150);
  // Set only after the holder has loaded, so the connection succeeds and just the save fails. No
  // form is attached in this test, and the save still gets as far as the write.
  Kavel3FaultsAll(*instrument);
  const QString before = cubit->liveModel()->name;
  cubit->handleNameChange("NEWNAME");
  finish(cubit->handleSaveSystemSettings());
  ASSERT_EQ(sink.alerts.size(), 1u);
  EXPECT_EQ(sink.alerts.back().status, ResponseStatusEnum::failed);
  EXPECT_EQ(cubit->liveModel()->name, before);
  EXPECT_EQ(cubit->state().kavel->name, "NEWNAME");
}

TEST_F(KavelCubitTest, ASaveRightAfterStartReachesTheInstrumentOpenedFromTheRememberedList) {
  // The program starts with the instrument remembered and plugged, and its page opens before the
  // instrument has been read.
  const QString id = QStringLiteral("30002B001151333238363771");
  {
    // The first of two service lifetimes. It stores the instrument in the remembered list, and the
    // service made further down reads it back as after a program restart.
    makeService();
    auto remembered = std::make_shared<KavelModel>();
    remembered->id = id;
    remembered->name = "OLDROOM";
    service->handleSelectedDevice(remembered);
    runFor(100);
    service.reset();
  }
  auto instrument = plug("KV0000000001");
  makeService();
  service->_currentDeviceId = id;
  makeCubit();
  runFor(150);
  // At 150 ms the holder has resolved its instrument, but the plugged one is not read yet, so the
  // live model is still the remembered one. The wait below lets the real one become ready without
  // rebuilding the holder.
  ASSERT_EQ(cubit->liveModel()->dataMode, DeviceDataModeEnum::history);
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));

  cubit->systemSettingsFormKey.attach([] { return true; });
  cubit->handleNameChange("lab9");
  finish(cubit->handleSaveSystemSettings());
  ASSERT_EQ(sink.alerts.size(), 1u);
  EXPECT_EQ(sink.alerts.back().status, ResponseStatusEnum::success);
  EXPECT_EQ(instrument->State().name, "LAB9");
  // Compares addresses: the holder has moved from the remembered model to the very object the
  // service lists as ready.
  EXPECT_EQ(cubit->liveModel().get(), service->readyDevices().front().get());
  EXPECT_EQ(cubit->liveModel()->name, "lab9");
}

TEST_F(KavelCubitTest, AWriteRefusedForTheLinkKeepsTheEditsUntilThePageCloses) {
  makeService();
  auto remembered = std::make_shared<KavelModel>();
  remembered->id = "HIST2";
  remembered->name = "OLDROOM";
  remembered->info.brightness = 80;
  // The remembered values differ from the edits below (80 against 35, 5 against 45), so a lost
  // edit or a changed live model would show.
  remembered->testConfig.delay = 5;
  service->handleSelectedDevice(remembered);
  service->_currentDeviceId = "HIST2";
  makeCubit();
  runFor(150);
  cubit->systemSettingsFormKey.attach([] { return true; });
  cubit->testSettingsFormKey.attach([] { return true; });
  cubit->handleNameChange(QString::fromUtf8("NEWNAME"));
  cubit->handleBrightnessChange(35.0);
  cubit->handleTestDelayChange(45);
  finish(cubit->handleSaveSystemSettings());
  finish(cubit->handleSaveTestSettings(QString::fromUtf8("SHIFT"), QString::fromUtf8("08h:00 min"),
                                       QString::fromUtf8("100 dB")));
  finish(cubit->changeDevicePassword(QString::fromUtf8("4321")));
  // Longer than the 200 ms after which a successful PIN change closes its dialog, so a wrong pop
  // would have been counted by now.
  runFor(300);
  const auto& edited = *cubit->state().kavel;
  EXPECT_EQ(edited.name, "NEWNAME");
  EXPECT_EQ(edited.info.brightness, 35);
  EXPECT_EQ(edited.testConfig.delay, 45);
  // Nothing reached the live model, and nothing was written.
  EXPECT_EQ(cubit->liveModel()->name, "OLDROOM");
  EXPECT_EQ(cubit->liveModel()->info.brightness, 80);
  EXPECT_TRUE(sink.alerts.empty());
  EXPECT_EQ(router.pops, 0);
}

TEST_F(KavelCubitTest, RememberedInstrumentIsShownButEverySaveIsRefusedBeforeTheForm) {
  makeService();
  auto remembered = std::make_shared<KavelModel>();
  remembered->id = "HIST1";
  remembered->name = "OLDROOM";
  service->handleSelectedDevice(remembered);
  service->_currentDeviceId = "HIST1";
  makeCubit();
  runFor(150);
  EXPECT_EQ(cubit->state().status, KavelStatus::initial);
  EXPECT_EQ(cubit->state().kavel->name, "OLDROOM");
  EXPECT_EQ(sink.messageCodes(), QStringList{"deviceHistoryMode"});

  int systemValidations = 0;
  // Always reports a valid form, so an invalid form can't be what stops the save. The count
  // staying at 0 shows it was never asked.
  cubit->systemSettingsFormKey.attach([&] { return ++systemValidations > 0; });
  // Drops the message shown on opening, so the next check sees only what the save adds.
  sink.messages.clear();
  finish(cubit->handleSaveSystemSettings());
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // further macro arguments.
  EXPECT_EQ(sink.messageCodes(), (QStringList{"deviceHistoryMode", "deviceNotReadyToSendData"}));
  EXPECT_EQ(sink.messages[0].duration, 300);
  EXPECT_EQ(sink.messages[1].duration, 8);
  EXPECT_EQ(systemValidations, 0);  // the connection is checked first

  // The test save validates first: an invalid form shows only its own messages.
  sink.messages.clear();
  cubit->testSettingsFormKey.attach([] { return false; });
  finish(cubit->handleSaveTestSettings("NAME", "08h:00 min", "100 dB"));
  EXPECT_TRUE(sink.messages.empty());
  // Attaching again replaces the earlier callback. With the form now valid, the save goes on to
  // the connection check and is refused there.
  cubit->testSettingsFormKey.attach([] { return true; });
  finish(cubit->handleSaveTestSettings("NAME", "08h:00 min", "100 dB"));
  EXPECT_EQ(sink.messageCodes(), (QStringList{"deviceHistoryMode", "deviceNotReadyToSendData"}));
  EXPECT_TRUE(sink.alerts.empty());

  // A refused PIN change leaves the dialog open.
  finish(cubit->changeDevicePassword("4321"));
  runFor(300);
  EXPECT_EQ(router.pops, 0);
}

TEST_F(KavelCubitTest, TestSaveWritesBothGroupsAndCancelGoesBackToTheSavedValues) {
  auto instrument = connect();
  makeCubit();
  runFor(150);
  cubit->handleTestDelayChange(15);
  cubit->handleTestTimeWeightChange(TimeWeightEnum::slow);
  // Name, duration and level arrive as text with the save, while delay and time weight were edited
  // into the copy before. The duration is read without its "min" suffix too: 12 * 60 = 720.
  finish(cubit->handleSaveTestSettings("night", "12h:00", "120 dB"));
  const auto s = instrument->State();
  EXPECT_EQ(s.testName, "NIGHT");
  EXPECT_EQ(s.testDuration, 720);
  EXPECT_EQ(s.testDelay, 15);
  EXPECT_EQ(s.threshold, 120);
  EXPECT_EQ(s.timeWeight, TimeWeightEnum(TimeWeightEnum::slow).byte());
  ASSERT_EQ(sink.alerts.size(), 1u);
  EXPECT_EQ(sink.alerts.back().status, ResponseStatusEnum::success);
  EXPECT_EQ(cubit->liveModel()->testConfig.delay, 15);

  // An unsaved edit goes when the test settings page is left.
  cubit->handleTestDelayChange(60);
  // Not a test setting, yet cancelling drops it as well: the whole copy is replaced by a fresh one
  // of the live model, not just the test group.
  cubit->handleNameChange("UNSAVED");
  EXPECT_EQ(cubit->liveModel()->testConfig.delay, 15);  // the live model has its own copy
  cubit->handleCancelChanges();
  EXPECT_EQ(cubit->state().kavel->testConfig.delay, 15);
  EXPECT_NE(cubit->state().kavel->name, "UNSAVED");
  EXPECT_NE(cubit->state().kavel, cubit->liveModel());
}

TEST_F(KavelCubitTest, PinChangeWritesAndClosesTheDialog200msLater) {
  auto instrument = connect();
  makeCubit();
  runFor(150);
  // Stays at -1 if the dialog never closes, which makes the lower bound below fail.
  std::int64_t poppedAt = -1;
  router.onPop = [&] { poppedAt = scheduler.nowMs(); };
  const std::int64_t before = scheduler.nowMs();
  finish(cubit->changeDevicePassword("4321"));
  const std::int64_t written = scheduler.nowMs();
  EXPECT_EQ(instrument->State().password, 4321);
  EXPECT_EQ(cubit->liveModel()->info.password, "4321");
  ASSERT_EQ(sink.alerts.size(), 1u);  // shown at once
  runFor(300);
  EXPECT_EQ(router.pops, 1);
  // 200 ms after the write ended (the write itself takes a few ms of the link's time).
  EXPECT_GE(poppedAt - before, 200) << "write took " << (written - before);
  EXPECT_LE(poppedAt - written, 200);
}

TEST_F(KavelCubitTest, BootloaderInstrumentWarnsOnceAndIsSentToTheUpdatePageOnEveryCheck) {
  kavel_sim::Kavel3State state;
  state.inBootloader = true;
  auto instrument = plug("KV0000000001", state);
  makeService();
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  ASSERT_EQ(service->readyDevices().front()->usbConnection->status, UsbConnectionStatusEnum::bootloader);
  service->_currentDeviceId = *service->readyDevices().front()->id;
  makeCubit();
  runFor(150);
  // Guards the index below: with fewer than two entries, size() - 2 would wrap around, since it is
  // unsigned.
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[statuses.size() - 2], KavelStatus::initial);
  EXPECT_EQ(cubit->state().status, KavelStatus::bootloader);
  EXPECT_EQ(sink.messageCodes(), QStringList{"deviceConnectedNeedFirmwareUpdate"});
  EXPECT_EQ(sink.messages.back().duration, 30);
  EXPECT_FALSE(sink.messages.back().canClose);
  EXPECT_EQ(router.visited, QStringList{"/devices/kavel/settings-update"});

  // Puts the user back on the main page, so the next check has somewhere to send them away from.
  // The second visit is recorded, but the warning isn't repeated.
  router.current = "/devices/kavel/main";
  cubit->handleThemeChange(true);
  EXPECT_EQ(cubit->state().status, KavelStatus::bootloader);
  EXPECT_EQ(router.visited.size(), 2);
  EXPECT_EQ(sink.messages.size(), 1u);

  // The update needs no connection check and goes to the instrument's identifier.
  auto release = std::make_shared<VersionUpdateModel>();
  finish(cubit->handleUpdateFirmware(release));
  EXPECT_EQ(updatedIds, QStringList{QString::fromStdString(instrument->ChannelId())});
}

TEST_F(KavelCubitTest, FirmwareRecordArrivesWithoutChangingTheStatus) {
  // Set before makeCubit(), since the holder asks for the record as soon as it is built.
  record.latestVersion = {.major = 4};
  auto instrument = connect();
  makeCubit();
  // The record is read at once; the instrument 100 ms later.
  ASSERT_NE(cubit->state().version, nullptr);
  EXPECT_EQ(cubit->state().version->latestVersion.major, 4);
  EXPECT_EQ(cubit->state().status, KavelStatus::loading);
  runFor(150);
  EXPECT_FALSE(cubit->checkIfDeviceIsUpdated(*cubit->state().kavel));  // firmware 3.1.0
}

// A test opened from the library names its instrument; with that instrument plugged in (here the
// second of two that were ready before sign-in) the pages serve it over USB, without the 300 s
// "not available" message.
TEST_F(KavelCubitTest, ATestOfAPluggedInstrumentOpensItWithoutTheNotAvailableMessage) {
  auto first = plug("KV0000000031", {}, 0x31);
  auto second = plug("KV0000000032", {}, 0x32);
  // The controller starts without a service here, so both instruments are ready before the service
  // exists. makeService() would create the service straight after the start.
  auto started = UsbController::init();
  ASSERT_TRUE(runUntil(
      [] {
        const auto list = UsbController::instance().connectedDevices();
        // The size is checked first because all_of is true for an empty list, which would end the
        // wait at once.
        return list->size() == 2 && std::all_of(list->begin(), list->end(), [](const auto& d) {
                 return d->usbConnection->status == UsbConnectionStatusEnum::ready;
               });
      },
      30000));
  const QString testDevice = *UsbController::instance().connectedDevices()->back()->id;
  service = std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance());
  runUntil([&] { return service->isHistoryLoaded(); }, 1000);
  service->_currentDeviceId = testDevice;  // as the test list does before it opens the charts
  makeCubit();
  runFor(150);
  EXPECT_EQ(cubit->state().status, KavelStatus::initial);
  EXPECT_FALSE(sink.messageCodes().contains("deviceNotAvailable"))
      << sink.messageCodes().join(",").toStdString();
  ASSERT_NE(cubit->liveModel(), nullptr);
  EXPECT_EQ(cubit->liveModel()->id, testDevice);
  // Served from the plugged instrument, not from the remembered list, whose models are in history
  // mode.
  EXPECT_EQ(cubit->liveModel()->dataMode, DeviceDataModeEnum::usb);
}

}  // namespace
}  // namespace device_screens_test
