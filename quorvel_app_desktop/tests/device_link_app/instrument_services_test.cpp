// The USB controller and the instrument services against the real plugin and the simulated instrument.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

#include "../kavel_processing/kavel_log_fixture.h"
#include "date_time_helper.h"
#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/kavel_usb_service.h"
#include "device_link_app/services/usb_device_service.h"
#include "device_link_fixture.h"
#include "i18n/translations.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_simulator/test_log.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "zorp_exception/core/zorp_exception_helper.h"

#include <sys/mount.h>
#include <unistd.h>

namespace device_link_test {
namespace {

class InstrumentServicesTest : public DeviceLinkAppTest {
 protected:
  // Starts the controller and waits for the instrument's ready model.
  std::shared_ptr<KavelModel> connect(const kavel_sim::Kavel3Instrument& instrument) {
    auto started = UsbController::init();
    const QString id = channelId(instrument);
    std::shared_ptr<KavelModel> found;
    runUntil(
        [&] {
          for (const auto models = UsbController::instance().connectedDevices();
               const auto& model : *models) {
            if (model->usbConnection->usbId == id &&
                model->usbConnection->status == UsbConnectionStatusEnum::ready) {
              found = std::dynamic_pointer_cast<KavelModel>(model);
            }
          }
          return found != nullptr;
        },
        30000);
    return found;
  }

