// The device link against the real plugin library and the simulated instrument: the plugin runs on
// the embedding's platform thread; replies come through the Qt event loop; the device link's own
// timers run on virtual time, which only moves while no channel call is outstanding.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <iostream>

#include "kavel_simulator/kavel3_instrument.h"
#include "plugin_embedding/plugin_host.h"
#include "quorvel_async/virtual_scheduler.h"
#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"
#include "quorvel_usb/core/interfaces/quorvel_usb_platform_interface.h"
#include "quorvel_usb/core/platforms/quorvel_usb_channel.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"
#include "quorvel_usb_plugin/quorvel_usb_plugin_c_api.h"

using quorvel_usb::Json;

namespace {

// Counts calls in flight, so that virtual time waits for the real plugin.
class CountingChannel : public QuorvelUsbChannel {
 public:
  explicit CountingChannel(std::shared_ptr<QuorvelUsbChannel> inner) : inner_(std::move(inner)) {}
  // Counts a call from the moment it is handed on until its reply arrives.
  void invokeMethod(const QString& method, const plugin_embedding::EncodableValue& arguments,
                    ReplyHandler onReply) override {
    // Raised before the call is handed on, so that a reply given at once cannot take the count
    // below zero. The reply handler captures this, so the channel has to outlive its outstanding
    // calls.
    ++pending;
    inner_->invokeMethod(method, arguments,
                         [this, onReply = std::move(onReply)](const plugin_embedding::MethodReply& r) {
                           // Lowered before the handler runs, because the handler may resume a
                           // coroutine that makes the next call, which then counts for itself.
                           --pending;
                           onReply(r);
                         });
  }
  // Calls from the plugin to the program pass straight through and are not counted; they do not
  // hold up virtual time.
  void setMethodCallHandler(MethodCallHandler handler) override {
    inner_->setMethodCallHandler(std::move(handler));
  }
  int pending = 0;

 private:
  std::shared_ptr<QuorvelUsbChannel> inner_;
};

// Drops the singletons of the device link, so that no test starts with state from the one before.
// Runs at both ends of a test.
void resetDeviceLink() {
  QuorvelUsbCommService::destroyInstance();
  UsbTaskController::destroyInstance();
  KavelUsbCommService::destroyInstance();
  MethodChannelController::destroyInstance();
  QuorvelUsbPlatformInterface::setInstance(nullptr);
  KavelUsbPlatFormInterface::setInstance(nullptr);
}

// Puts the device link on top of the hosted plugin and a simulated instrument. SetUp builds the
// chain from the instrument upwards, pumpUntil drives it, and TearDown takes it apart from the
// top.
class PluginSimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kavel_sim::Reset();
    kavel_sim::Kavel3State state;
    state.name = "ROOM 7";
    // The ids 7 and 9 differ from the positions 0 and 1, so mixing up the two would show.
    state.tests.push_back({1700000000000, 7, 600, "Morning", kavel_sim::GeneratedTestFiles(7)});
    state.tests.push_back({1700086400000, 9, 300, "Evening", kavel_sim::GeneratedTestFiles(9)});
    instrument_ = kavel_sim::Kavel3Instrument::Plug("KV0000000001", state);
    resetDeviceLink();
    host_ = std::make_unique<plugin_embedding::PluginHost>();
    host_->addPlugin(&QuorvelUsbPluginCApiRegisterWithRegistrar);
    // The counter wraps the channel to the host and is installed before a test asks for a service,
    // so that the services' calls pass through it.
    channel_ = std::make_shared<CountingChannel>(std::make_shared<EmbeddingUsbChannel>(host_.get()));
    QuorvelUsbChannel::setInstance(channel_);
  }

  void TearDown() override {
    // Asks hasInstance() first, so that teardown does not create a service merely to stop it.
    if (QuorvelUsbCommService::hasInstance()) {
      QuorvelUsbCommService::instance().stop();
    }
    if (UsbTaskController::hasInstance()) {
      UsbTaskController::instance().stop();
    }
    // The condition is never met, so this runs for 2000 ms of virtual time and lets outstanding
    // calls finish while the channel and the host still exist.
    pumpUntil([] { return false; }, 2000);
    resetDeviceLink();
    // The program's route to the plugin is removed before the host, because the embedding channel
    // was built on a raw pointer to that host.
    QuorvelUsbChannel::setInstance(nullptr);
    host_.reset();
    kavel_sim::Reset();
  }

  // Runs Qt events; advances virtual time by 1 ms whenever no call waits for the plugin.
  bool pumpUntil(const std::function<bool()>& done, std::int64_t virtualLimitMs = 60000) {
    const std::int64_t end = scheduler_.nowMs() + virtualLimitMs;
    QElapsedTimer real;
    real.start();
    while (!done()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      if (channel_->pending > 0) {
        // Real time limit for a plugin that does not reply. It is measured from the start of this
        // function, not from the single call, and looked at only while a call is outstanding.
        if (real.elapsed() > 30000) {
          return false;
        }
        continue;
      }
      if (scheduler_.nowMs() >= end) {
        return false;
      }
      // Small steps let a call started by one timer be noticed before the next timer is due.
      scheduler_.advanceBy(1);
    }
    return true;
  }

  // Declared before scope_, which refers to it: members are destroyed in reverse order, so the
  // scheduler outlives its use as the current instance.
  quorvel::VirtualScheduler scheduler_;
  quorvel::ScopedSchedulerInstance scope_{scheduler_};
  std::shared_ptr<kavel_sim::Kavel3Instrument> instrument_;
  std::unique_ptr<plugin_embedding::PluginHost> host_;
  std::shared_ptr<CountingChannel> channel_;
};

}  // namespace

