// Renders the device screens offscreen against the simulated instrument; with QUORVEL_SHOT_DIR set the
// pictures are written there for a look.
#include "../shared_ui/layout_check.h"
#include "date_time_helper.h"
#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/device_service.h"
#include "device_link_fixture.h"
#include "device_screens/devices/device_cubit.h"
#include "device_screens/devices/device_page.h"
#include "device_screens/home_module/home_page.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/kavel_wrap_view.h"
#include "device_screens/kavel/main/kavel_main_page.h"
#include "device_screens/kavel/settings/kavel_settings_system_page.h"
#include "device_screens/kavel/settings/kavel_settings_test_page.h"
#include "device_screens/kavel/settings/kavel_settings_update_page.h"
#include "device_screens/kavel/settings/kavel_settings_warnings_page.h"
#include "device_screens_support.h"
#include "framework/router_outlet.h"
#include "platform/services/shared_pref_service.h"
#include "shared_ui/styles/app_colors.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QSet>

#include <functional>
#include <optional>

namespace device_screens_test {
namespace {

using device_link_test::DeviceLinkAppTest;

// Fixture that brings up the service and the cubit over a simulated instrument in two steps,
// connectInstrument() and then openInstrument(). The second relies on the device that the first
// waited for.
class ScreenshotsTest : public DeviceLinkAppTest {
 protected:
  // The palette belongs to the whole application, so it is set before a test builds its widgets,
  // which then inherit it.
  ScreenshotsTest() {
    QPalette p;
    p.setColor(QPalette::Window, AppColors::background);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, AppColors::panel);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, AppColors::panel);
    p.setColor(QPalette::ButtonText, Qt::white);
    QApplication::setPalette(p);
  }
  // The cubit was given a raw pointer to the service, so the fixture lets go of it first. The
  // service is disposed before it is freed, and it is null when a test never connected an
  // instrument.
  ~ScreenshotsTest() override {
    kavel.reset();
    if (service) service->dispose();
    service.reset();
  }

  // Shows widget at 1440 x 900, lets it settle and saves it; the picture must not be blank.
  void shoot(QWidget& widget, const QString& name) {
    // Makes the widget paint its own background from the palette's Window colour, which a plain
    // QWidget does not do by default.
    widget.setAutoFillBackground(true);
    widget.resize(1440, 900);
    widget.show();
    // Settles in three steps: time for pending work, then the events it posted, then deferred
    // deletions. processEvents() does not carry out the last kind, so widgets released with
    // deleteLater() could still be in the picture without the explicit call.
    runFor(50);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QImage image = widget.grab().toImage();
    // A failed ASSERT returns from this helper only; the calling test goes on with its next
    // picture.
    ASSERT_FALSE(image.isNull()) << name.toStdString();
    // Something is drawn: the picture is not one flat colour.
    QSet<QRgb> colours;
    // Every seventh pixel in both directions is enough to find the colours: at 1440 x 900 with a
    // pixel ratio of 1 that is 206 x 129 = 26574 samples instead of about 1.3 million.
    for (int y = 0; y < image.height(); y += 7) {
      for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
    }
    // At least four different colours are needed, so a background with one or two flat panels does
    // not pass as a drawn page.
    EXPECT_GT(colours.size(), 3) << name.toStdString();
    const QString dir = qEnvironmentVariable("QUORVEL_SHOT_DIR");
    // Without the variable the checks above still run and nothing is written. The folder and its
    // missing parents are created on demand.
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
  }

  // The instrument's frame with the page in its outlet.
  void shootFramed(QWidget* page, const QString& name) {
    KavelWrapView frame;
    frame.outlet()->setView(page, false);
    shoot(frame, name);
  }

  // The simulated instrument connected and opened, as the instrument's pages see it.
  void connectInstrument(const kavel_sim::Kavel3State& state) {
    // The instrument handle and the start-up task are kept in the fixture because the device must
    // stay plugged in, and the start-up may go on, after this method returns.
    instrument_ = plug("KV0000000001", state);
    started_.emplace(UsbController::init());
    service = std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance());
    // Start-up is not awaited directly; time is run until the service reports exactly one ready
    // device. The ASSERT ends only this method, so openInstrument() must not be reached with an
    // empty list.
    ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  }
  // Needs a ready device: front() on an empty list is undefined, and so is reading an id that is
  // not set.
  void openInstrument() {
    const auto connected = service->readyDevices().front();
    DeviceActivityModel a;
    a.title = "Device settings updated";
    // Times are in milliseconds and relative to now: 3 * 3600000 is three hours back, and 2 *
    // 86400000 below is two days back.
    a.createdAt = DateTimeHelper::getTimestamp() - 3 * 3600000;
    a.type = DeviceActivitiesTypeEnum::updatedDeviceConfig;
    DeviceActivityModel b;
    b.title = "Report generated";
    b.createdAt = DateTimeHelper::getTimestamp() - 2 * 86400000LL;
    // Only this activity has a url, so the pictures cover entries with and without one.
    b.url = "report";
    connected->activities = {a, b};
    // Selects the device by writing the id directly. It has to come before the cubit is built on
    // this service, which is then expected to find its instrument.
    service->_currentDeviceId = *connected->id;
    // Starts from the program's own services and replaces just the two version calls, so the
    // update page shows fixed releases.
    auto services = KavelCubitServices::program();
    // The lambda is a coroutine and captures nothing. Captures would live in the lambda object,
    // not in the coroutine frame, so a reference to them could dangle after a suspension; the
    // record is therefore built inside.
    services.getUpdates = []() -> QCoro::Task<ResponseWith<VersionControlModel>> {
      VersionControlModel record;
      record.latestVersion = {.major = 3, .minor = 2};
      record.versions = {
          std::make_shared<VersionUpdateModel>(VersionModel{.major = 3, .minor = 2},
                                               QStringList{"Faster download"}),
          std::make_shared<VersionUpdateModel>(VersionModel{.major = 3, .minor = 1}, QStringList{"First"})};
      co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, record};
    };
    // Looks at the minor number only, which suffices for the two releases above: 3.1 counts as
    // outdated and 3.2 as current.
    services.checkIfDeviceIsUpdated = [](const VersionModel& v) { return v.minor >= 2; };
    kavel = std::make_shared<KavelCubit>(service.get(), std::move(services));
    // Gives the new cubit time for its first work before the status is read.
    runFor(150);
    ASSERT_EQ(kavel->state().status, KavelStatus::initial);
  }

  RecordingSink sink;
  RecordingRouter router;
  std::unique_ptr<DeviceService> service;
  std::shared_ptr<KavelCubit> kavel;
  std::shared_ptr<kavel_sim::Kavel3Instrument> instrument_;
  // Empty until connectInstrument() starts the controller, hence the optional.
  std::optional<QCoro::Task<void>> started_;
};