  static kavel_sim::StoredTest storedTest(std::uint32_t id, int seconds) {
    auto files = kavel_sim::GeneratedTestFiles(id);
    files[0].content = kavel_fixture::log(seconds).data();
    return kavel_sim::StoredTest{.startTimestamp = 1700000000000,
                                 .id = id,
                                 .duration = static_cast<std::uint16_t>(seconds),
                                 .name = "LINE " + std::to_string(id),
                                 .files = files};
  }
};

TEST_F(InstrumentServicesTest, PluggedInstrumentBecomesAReadyModelWithItsValues) {
  kavel_sim::Kavel3State state;
  state.name = "ROOM 4";
  state.brightness = 65;
  state.password = 4711;
  state.language = 1;
  state.testName = "SHIFT";
  state.testDuration = 480;
  state.tests = {storedTest(1, 10), storedTest(2, 20)};
  auto instrument = plug("KV0000000042", state);

  int publications = 0;
  auto counting = UsbController::instance().streamConnectedDevices().listen(
      [&](const UsbController::ListPtr&) { ++publications; });
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  EXPECT_EQ(kavel->name, "ROOM 4");
  EXPECT_EQ(kavel->serialNumber, "KV0000000042");
  EXPECT_EQ(kavel->id, "30002B001151333238363771");
  EXPECT_EQ(kavel->version.getVersion(), "3.1.0");
  EXPECT_EQ(kavel->info.brightness, 65);
  EXPECT_EQ(kavel->info.password, "4711");
  EXPECT_EQ(kavel->info.language, LanguageEnum::portuguese);
  EXPECT_EQ(kavel->info.totalStorage - kavel->info.freeStorage, 120);
  EXPECT_EQ(kavel->testConfig.name, "SHIFT");
  ASSERT_EQ(kavel->tests.size(), 2u);
  EXPECT_EQ(kavel->tests[1].id, "30002B001151333238363771:2:0");
  EXPECT_EQ(kavel->tests[1].duration, std::chrono::seconds(20));
  EXPECT_EQ(kavel->usbConnection.get(),
            QuorvelUsbCommService::instance().connectedDevices()->front().get());  // the link's own record
  EXPECT_EQ(UsbController::instance().connectedDevices()->size(), 1u);
  EXPECT_GE(publications, 1);
}

TEST_F(InstrumentServicesTest, ClockFarBehindIsSetAndSlightlyBehindIsLeft) {
  struct Case {
    const char* name;
    std::int64_t lagMs;
    bool set;
    std::shared_ptr<kavel_sim::Kavel3Instrument> instrument;
    std::array<std::uint8_t, 6> clock{};
  };
  std::vector<Case> cases = {{"45 min behind", 45 * 60000, true, nullptr},
                             {"29 min behind", 29 * 60000, false, nullptr},
                             {"2 h ahead", -2 * 3600000, false, nullptr}};
  std::uint8_t last = 0x10;
  for (Case& c : cases) {
    kavel_sim::Kavel3State state;
    // The read comes about 6 s after the plug.
    setClockBehind(state, scheduler.nowMs() + 6000, c.lagMs);
    c.clock = state.clock;
    c.instrument = plug("KV00000000" + std::to_string(last), state, last);
    ++last;
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kavel = connect(*c.instrument);
    ASSERT_NE(kavel, nullptr);
    runFor(1000);  // the clock rule runs after the read
    const bool wasSet = c.instrument->State().clock != c.clock;
    EXPECT_EQ(wasSet, c.set);
    if (c.set) {
      EXPECT_EQ(kavel->deviceTimeAt, kavel->retrievedAt);
      const QDateTime local = QDateTime::fromMSecsSinceEpoch(kavel->deviceTimeAt);
      EXPECT_EQ(c.instrument->State().clock[0], local.time().hour());
      EXPECT_EQ(c.instrument->State().clock[1], local.time().minute());
    } else {
      EXPECT_NE(kavel->deviceTimeAt, kavel->retrievedAt);
    }
  }
}

TEST_F(InstrumentServicesTest, SettingsWrittenByTheServicesReachTheInstrument) {
  auto instrument = plug("KV0000000001");
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  const QString id = channelId(*instrument);
  auto& service = KavelUsbService::instance();

  const auto system = await(service.setSystemSettings({.brightness = 55,
                                                       .name = "lab one",
                                                       .screenTimeout = 20,
                                                       .inactivityTimeout = 15,
                                                       .isDarkTheme = true,
                                                       .language = LanguageEnum::spanish},
                                                      id));
  EXPECT_TRUE(system.isSuccess());
  KavelTestConfigModel config;
  config.name = "night";
  config.duration = 120;
  config.delay = 3;
  config.enabledChannel = ActiveChannelEnum::micAndMire;
  config.isRecordEnabled = true;
  config.recordFrequencyWeight = FrequencyWeightEnum::cWeight;
  config.recordTimeWeight = TimeWeightEnum::slow;
  config.recordTriggerLevel = 85;
  EXPECT_TRUE(await(service.setTestsSettings(config, id)).isSuccess());
  EXPECT_TRUE(await(service.setPassword("9876", id)).isSuccess());

  const auto s = instrument->State();
  EXPECT_EQ(s.name, "LAB ONE");
  EXPECT_EQ(s.brightness, 55);
  EXPECT_EQ(s.screenTime, 20);
  EXPECT_EQ(s.inactivityTime, 15);
  EXPECT_EQ(s.theme, 0);  // 0 is dark
  EXPECT_EQ(s.language, 2);
  EXPECT_EQ(s.testName, "NIGHT");
  EXPECT_EQ(s.testDuration, 120);
  EXPECT_EQ(s.testDelay, 3);
  EXPECT_EQ(s.testChannel, 1);
  EXPECT_TRUE(s.rawEnabled);
  EXPECT_EQ(s.frequencyWeight, FrequencyWeightEnum(FrequencyWeightEnum::cWeight).byte());
  EXPECT_EQ(s.timeWeight, TimeWeightEnum(TimeWeightEnum::slow).byte());
  EXPECT_EQ(s.threshold, 85);
  EXPECT_EQ(s.password, 9876);
}

TEST_F(InstrumentServicesTest, ReadsThatFailKeepTheKnownValuesAndLeaveTheClockAlone) {
  kavel_sim::Kavel3State state;
  state.password = 4711;
  setClockBehind(state, scheduler.nowMs() + 6000, 0);
  auto instrument = plug("KV0000000042", state);
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  ASSERT_EQ(kavel->info.password, "4711");
  const std::int64_t deviceTimeAt = kavel->deviceTimeAt;
  const std::int64_t retrievedAt = kavel->retrievedAt;

  // PIN, clock and serial number go unanswered (three failed reads: the read as a whole still counts).
  kavel_sim::Kavel3Faults faults;
  faults.silentCommands = {0x5A, 0x5D, 0x5F};
  instrument->SetFaults(faults);
  instrument->Update([](kavel_sim::Kavel3State& s) { s.name = "RENAMED"; });
  const auto clockBefore = instrument->State().clock;
  runFor(60000);  // a minute later, so that a reading made up of "now" would differ
  const auto status = await(UsbDeviceService::instance().refreshData(channelId(*instrument), kavel));
  runFor(1000);
  EXPECT_TRUE(status.isSuccess());
  EXPECT_EQ(kavel->name, "RENAMED");
  EXPECT_EQ(kavel->info.password, "4711");
  EXPECT_EQ(kavel->serialNumber, "KV0000000042");
  EXPECT_EQ(kavel->deviceTimeAt, deviceTimeAt);
  EXPECT_EQ(kavel->retrievedAt, retrievedAt);
  EXPECT_EQ(instrument->State().clock, clockBefore);
}

TEST_F(InstrumentServicesTest, SettingsReportTheWorstWrite) {
  auto instrument = plug("KV0000000001");
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  // The instrument is gone: the writes fail, and so does the save.
  kavel_sim::Unplug(*kavel_sim::CurrentDevice(instrument.get()));
  const auto status =
      await(KavelUsbService::instance().setSystemSettings({.name = "X"}, channelId(*instrument)));
  EXPECT_TRUE(status.isFailed());
  EXPECT_TRUE(KavelUsbService::worst(ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault),
                                     ResponseStatusModel{})
                  .isFailed());
}

TEST_F(InstrumentServicesTest, DownloadCreatesTheTestFolderThatDecodes) {
  kavel_sim::Kavel3State state;
  state.tests = {storedTest(1, 5), storedTest(12, 30)};
  auto instrument = plug("KV0000000001", state);
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  const QString usbId = channelId(*instrument);
  const QString testId = *kavel->id + ":12:0";

  const QString folder = FileService::instance()._testsFolder() + "/KAVEL_" + *kavel->id + "/12";
  // Until every file is whole the download lives in its own staging folder; the test's folder appears
  // complete or not at all.
  kavel_sim::CloseInGate();
  const auto status = await(UsbDeviceService::instance().downloadTest(
      kavel->serialNumber, testId, DeviceTypeEnum::kavel, usbId, *kavel->id));
  ASSERT_TRUE(status.isSuccess());
  EXPECT_TRUE(QFile::exists(folder + ".download/data.json"));
  EXPECT_FALSE(QFileInfo::exists(folder));
  kavel_sim::OpenInGate();
  std::string seen;
  ASSERT_TRUE(runUntil([&] {
    for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks) {
      if (task.usbId != usbId) continue;
      const std::string now = task.toJson().dump();
      if (seen.find(now) == std::string::npos) seen += now + "\n";
      if (task.status == UsbStatusEnum::completed) return true;
    }
    return false;
  })) << seen;
  ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(folder); }, 3000));
  EXPECT_FALSE(QFileInfo::exists(folder + ".download"));
  for (const char* name : {"TEST.LOG", "AUDIO.DIR", "MIC0.BIN", "MIC1.BIN", "data.json"}) {
    EXPECT_TRUE(QFile::exists(folder + "/" + name)) << name;
  }
  EXPECT_EQ(FileService::instance().readFileAsMap(folder + "/data.json"),
            nlohmann::ordered_json({{"serialNumber", "KV0000000001"}}));
  const KavelTestModel decoded = KavelTestDecoder::decodeFolder(folder);
  EXPECT_EQ(decoded.micData.size(), 30u);
}