TEST_F(PluginSimulatorTest, APluggedInstrumentReachesWaitingForDataAndReadsInFull) {
  QuorvelUsbCommService& service = QuorvelUsbCommService::instance();
  // Fetches the list anew at each call, as its content changes while events are pumped; gives null
  // as long as nothing is connected.
  auto record = [&]() -> std::shared_ptr<UsbConnectedDeviceModel> {
    auto list = service.connectedDevices();
    return list->empty() ? nullptr : list->front();
  };
  ASSERT_TRUE(
      pumpUntil([&] { return record() && record()->status == UsbConnectionStatusEnum::waitingData; }));
  EXPECT_EQ(record()->usbId, "KAVEL:KV0000000001");
  // Twelve bytes as 24 hex digits; the third test changes the last one, 0x31, to tell a second
  // instrument apart.
  EXPECT_EQ(record()->uuid, "30002B001151333238363731");
  EXPECT_EQ(record()->name, "ROOM 7");

  // Empty until the read has ended, so it serves as the signal to stop pumping as well as the
  // result.
  std::optional<ResponseWith<Json>> all;
  // Kept in a named variable: the coroutine reaches its captures through this lambda object even
  // after it has been suspended.
  auto read = [&]() -> QCoro::Task<void> {
    auto task = KavelUsbCommService::instance().getAll(UsbCommandModel{"KAVEL:KV0000000001", {}});
    all = co_await std::move(task);
  };
  auto running = read();
  ASSERT_TRUE(pumpUntil([&] { return all.has_value(); }));
  EXPECT_TRUE(all->first.isSuccess());
  const Json& map = all->second;
  EXPECT_EQ(map.size(), 18u);
  EXPECT_EQ(map["uuid"], "30002B001151333238363731");
  EXPECT_EQ(map["name"], "ROOM 7");
  // This and the other settings not given in SetUp are the simulator's own defaults.
  EXPECT_EQ(map["password"], "1234");
  EXPECT_EQ(map["brightness"], 80);
  EXPECT_EQ(map["isDarkTheme"], true);
  EXPECT_EQ(map["screenTimeout"], 30);
  EXPECT_EQ(map["inactivityTimeout"], 10);
  EXPECT_EQ(map["fwVersion"], (Json{{"major", 3}, {"minor", 1}, {"patch", 0}}));
  EXPECT_EQ(map["storageInfo"], (Json{{"used", 120}, {"total", 7580}}));
  EXPECT_EQ(map["serialNumber"], "KV0000000001");
  EXPECT_EQ(map["numberOfTests"], 2);
  ASSERT_EQ(map["tests"].size(), 2u);
  EXPECT_EQ(map["tests"][1]["id"], 9);
  EXPECT_EQ(map["tests"][1]["name"], "Evening");
  EXPECT_EQ(map["testSettings"]["name"], "TEST");
  EXPECT_EQ(map["testSettings"]["duration"], 480);
  EXPECT_EQ(map["rawRecordingSettings"]["threshold"], 90);
  // Only the presence of the keys is checked here, not their values.
  EXPECT_TRUE(map["deviceDateTime"].contains("retrievedAt"));
  EXPECT_TRUE(map["deviceDateTime"].contains("hour"));
  EXPECT_EQ(map["tamperStatus"], 0);
}

