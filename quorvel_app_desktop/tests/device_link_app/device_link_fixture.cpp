/*
 * Runs the program's device link against a simulated instrument on a virtual clock, so that waits
 * of many seconds pass quickly. The constructor clears the process-wide services, builds fresh
 * ones over a temporary folder and puts a counting channel in front of the plugin host. Tests
 * drive everything by runUntil, runFor or await, which come down to step: it handles Qt events,
 * then moves the clock by 1 ms unless a plugin call or download is still open. As the services
 * outlive a single test, the destructor stops them, lets virtual time run on and only then
 * destroys them.
 */
#include "device_link_fixture.h"

#include "platform/services/http_service.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/device_update_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "kavel_simulator/usb_bus.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "platform/services/shared_pref_service.h"
#include "plugin_embedding/plugin_host.h"
#include "quorvel_usb/core/controllers/method_channel_controller.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"
#include "quorvel_usb/core/interfaces/quorvel_usb_platform_interface.h"
#include "quorvel_usb/core/services/kavel_usb_comm_service.h"
#include "quorvel_usb/core/services/quorvel_usb_comm_service.h"
#include "quorvel_usb_plugin/quorvel_usb_plugin_c_api.h"

namespace device_link_test {

namespace {

void resetDeviceLink() {
  UsbController::destroyInstance();
  QuorvelUsbCommService::destroyInstance();
  UsbTaskController::destroyInstance();
  KavelUsbCommService::destroyInstance();
  MethodChannelController::destroyInstance();
  QuorvelUsbPlatformInterface::setInstance(nullptr);
  KavelUsbPlatFormInterface::setInstance(nullptr);
}

}  // namespace

CountingChannel::CountingChannel(plugin_embedding::PluginHost* host) : inner_(host) {}

void CountingChannel::invokeMethod(const QString& method, const plugin_embedding::EncodableValue& arguments,
                                   ReplyHandler onReply) {
  // Counted before the call is passed on, so that a reply given at once, inside invokeMethod,
  // cannot take the count below zero. The reply handler holds its own share of the counter and may
  // therefore run after this channel is gone.
  ++*outstanding_;
  inner_.invokeMethod(
      method, arguments,
      [count = outstanding_, onReply = std::move(onReply)](const plugin_embedding::MethodReply& reply) {
        --*count;
        onReply(reply);
      });
}

void CountingChannel::setMethodCallHandler(MethodCallHandler handler) {
  inner_.setMethodCallHandler(std::move(handler));
}

DeviceLinkAppTest::DeviceLinkAppTest() {
  kavel_sim::Reset();
  resetDeviceLink();
  FileService::replaceInstance(std::make_unique<FileService>(home_.path()));
  FileService::instance().initFolders();
  TestFileService::shutdown();
  TestFileService::init(FileService::instance());
  SharedPrefService::replaceInstance(std::make_unique<SharedPrefService>(
      std::make_unique<SettingsStore>(home_.filePath(QStringLiteral("settings.json"))),
      std::make_unique<SecretStore>(QStringLiteral("quorvel-test"),
                                    home_.filePath(QStringLiteral("secrets.json")),
                                    SecretStore::Backend::FileOnly, &scheduler)));
  SharedPrefService::instance().open();
  host_ = std::make_unique<plugin_embedding::PluginHost>();
  host_->addPlugin(QuorvelUsbPluginCApiRegisterWithRegistrar);
  channel = std::make_shared<CountingChannel>(host_.get());
  QuorvelUsbChannel::setInstance(channel);
}

DeviceLinkAppTest::~DeviceLinkAppTest() {
  // Not every test starts the controllers, so each one is asked for before it is stopped.
  if (UsbController::hasInstance()) UsbController::instance().dispose();
  if (QuorvelUsbCommService::hasInstance()) QuorvelUsbCommService::instance().stop();
  if (UsbTaskController::hasInstance()) UsbTaskController::instance().stop();
  // Let open calls and coroutines end before the objects they use go.
  runFor(3000);
  DeviceUpdateService::destroyInstance();
  resetDeviceLink();
  QuorvelUsbChannel::setInstance(nullptr);
  host_->shutdown();
  host_.reset();
  TestFileService::shutdown();
  NotificationController::setSink(nullptr);
  kavel_sim::Reset();
}

void DeviceLinkAppTest::step() {
  QCoreApplication::processEvents();
  // A download over loopback runs in real time too: the clock holds until it has its answer, or a
  // busy machine would see the waits around it run out first.
  if (channel->outstanding() > 0 ||
      (clockHoldsForHttp && HttpService::hasInstance() && HttpService::instance().inFlight() > 0)) {
    // Returning without advancing means that only the real-time limit in runUntil can end a wait
    // on a call that is never answered.
    QThread::usleep(20);
    return;
  }
  // A download or update runs on the plugin's own worker thread in real time: while one runs, virtual
  // time moves slowly enough that the queue's 10 s expiry never outruns a busy machine.
  if (UsbTaskController::hasInstance()) {
    for (const auto tasks = UsbTaskController::instance().tasks(); const auto& task : *tasks) {
      if (task.status == UsbStatusEnum::running) {
        // At 200 µs for each virtual millisecond, the 10 s expiry takes 10000 steps and so at
        // least 2 s of real time.
        QThread::usleep(200);
        break;
      }
    }
  }
  scheduler.advanceBy(1);
}

bool DeviceLinkAppTest::runUntil(const std::function<bool()>& done, std::int64_t limitMs) {
  const std::int64_t end = scheduler.nowMs() + limitMs;
  QElapsedTimer real;
  real.start();
  while (!done()) {
    // Two limits apply: the virtual one given by the caller, and 60 s of real time for when the
    // clock is held. `done` is asked first, so a condition met by the very last step still counts
    // as success.
    if (scheduler.nowMs() >= end || real.elapsed() > 60000) return false;
    step();
  }
  return true;
}

void DeviceLinkAppTest::runFor(std::int64_t ms) {
  const std::int64_t end = scheduler.nowMs() + ms;
  // The limit lies 1 ms past the end so that the condition is what stops the loop: from 500,
  // runFor(100) ends at 600 while the limit would be 601.
  runUntil([&] { return scheduler.nowMs() >= end; }, ms + 1);
}

std::shared_ptr<kavel_sim::Kavel3Instrument> DeviceLinkAppTest::plug(const std::string& serial,
                                                                     kavel_sim::Kavel3State state,
                                                                     std::uint8_t last) {
  // With the default state this byte alone tells two uuids apart, so a test with several
  // instruments passes a different value for each.
  state.uuid[11] = last;
  return kavel_sim::Kavel3Instrument::Plug(serial, std::move(state));
}

void DeviceLinkAppTest::setClockBehind(kavel_sim::Kavel3State& state, std::int64_t programNowMs,
                                       std::int64_t lagMs) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(programNowMs - lagMs);
  // The year is kept as one byte counted from 2000, so 2031 becomes 31.
  state.clock = {static_cast<std::uint8_t>(local.time().hour()),
                 static_cast<std::uint8_t>(local.time().minute()),
                 static_cast<std::uint8_t>(local.time().second()),
                 static_cast<std::uint8_t>(local.date().day()),
                 static_cast<std::uint8_t>(local.date().month()),
                 static_cast<std::uint8_t>(local.date().year() - 2000)};
  // Taken from the simulator's own clock, not from the program's time used above.
  state.clockSetAtMs = kavel_sim::NowMs();
}

}  // namespace device_link_test