TEST_F(InstrumentServicesTest, SimulatedTestsWithAndWithoutAudioDownloadDecodeAndList) {
  kavel_sim::Kavel3State state;
  for (const bool audio : {false, true}) {
    kavel_sim::GeneratedTest g;
    g.number = audio ? 22 : 21;
    g.name = audio ? "WITH AUDIO" : "QUIET";
    g.seconds = 180;
    g.withAudio = audio;
    g.deviceId = state.uuid;
    g.deviceId[11] = 0x71;
    state.tests.push_back({g.createdAtMs, g.number, g.seconds, g.name, kavel_sim::DecodableTestFiles(g)});
  }
  auto instrument = plug("KV0000000001", state);
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  const QString usbId = channelId(*instrument);
  for (const int number : {21, 22}) {
    SCOPED_TRACE(number);
    const QString testId = *kavel->id + ":" + QString::number(number) + ":0";
    const auto status = await(UsbDeviceService::instance().downloadTest(
        kavel->serialNumber, testId, DeviceTypeEnum::kavel, usbId, *kavel->id));
    ASSERT_TRUE(status.isSuccess());
    ASSERT_TRUE(runUntil([&] {
      for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks) {
        if (task.usbId == usbId && task.status == UsbStatusEnum::completed) return true;
      }
      return false;
    }));
    runFor(UsbTaskModel::kLifetimeMs + 2000);  // the ended task leaves the queue
    // and the plugin's monitor lets it go, on the instrument's clock.
    // Bounded in real time only to end a broken run: the monitor thread wakes when it is scheduled.
    bool pluginDone = false;
    QElapsedTimer real;
    real.start();
    while (!pluginDone && real.elapsed() < 30000) {
      kavel_sim::AdvanceMs(1000);
      const auto r = await(KavelUsbCommService::instance().getTaskStatus(UsbCommandModel{usbId, {}}));
      pluginDone = r.first.isSuccess() && r.second.empty();
    }
    ASSERT_TRUE(pluginDone);
    const QString folder =
        FileService::instance()._testsFolder() + "/KAVEL_" + *kavel->id + "/" + QString::number(number);
    const KavelTestModel decoded = KavelTestDecoder::decodeFolder(folder);
    EXPECT_EQ(decoded.micData.size(), 180u);
    EXPECT_EQ(decoded.mireData.size(), 180u);
    EXPECT_EQ(decoded.recordSettings.isRecordEnabled, number == 22);
    EXPECT_EQ(decoded.generalInfo.records.size(), number == 22 ? 1u : 0u);
  }
  ASSERT_TRUE(TestFileService::instance()->getAll().isSuccess());
  std::vector<QString> listed;
  for (const auto& test : TestFileService::instance()->tests()) listed.push_back(test.name);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<QString>{"QUIET", "WITH AUDIO"}));
}