TEST_F(PluginSimulatorTest, TheProbeTakesBusyDuringADownloadThatIsNotQueuedYetAsPresent) {
  // The plugin knows the instrument; the device link's timers are not started.
  std::optional<std::optional<QStringList>> listed;
  // The outer optional tells that the call has ended, the inner one is its result, which may
  // itself be empty.
  auto list = [&]() -> QCoro::Task<void> {
    auto call = QuorvelUsbPlatformInterface::instance().zorpCommListDevices();
    listed = co_await std::move(call);
  };
  auto listing = list();
  ASSERT_TRUE(pumpUntil([&] { return listed.has_value(); }));
  const QString id = "KAVEL:KV0000000001";

  // The download is accepted and its worker held at its first read; the program has not queued
  // the task yet, so only the plugin knows the instrument is busy.
  kavel_sim::CloseInGate();
  // Removes its directory when it goes out of scope, so it has to live until the download is over.
  QTemporaryDir folder;
  bool accepted = false;
  auto start = [&]() -> QCoro::Task<void> {
    auto call = KavelUsbPlatFormInterface::instance().kavel3DownloadTest(id, 7, folder.path());
    co_await std::move(call);
    accepted = true;
  };
  auto starting = start();
  ASSERT_TRUE(pumpUntil([&] { return accepted; }));
  // A precondition: with the task already queued, the program could answer from its own list and
  // the plugin's busy reply would go untested.
  ASSERT_FALSE(UsbTaskController::instance().isTaskRunningForDevice(id));

  std::optional<ResponseStatusModel> probed;
  std::optional<ResponseWith<QString>> uuid;
  // Asks twice under the same conditions: the probe only wants to know whether the instrument is
  // there, so busy counts as yes, while getUuid needs data and fails.
  auto probe = [&]() -> QCoro::Task<void> {
    auto p = KavelUsbCommService::instance().probe(UsbCommandModel{id, {}});
    probed = co_await std::move(p);
    auto u = KavelUsbCommService::instance().getUuid(UsbCommandModel{id, {}});
    uuid = co_await std::move(u);
  };
  auto probing = probe();
  ASSERT_TRUE(pumpUntil([&] { return uuid.has_value(); }));
  EXPECT_TRUE(probed->isSuccess());
  EXPECT_TRUE(uuid->first.isFailed());  // the read itself is refused while the task runs

  kavel_sim::OpenInGate();
  // Lets the released worker get on with the download before the folder and the simulator are
  // taken down.
  ASSERT_TRUE(pumpUntil([&] { return instrument_->FramesWith(0x50).size() == 4; }));
}

namespace {

// Megabytes of the large download; QUORVEL_LARGE_DOWNLOAD_MB=700 for a download of a day's audio.
std::size_t largeDownloadBytes() {
  const QByteArray mb = qgetenv("QUORVEL_LARGE_DOWNLOAD_MB");
  const std::size_t megabytes = mb.isEmpty() ? 24 : static_cast<std::size_t>(mb.toULongLong());
  // Shifting by 20 multiplies by 1048576, so the default of 24 gives 25165824 bytes.
  return megabytes << 20;
}

}  // namespace