TEST_F(ScreenshotsTest, DeviceScreensRenderAgainstTheSimulator) {
  kavel_sim::Kavel3State state;
  state.name = "LAB3";
  state.sdCardSize = 7580;
  state.sdCardUsed = 2400;
  connectInstrument(state);
  // A remembered device that is not plugged in. The devices page below opens its first history
  // tile, and front() needs at least one to exist.
  auto old = std::make_shared<KavelModel>();
  old->id = "OLD1";
  old->name = "WORKSHOP";
  old->type = DeviceTypeEnum::kavel;
  service->handleSelectedDevice(old);

  {
    // The cubit is declared before the page, so the page goes first at the end of the block. This
    // picture is taken before openInstrument() adds activities and selects the device.
    auto devices = std::make_shared<DeviceCubit>(service.get(), [] {});
    DevicePage page(devices);
    page.view()->historyTiles().front()->toggle();
    shoot(page, "devices");
  }

  openInstrument();
  shootFramed(new KavelMainPage(kavel), "kavel_main");
  shootFramed(new KavelSettingsSystemPage(kavel), "kavel_settings_system");
  shootFramed(new KavelSettingsTestPage(kavel), "kavel_settings_test");
  shootFramed(new KavelSettingsUpdatePage(kavel), "kavel_settings_update");
  DeviceLogModel log;
  log.type = DeviceLogTypeEnum::error;
  log.message = "Microphone not calibrated";
  log.createdAt = DateTimeHelper::getTimestamp();
  // The log goes straight into the shared model without a state change, so it must be there before
  // the warnings page is built.
  kavel->state().kavel->logs = {log};
  shootFramed(new KavelSettingsWarningsPage(kavel), "kavel_settings_warnings");

  // The home page is drawn from empty sources and needs nothing from the instrument.
  auto none = HomeSources::none();
  HomePage home(none);
  shoot(home, "home");
}

// Every instrument page at the program's first window size and at full HD: nothing cut, no sideways
// scrolling, no label wider than itself.
TEST_F(ScreenshotsTest, InstrumentPagesFitTheWindow) {
  kavel_sim::Kavel3State state;
  state.name = "LAB3";
  state.threshold = 80;  // the trigger level, below the page's range: shown with its message
  connectInstrument(state);
  openInstrument();
  // Factories instead of widgets: each window owns and destroys its page, so every size needs a
  // newly built one.
  const std::pair<const char*, std::function<QWidget*()>> pages[] = {
      {"kavel_main", [&] { return new KavelMainPage(kavel); }},
      {"kavel_settings_system", [&] { return new KavelSettingsSystemPage(kavel); }},
      {"kavel_settings_test", [&] { return new KavelSettingsTestPage(kavel); }},
      {"kavel_settings_update", [&] { return new KavelSettingsUpdatePage(kavel); }},
      {"kavel_settings_warnings", [&] { return new KavelSettingsWarningsPage(kavel); }},
  };
  for (const auto& size : layout_check::kWindowSizes) {
    // The named object keeps the locale in force for the whole pass, and the pages are built
    // inside it so that their texts are made in that language.
    const layout_check::UseLocale locale(size.locale);
    {
      // The devices page with the instrument's card.
      auto devices = std::make_shared<DeviceCubit>(service.get(), [] {});
      // Declared after the cubit, so the window and the page in it are destroyed while the cubit
      // still exists.
      std::unique_ptr<QWidget> window(layout_check::framed(new DevicePage(devices), size.size));
      runFor(50);
      layout_check::settle();
      // faults() returns a text, and an empty one means the layout holds. Comparing it with ""
      // prints the faults found when the check fails.
      EXPECT_EQ(layout_check::faults(window.get()), "") << "devices at " << size.name;
      layout_check::shoot(window.get(), QStringLiteral("devices_%1").arg(QLatin1String(size.name)));
    }
    for (const auto& [name, make] : pages) {
      auto* frame = new KavelWrapView;
      frame->outlet()->setView(make(), false);
      std::unique_ptr<QWidget> window(layout_check::framed(frame, size.size));
      runFor(50);
      layout_check::settle();
      EXPECT_EQ(layout_check::faults(window.get()), "") << name << " at " << size.name;
      layout_check::shoot(window.get(),
                          QStringLiteral("%1_%2").arg(QLatin1String(name), QLatin1String(size.name)));
    }
  }
}

}  // namespace
}  // namespace device_screens_test