TEST_F(InstrumentServicesTest, RefusedOrFailedDownloadLeavesNoFolder) {
  kavel_sim::Kavel3State state;
  state.tests = {storedTest(1, 5)};
  auto busy = plug("KV0000000001", state, 0x01);
  auto other = plug("KV0000000002", state, 0x02);
  const auto busyModel = connect(*busy);
  const auto otherModel = connect(*other);
  ASSERT_NE(busyModel, nullptr);
  ASSERT_NE(otherModel, nullptr);
  auto& service = UsbDeviceService::instance();
  const QString tests = FileService::instance()._testsFolder();

  // The test is not on the instrument: the task fails and its staging folder goes once the plugin has
  // let the task go; the test's folder never appears.
  const QString failedFolder = tests + "/KAVEL_" + *otherModel->id + "/3";
  const auto failing = await(service.downloadTest("KV2", *otherModel->id + ":3:0", DeviceTypeEnum::kavel,
                                                  channelId(*other), *otherModel->id));
  EXPECT_TRUE(failing.isSuccess());  // the plugin took it
  EXPECT_TRUE(QDir(failedFolder + ".download").exists());
  EXPECT_TRUE(runUntil(
      [&] {
        kavel_sim::AdvanceMs(100);  // the plugin's monitor lets the ended task go on the instrument's clock
        return !QDir(failedFolder + ".download").exists();
      },
      60000));
  EXPECT_FALSE(QDir(failedFolder).exists());

  // One task per instrument: while the first download waits at the gate a second one is refused,
  // and nothing of it is written.
  const QString busyFolder = tests + "/KAVEL_" + *busyModel->id;
  kavel_sim::CloseInGate();
  const auto first = await(service.downloadTest("KV1", *busyModel->id + ":1:0", DeviceTypeEnum::kavel,
                                                channelId(*busy), *busyModel->id));
  const auto refused = await(service.downloadTest("KV1", *busyModel->id + ":4:0", DeviceTypeEnum::kavel,
                                                  channelId(*busy), *busyModel->id));
  kavel_sim::OpenInGate();
  EXPECT_TRUE(first.isSuccess());
  EXPECT_TRUE(refused.isFailed());
  EXPECT_FALSE(QDir(busyFolder + "/4").exists());
  EXPECT_FALSE(QDir(busyFolder + "/4.download").exists());
  EXPECT_TRUE(QFile::exists(busyFolder + "/1.download/data.json"));

  // Without a device id every such instrument would share one folder.
  const auto noId = await(service.downloadTest("KV1", ":3:0", DeviceTypeEnum::kavel, channelId(*busy), ""));
  EXPECT_TRUE(noId.isFailed());
  EXPECT_FALSE(QDir(tests + "/KAVEL_").exists());
}