// A long download of one instrument beside a second one, with the program's listing and probe
// running all along: neither instrument is ever taken as disconnected, and the file arrives whole.
// With QUORVEL_LARGE_DOWNLOAD_REAL_TIME=1 the program's clock follows real time even while calls
// wait for the plugin, as the program's own timers do (a by-hand check: slow by nature).
TEST_F(PluginSimulatorTest, ALongDownloadBesideASecondInstrumentDisconnectsNeither) {
  const std::size_t bytes = largeDownloadBytes();
  const bool realTime = qgetenv("QUORVEL_LARGE_DOWNLOAD_REAL_TIME") == "1";
  instrument_->Update([&](kavel_sim::Kavel3State& s) {
    auto& audio = s.tests[0].files[2].content;
    audio.resize(bytes);
    // The low byte of i alone would repeat every 256 bytes and hide a lost block. The shifted part
    // changes every 2048 bytes: byte 0 is 0 but byte 2048 is 1, and the pattern repeats only after
    // 512 KiB.
    for (std::size_t i = 0; i < bytes; ++i) audio[i] = static_cast<std::uint8_t>(i ^ (i >> 11));
  });
  kavel_sim::Kavel3State second;
  second.name = "ROOM 8";
  // Gives the second instrument a uuid of its own, different in the last byte.
  second.uuid[11] = 0x32;
  auto other = kavel_sim::Kavel3Instrument::Plug("KV0000000002", second);
  const QString id = "KAVEL:KV0000000001";
  const QString otherId = "KAVEL:KV0000000002";

  QuorvelUsbCommService& service = QuorvelUsbCommService::instance();
  QStringList disconnects;
  // Listens to every published list, because a short disconnect could come and go between two
  // looks at the current state.
  auto watch = service.streamConnectedDevices().listen([&](const QuorvelUsbCommService::ListPtr& list) {
    for (const auto& record : *list) {
      if (record->status == UsbConnectionStatusEnum::disconnected) disconnects << record->usbId.value_or("");
    }
  });
  auto both = [&] {
    int waiting = 0;
    const auto records = service.connectedDevices();
    for (const auto& record : *records) {
      waiting += record->status == UsbConnectionStatusEnum::waitingData ? 1 : 0;
    }
    return waiting == 2;
  };
  ASSERT_TRUE(pumpUntil(both));

  QTemporaryDir folder;
  std::optional<ResponseStatusModel> started;
  auto start = [&]() -> QCoro::Task<void> {
    auto call = KavelUsbCommService::instance().downloadTest(UsbCommandModel{id, {7, folder.path()}});
    started = co_await std::move(call);
  };
  auto starting = start();
  // Baseline for the number printed at the end, so that it leaves out frames from before the
  // download.
  const std::size_t probesBefore = other->FramesWith(0x02).size();
  // False also while the task is not in the list yet, so the wait covers the time until it is
  // queued.
  auto ended = [&] {
    const auto tasks = UsbTaskController::instance().tasks();
    for (const auto& task : *tasks) {
      if (task.usbId == id && task.status != UsbStatusEnum::running) return true;
    }
    return false;
  };
  if (realTime) {
    QElapsedTimer clock;
    clock.start();
    std::int64_t last = 0;
    while (!ended() && clock.elapsed() < 300000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      const std::int64_t now = clock.elapsed();
      // Moves virtual time by the real milliseconds passed since the last round, whether or not a
      // call is outstanding; this is where the loop differs from pumpUntil.
      scheduler_.advanceBy(now - last);
      last = now;
    }
  } else {
    // The limit is one hour of virtual time, far above the default, as the clock moves on between
    // the calls of a long download.
    ASSERT_TRUE(pumpUntil(ended, 3600000));
  }
  const std::size_t probesDuring = other->FramesWith(0x02).size() - probesBefore;
  std::cout << "download of " << (bytes >> 20) << " MB; the second instrument was asked " << probesDuring
            << " times meanwhile" << std::endl;
  ASSERT_TRUE(started && started->isSuccess());
  bool completed = false;
  const auto tasks = UsbTaskController::instance().tasks();
  for (const auto& task : *tasks) {
    completed |= task.usbId == id && task.status == UsbStatusEnum::completed;
  }
  EXPECT_TRUE(completed);
  // Two more probe periods after the end.
  const std::int64_t after = scheduler_.nowMs() + 2 * QuorvelUsbCommService::kLivenessMs;
  pumpUntil([&] { return scheduler_.nowMs() >= after; });

  EXPECT_TRUE(disconnects.isEmpty()) << disconnects.join(", ").toStdString();
  const auto records = service.connectedDevices();
  for (const auto& record : *records) {
    EXPECT_NE(record->status, UsbConnectionStatusEnum::disconnected)
        << record->usbId.value_or("").toStdString();
  }
  QFile audio(folder.filePath("MIC0.BIN"));
  ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
  ASSERT_EQ(static_cast<std::size_t>(audio.size()), bytes);
  bool same = true;
  // Compares in pieces of 1 MiB, so that a large file need not fit in memory. The inner loop moves
  // the offset on, and each byte is worked out again with the formula that filled the file.
  for (std::size_t at = 0; same && at < bytes;) {
    const QByteArray chunk = audio.read(1 << 20);
    for (qsizetype i = 0; i < chunk.size(); ++i, ++at) {
      same &= static_cast<std::uint8_t>(chunk[i]) == static_cast<std::uint8_t>(at ^ (at >> 11));
    }
    // An empty read does not move the offset, so without this exit the loop would not end.
    if (chunk.isEmpty()) break;
  }
  EXPECT_TRUE(same);
}