// A library that cannot be written says so in the user's words: a read-only folder (injected: a
// superuser writes anywhere) before anything starts, a full disk even once the plugin took the
// download; nothing is left behind either way.
TEST_F(InstrumentServicesTest, DownloadIntoAnUnwritableLibrarySaysWhy) {
  kavel_sim::Kavel3State state;
  state.tests = {storedTest(1, 5)};
  auto instrument = plug("KV0000000001", state);
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  const QString usbId = channelId(*instrument);
  const QString device = FileService::instance()._testsFolder() + "/KAVEL_" + *kavel->id;
  auto& service = UsbDeviceService::instance();
  const auto& z = t().warnings.zorpException;
  struct Case {
    const char* name;
    int error;
    QString where;
    QString shown;
  };
  const Case cases[] = {
      {"read-only", EROFS, "/KAVEL_", z.downloadFailedBecause({.reason = z.fileReadOnly})},
      {"no permission", EACCES, "/KAVEL_", z.downloadFailedBecause({.reason = z.fileReadOnly})},
      {"disk full", ENOSPC, "data.json", z.downloadFailedBecause({.reason = z.fileDiskFull})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileService::setFaultInjection([&](const QString& path) { return path.contains(c.where) ? c.error : 0; });
    const auto status = await(service.downloadTest(kavel->serialNumber, *kavel->id + ":1:0",
                                                   DeviceTypeEnum::kavel, usbId, *kavel->id));
    FileService::setFaultInjection({});
    EXPECT_TRUE(status.isFailed());
    const QString shown = ZorpExceptionHelper::getMessage(status);
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(shown.contains("ZorpExceptionCodesEnum"));
    EXPECT_TRUE(runUntil(
        [&] {
          kavel_sim::AdvanceMs(100);
          return QDir(device).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty();
        },
        60000))
        << QDir(device).entryList(QDir::Dirs | QDir::NoDotAndDotDot).join(' ').toStdString();
    runFor(UsbTaskModel::kLifetimeMs + 1000);  // the ended task leaves the queue
  }
}

// The plugin cannot write a file of the test (the instrument's folder is on a full file system): the
// user reads why, not only that the download failed, and nothing is left behind. A planted link to a
// full device no longer serves: the plugin never writes through one.
TEST_F(InstrumentServicesTest, ADiskFullDuringTheDownloadSaysWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system too small for the test";
  struct Sink : NotificationSink {
    void alert(const ResponseStatusModel&, const AppAlertModel&) override {}
    void snackBar(const ResponseStatusModel& response, const AppAlertModel&) override {
      shown.push_back(ZorpExceptionHelper::getMessage(response));
    }
    std::vector<QString> shown;
  } sink;
  NotificationController::setSink(&sink);
  kavel_sim::Kavel3State state;
  state.tests = {storedTest(1, 60)};
  auto instrument = plug("KV0000000001", state);
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  const QString folder = FileService::instance()._testsFolder() + "/KAVEL_" + *kavel->id;
  const QString staging = folder + "/1.download";
  // One page: the folders fit, the log's records do not.
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=4k"), 0)
      << std::strerror(errno);
  struct Unmount {
    QByteArray at;
    ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
  } unmount{QFile::encodeName(folder)};
  const auto started = await(UsbDeviceService::instance().downloadTest(
      kavel->serialNumber, *kavel->id + ":1:0", DeviceTypeEnum::kavel, channelId(*instrument), *kavel->id));
  ASSERT_TRUE(started.isSuccess());
  const auto& z = t().warnings.zorpException;
  EXPECT_TRUE(runUntil(
      [&] {
        kavel_sim::AdvanceMs(100);
        return !sink.shown.empty() && !QDir(staging).exists();
      },
      60000));
  EXPECT_EQ(sink.shown, (std::vector<QString>{z.downloadFailedBecause({.reason = z.fileDiskFull})}));
  NotificationController::setSink(nullptr);
}

// Each download follows its own task: one that completed just before on the same instrument neither
// keeps a failed download's folder nor is taken for it, and a canceled download leaves nothing.
TEST_F(InstrumentServicesTest, EachDownloadFollowsItsOwnTaskToItsEnd) {
  kavel_sim::Kavel3State state;
  state.tests = {storedTest(1, 5), storedTest(2, 5)};
  auto instrument = plug("KV0000000001", state);
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  const QString usbId = channelId(*instrument);
  auto& service = UsbDeviceService::instance();
  const QString tests = FileService::instance()._testsFolder() + "/KAVEL_" + *kavel->id;
  std::vector<std::pair<QString, QString>> downloaded;
  auto listening = service.streamDownloadedTests().listen(
      [&](const UsbDeviceService::DownloadedTest& d) { downloaded.emplace_back(d.testId, d.folder); });
  const auto taskOf = [&](const QString& folder) -> std::optional<UsbTaskModel> {
    for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks) {
      if (task.folder == folder) return task;
    }
    return std::nullopt;
  };

  const QString first = *kavel->id + ":1:0";
  ASSERT_TRUE(await(service.downloadTest(kavel->serialNumber, first, DeviceTypeEnum::kavel, usbId, *kavel->id,
                                         QString::fromUtf8("LINE 1")))
                  .isSuccess());
  ASSERT_TRUE(runUntil([&] {
    return taskOf(tests + "/1.download") && taskOf(tests + "/1.download")->status == UsbStatusEnum::completed;
  }));
  EXPECT_EQ(taskOf(tests + "/1.download")->label, "LINE 1");
  ASSERT_TRUE(runUntil([&] { return !downloaded.empty(); }, 3000));
  EXPECT_EQ(downloaded, (std::vector<std::pair<QString, QString>>{{first, tests + "/1"}}));

  // Within the completed task's 10 s: a download of a test the instrument does not hold fails, and its
  // folder goes although a completed download of this instrument is still listed.
  const auto failing = await(service.downloadTest(kavel->serialNumber, *kavel->id + ":3:0",
                                                  DeviceTypeEnum::kavel, usbId, *kavel->id));
  ASSERT_TRUE(failing.isSuccess());
  ASSERT_TRUE(runUntil(
      [&] {
        return taskOf(tests + "/3.download") &&
               taskOf(tests + "/3.download")->status != UsbStatusEnum::running;
      },
      8000));
  EXPECT_TRUE(taskOf(tests + "/1.download").has_value())
      << "the failure came within 10 s of the completed one";
  EXPECT_EQ(taskOf(tests + "/3.download")->label, "#3");  // no name given: the test's number
  EXPECT_FALSE(QDir(tests + "/3").exists());
  EXPECT_TRUE(QDir(tests + "/1").exists());

  // A running download canceled from the panel: the task says so and nothing of it stays. Its folder
  // is removed only after the plugin's worker has ended (its error callback is its last act): a
  // removal racing the worker's own clean-up of its ".partial" file used to leave an empty folder.
  const QString staging = tests + "/2.download";
  bool workerEnded = false;
  auto callbacks =
      MethodChannelController::instance().callbacks().listen([&](const UsbCallbackModel& callback) {
        if (callback.usbId == usbId && callback.type == UsbCallbackTypeEnum::downloadError)
          workerEnded = true;
      });
  kavel_sim::CloseInGate();
  ASSERT_TRUE(await(service.downloadTest(kavel->serialNumber, *kavel->id + ":2:0", DeviceTypeEnum::kavel,
                                         usbId, *kavel->id, QString::fromUtf8("LINE 2")))
                  .isSuccess());
  ASSERT_TRUE(runUntil([&] { return taskOf(staging).has_value(); }, 2000));
  const auto canceled = await(UsbTaskController::instance().cancelDownload(usbId));
  kavel_sim::OpenInGate();
  EXPECT_TRUE(canceled.isSuccess());
  EXPECT_EQ(taskOf(staging)->status, UsbStatusEnum::canceled);
  bool endedFirst = false;
  EXPECT_TRUE(runUntil(
      [&] {
        kavel_sim::AdvanceMs(100);  // the plugin's monitor lets the ended task go on the instrument's clock
        endedFirst = workerEnded;
        return !QDir(staging).exists();
      },
      60000));
  EXPECT_TRUE(endedFirst) << "removed while the plugin's worker still ran";
  EXPECT_FALSE(QDir(tests + "/2").exists());
  EXPECT_EQ(QDir(tests).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"1"})
      << "nothing else is left";
  if (const auto task = taskOf(staging)) {
    EXPECT_EQ(task->status, UsbStatusEnum::canceled) << "the plugin's error callback changes nothing";
  }
  EXPECT_EQ(downloaded.size(), 1u);
  // Nothing left to cancel.
  EXPECT_TRUE(await(UsbTaskController::instance().cancelDownload(usbId)).isFailed());
}

// One test of an instrument's list against the library.
struct ListedTest {
  std::uint32_t number;
  std::string name;
  std::int64_t start;
  int seconds;
  // Before any download: saved in this folder of the library, or offered (empty).
  QString savedIn;
};

// A folder of the library before the instrument is read; `log` empty: a log of `listed`'s test.
struct StoredFolder {
  QString name;
  kavel_fixture::Bytes log;
};

// A test log of the instrument's with the given identity.
kavel_fixture::Bytes logOf(const std::array<std::uint8_t, 12>& uuid, std::uint32_t number,
                           const std::string& name, std::int64_t start, int seconds) {
  kavel_fixture::Bytes log = kavel_fixture::log(seconds);
  for (int i = 0; i < 12; ++i) log.u8(7 + static_cast<std::size_t>(i), uuid[static_cast<std::size_t>(i)]);
  log.u32(32, number);
  for (std::size_t i = 0; i < 16; ++i) log.u8(36 + i, 0);
  log.text(36, name).i64(52, start);
  return log;
}

// A test folder as the charts open it: "name start", or why not.
std::string openedAs(const QString& folder) {
  try {
    const KavelTestModel opened = KavelTestDecoder::decodeFolder(folder);
    return opened.name.toStdString() + " " + std::to_string(opened.createdAt);
  } catch (...) {
    return "does not open";
  }
}

// The library's tests of one instrument as the Saved list shows them: "name start seconds", a child
// version in brackets after its father, each checked to open with that same header.
std::string savedList(const QString& deviceId) {
  TestFileService::instance()->getAllFromDevice(deviceId);
  QStringList rows;
  const auto row = [](const TestModel& t) {
    QString text = t.name + " " + QString::number(t.createdAt) + " " +
                   QString::number(std::chrono::duration_cast<std::chrono::seconds>(t.duration).count());
    try {
      const KavelTestModel opened = KavelTestDecoder::decodeFolder(t.path);
      if (opened.name != t.name || opened.createdAt != t.createdAt || opened.duration != t.duration)
        text += " (opens as " + opened.name + ")";
    } catch (...) {
      text += " (does not open)";
    }
    return text;
  };
  for (const auto& t : TestFileService::instance()->tests()) {
    QString text = row(t);
    for (const auto& child : t.children) text += " [" + row(child) + "]";
    rows << text;
  }
  rows.sort();
  return rows.join(", ").toStdString();
}

// An instrument's list against the folders of the library: a test counts as downloaded only when the
// library holds that same test (same number, start and name) in a copy that opens; any other test is
// offered, and its download leaves every stored test where it was, whole and listed with its own
// header.
TEST_F(InstrumentServicesTest, InstrumentTestsCountAsDownloadedOnlyWhenTheLibraryHoldsThem) {
  const std::int64_t earlier = 1700172780000;  // 22:13 16/11/2023 (UTC)
  const std::int64_t later = 1765099980000;    // 09:33 07/12/2025 (UTC)
  const std::string old2 = "TEST 2 " + std::to_string(earlier) + " 240";
  const std::string new2 = "SHORTCHK " + std::to_string(later) + " 60";
  struct Row {
    const char* what;
    std::vector<ListedTest> listed;
    // Folders whose log is given; the others hold `listed`'s test of their number.
    std::vector<StoredFolder> stored;
    std::string savedAfter;
  };
  kavel_sim::Kavel3State base;
  std::vector<Row> rows;
  std::vector<std::array<std::uint8_t, 12>> uuids;
  for (std::uint8_t k = 0; k < 5; ++k) {
    auto uuid = base.uuid;
    uuid[11] = static_cast<std::uint8_t>(0x21 + k);
    uuids.push_back(uuid);
  }
  const auto oldTest2 = [&](std::size_t row) { return logOf(uuids[row], 2, "TEST 2", earlier, 240); };
  kavel_fixture::Bytes damagedHeader = logOf(uuids[2], 2, "TEST 2", earlier, 240);
  damagedHeader.u8(6, 7);  // no device type has that code
  kavel_fixture::Bytes cutShort = logOf(uuids[3], 2, "TEST 2", earlier, 240);
  cutShort.append(kavel_fixture::Bytes(100));  // a partial last record
  kavel_fixture::Bytes child = oldTest2(4);
  child.text(36, "TEST 2 (1)");
  rows.push_back(
      {"the same test", {{2, "TEST 2", earlier, 240, "2"}}, {{"2", kavel_fixture::Bytes()}}, old2});
  rows.push_back({"the same number, another test (the instrument's memory was cleared)",
                  {{2, "SHORTCHK", later, 60, ""}},
                  {{"2", oldTest2(1)}},
                  new2 + ", " + old2});
  rows.push_back({"the stored copy's header no longer decodes",
                  {{2, "TEST 2", earlier, 240, ""}},
                  {{"2", damagedHeader}},
                  old2});
  rows.push_back(
      {"the stored copy's last record is cut", {{2, "TEST 2", earlier, 240, ""}}, {{"2", cutShort}}, old2});
  rows.push_back({"an older library's father and child versions, then a new test of the number",
                  {{2, "SHORTCHK", later, 60, ""}, {5, "TEST 5", earlier + 86400000, 30, "5"}},
                  {{"2", oldTest2(4)}, {"2_1", child}, {"5", kavel_fixture::Bytes()}},
                  new2 + ", TEST 2 " + std::to_string(earlier) + " 240 [TEST 2 (1) " +
                      std::to_string(earlier) + " 240], TEST 5 " + std::to_string(earlier + 86400000) +
                      " 30"});

  const QString testsFolder = FileService::instance()._testsFolder();
  std::vector<kavel_sim::Kavel3State> states;
  std::vector<QString> deviceIds;
  std::map<QString, QByteArray> keptLogs;  // folder: the log it held, which must stay
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QString deviceId;
    for (const std::uint8_t b : uuids[r]) deviceId += QString::asprintf("%02X", b);
    deviceIds.push_back(deviceId);
    const QString device = testsFolder + "/KAVEL_" + deviceId;
    kavel_sim::Kavel3State state;
    state.serialNumber = "KV00000000" + std::to_string(20 + r);
    for (const ListedTest& t : rows[r].listed) {
      auto files = kavel_sim::GeneratedTestFiles(t.number);
      files[0].content = logOf(uuids[r], t.number, t.name, t.start, t.seconds).data();
      state.tests.push_back({t.start, t.number, static_cast<std::uint16_t>(t.seconds), t.name, files});
    }
    for (const StoredFolder& f : rows[r].stored) {
      const QString folder = device + "/" + f.name;
      ASSERT_TRUE(QDir().mkpath(folder));
      QByteArray log = f.log.toByteArray();
      if (log.isEmpty()) {
        for (const ListedTest& t : rows[r].listed)
          if (QString::number(t.number) == f.name)
            log = logOf(uuids[r], t.number, t.name, t.start, t.seconds).toByteArray();
      }
      ASSERT_FALSE(log.isEmpty());
      ASSERT_TRUE(kavel_fixture::writeFile(folder + "/TEST.LOG", log));
      for (const char* name : {"AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"})
        ASSERT_TRUE(kavel_fixture::writeFile(folder + "/" + name, ""));
      ASSERT_TRUE(kavel_fixture::writeFile(folder + "/data.json", R"({"serialNumber": "KV1"})"));
      // Another test's copy, or one that does not decode, may be the only one there is.
      if (r != 0 && r != 3) keptLogs[folder] = log;
    }
    states.push_back(state);
  }

  std::vector<std::pair<QString, QString>> downloaded;
  auto listening = UsbDeviceService::instance().streamDownloadedTests().listen(
      [&](const UsbDeviceService::DownloadedTest& d) { downloaded.emplace_back(d.testId, d.folder); });
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Row& row = rows[r];
    SCOPED_TRACE(row.what);
    const auto instrument = plug(states[r].serialNumber, states[r], uuids[r][11]);
    const auto kavel = connect(*instrument);
    ASSERT_NE(kavel, nullptr);
    ASSERT_EQ(kavel->id.value_or(QString()), deviceIds[r]);
    const QString device = testsFolder + "/KAVEL_" + deviceIds[r];
    const QString usbId = channelId(*instrument);
    ASSERT_EQ(kavel->tests.size(), row.listed.size());
    for (std::size_t i = 0; i < row.listed.size(); ++i) {
      const ListedTest& t = row.listed[i];
      const TestModel& shown = kavel->tests[i];
      SCOPED_TRACE(t.name);
      EXPECT_EQ(shown.isSavedLocal, !t.savedIn.isEmpty())
          << "downloaded, or offered, as the library holds it";
      EXPECT_EQ(shown.path.toStdString(),
                (t.savedIn.isEmpty() ? QString() : device + "/" + t.savedIn).toStdString());
      if (shown.isSavedLocal) continue;
      downloaded.clear();
      ASSERT_TRUE(
          await(UsbDeviceService::instance().downloadTest(
                    kavel->serialNumber, *shown.id, DeviceTypeEnum::kavel, usbId, *kavel->id, shown.name))
              .isSuccess());
      ASSERT_TRUE(runUntil([&] { return !downloaded.empty(); }));
    }
    // Read again, every test of the instrument is downloaded, in a folder that opens as that test.
    ASSERT_TRUE(await(UsbDeviceService::instance().refreshData(usbId, kavel)).isSuccess());
    for (std::size_t i = 0; i < row.listed.size(); ++i) {
      const ListedTest& t = row.listed[i];
      const TestModel& shown = kavel->tests[i];
      SCOPED_TRACE(t.name);
      EXPECT_TRUE(shown.isSavedLocal);
      EXPECT_EQ(openedAs(shown.path), t.name + " " + std::to_string(t.start)) << "opened as another test";
    }
    for (const auto& [folder, log] : keptLogs) {
      if (folder.startsWith(device + "/")) {
        EXPECT_EQ(kavel_fixture::readFile(folder + "/TEST.LOG"), log) << qPrintable(folder);
      }
    }
    EXPECT_EQ(savedList(deviceIds[r]), row.savedAfter);
  }
}

// The library's copy of an instrument's test of `seconds` as a download leaves it, its log written only
// where a listing reads it (the header and records at each end, the rest a hole): a week's log is 271 MB.
void storeLongCopy(const QString& folder, const std::array<std::uint8_t, 12>& uuid, const ListedTest& t) {
  ASSERT_TRUE(QDir().mkpath(folder));
  kavel_fixture::Bytes head = logOf(uuid, t.number, t.name, t.start, 0);
  head.u16(62, static_cast<std::uint16_t>(t.seconds));  // the header's field wraps as the instrument's does
  const auto records = [](int from, int to) {
    kavel_fixture::Bytes out;
    for (int s = from; s < to; ++s) {
      for (std::uint8_t channel = 0; channel < 2; ++channel) {
        kavel_fixture::Record r;
        r.channel = channel;
        r.index = static_cast<std::uint16_t>(s);
        r.timestamp = 1700000000000 + s * 1000LL;
        out.append(kavel_fixture::record(r));
      }
    }
    return out;
  };
  QFile log(folder + "/TEST.LOG");
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  ASSERT_TRUE(log.write(head.append(records(0, 8)).toByteArray()) > 0);
  const qint64 pair = 2 * 224;
  ASSERT_TRUE(log.resize(320 + pair * t.seconds));
  ASSERT_TRUE(log.seek(320 + pair * (t.seconds - 8)));
  ASSERT_EQ(log.write(records(t.seconds - 8, t.seconds).toByteArray()), 8 * pair);
  log.close();
  for (const char* name : {"AUDIO.DIR", "MIC0.BIN", "MIC1.BIN"})
    ASSERT_TRUE(kavel_fixture::writeFile(folder + "/" + name, ""));
}

// The instrument lists a test's seconds in 16 bits, which a test longer than 18 h wraps (a day reads
// 05:47:44). Where the library holds the test, the list shows the whole length its copy's log gives, as
// the Saved list does; where nothing more is known, the instrument's own field stands.
TEST_F(InstrumentServicesTest, ListedTestsShowTheWholeLengthOfTheirSavedCopies) {
  kavel_sim::Kavel3State state;
  auto uuid = state.uuid;
  uuid[11] = 0x71;  // plug's default
  QString deviceId;
  for (const std::uint8_t b : uuid) deviceId += QString::asprintf("%02X", b);
  const std::int64_t start = 1700172780000;
  const ListedTest tests[] = {{3, "DAY", start, 24 * 3600, "3"},
                              {4, "TWO DAYS", start + 2 * 86400000LL, 48 * 3600, "4"},
                              {5, "WEEK", start + 5 * 86400000LL, 7 * 24 * 3600, "5"},
                              {6, "SHORT", start + 13 * 86400000LL, 600, ""}};
  const QString device = FileService::instance()._testsFolder() + "/KAVEL_" + deviceId;
  for (const ListedTest& t : tests) {
    state.tests.push_back({t.start, t.number, static_cast<std::uint16_t>(t.seconds), t.name,
                           kavel_sim::GeneratedTestFiles(t.number)});
    if (!t.savedIn.isEmpty()) storeLongCopy(device + "/" + t.savedIn, uuid, t);
  }
  const auto kavel = connect(*plug("KV0000000031", state));
  ASSERT_NE(kavel, nullptr);
  ASSERT_EQ(kavel->id.value_or(QString()), deviceId);
  std::vector<std::string> shown;
  for (const TestModel& t : kavel->tests) {
    shown.push_back(t.name.toStdString() + " " + (t.isSavedLocal ? "saved " : "") +
                    DateTimeHelper::getStringHourFromDuration(t.duration.count()).toStdString());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"DAY saved 24:00:00", "TWO DAYS saved 48:00:00",
                                             "WEEK saved 168:00:00", "SHORT 00:10:00"}));
  // The same lengths as the Saved list's.
  TestFileService::instance()->getAllFromDevice(deviceId);
  std::map<QString, std::chrono::microseconds> saved;
  for (const TestModel& t : TestFileService::instance()->tests()) saved[t.name] = t.duration;
  for (const TestModel& t : kavel->tests) {
    if (!t.isSavedLocal) continue;
    EXPECT_EQ(saved[t.name], t.duration) << t.name.toStdString();
  }
}

TEST_F(InstrumentServicesTest, DeleteSendsTheTestNumberAndSaysSo) {
  kavel_sim::Kavel3State state;
  state.tests = {storedTest(1, 5), storedTest(3, 5)};
  auto instrument = plug("KV0000000001", state);
  const auto kavel = connect(*instrument);
  ASSERT_NE(kavel, nullptr);
  const auto status =
      await(UsbDeviceService::instance().deleteTest(*kavel->id + ":3:0", channelId(*instrument)));
  EXPECT_TRUE(status.hasCode(AppResponseCodesEnum::testDeleted));
  ASSERT_EQ(instrument->State().tests.size(), 1u);
  EXPECT_EQ(instrument->State().tests[0].id, 1u);
}

TEST_F(InstrumentServicesTest, RefreshOfAnotherFamilyMakesNoTraffic) {
  auto device = std::make_shared<DeviceModel>(DeviceModelArgs{.type = DeviceTypeEnum::fendra});
  EXPECT_TRUE(await(UsbDeviceService::instance().refreshData("FENDRA:1", device)).isSuccess());
  EXPECT_EQ(channel->outstanding(), 0);
}

}  // namespace
}  // namespace device_link_test
