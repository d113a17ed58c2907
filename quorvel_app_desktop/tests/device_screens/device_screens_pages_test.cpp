// The devices page, the instrument's pages and the home page over their state holders.
#include "../shared_ui/layout_check.h"
#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/device_service.h"
#include "device_link_app/services/device_update_service.h"
#include "device_link_fixture.h"
#include "device_screens/device/custom_brightness_slider.h"
#include "device_screens/device/device_tiles.h"
#include "device_screens/device/instrument_cards.h"
#include "device_screens/devices/device_cubit.h"
#include "device_screens/devices/device_module.h"
#include "device_screens/devices/device_page.h"
#include "device_screens/home_module/home_cubit.h"
#include "device_screens/home_module/home_page.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/main/kavel_main_page.h"
#include "device_screens/kavel/settings/kavel_settings_system_page.h"
#include "device_screens/kavel/settings/kavel_settings_test_page.h"
#include "device_screens/kavel/settings/kavel_settings_update_page.h"
#include "device_screens/kavel/settings/kavel_settings_warnings_page.h"
#include "device_screens_support.h"
#include "framework/router.h"
#include "framework/router_outlet.h"
#include "i18n/translations.h"
#include "kavel_processing/models/kavel_version_update_model.h"
#include "platform/services/shared_pref_service.h"
#include "shared_ui/app_wrap_cubit.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/components/dropdowns/custom_version_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/overlays/custom_app_alert_modal.h"
#include "shared_ui/components/overlays/custom_app_snack_bar_modal.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTest>

namespace device_screens_test {
namespace {

using device_link_test::DeviceLinkAppTest;

// Fixture for tests that drive pages over a DeviceService and a KavelCubit. The usual order is
// makeService, then remember or a wait for a plugged instrument, then openKavel, then the page;
// remember and openKavel dereference the service, so they need makeService first.
class PagesTest : public DeviceLinkAppTest {
 protected:
  // The holders go before the service because they were built on its raw pointer. The service is
  // disposed before it is deleted, and the null check covers a test that never calls makeService,
  // such as the sign-out test, whose service belongs to a router module.
  ~PagesTest() override {
    kavel.reset();
    devices.reset();
    if (service) service->dispose();
    service.reset();
  }
  void makeService() {
    auto started = UsbController::init();
    service = std::make_unique<DeviceService>(UsbController::instance(), SharedPrefService::instance());
    // The stored history is read asynchronously, so the event loop runs until the service reports
    // it loaded. What a test remembers next is thus added after the load.
    runUntil([&] { return service->isHistoryLoaded(); }, 1000);
  }
  // Enters an instrument in the service's history through the same call that handles a selection.
  // Tests go on editing the returned model (calibration dates, test settings) and expect the page
  // to show those values, so such edits belong before openKavel.
  std::shared_ptr<KavelModel> remember(const QString& id, const QString& name) {
    auto m = std::make_shared<KavelModel>();
    m->id = id;
    m->name = name;
    m->type = DeviceTypeEnum::kavel;
    service->handleSelectedDevice(m);
    return m;
  }
  // The instrument's holder on a remembered instrument (or none), 100 ms on.
  void openKavel(const QString& id) {
    // Sets the current id directly, without a selection or navigation. An id that no known
    // instrument has, like "NONE", is how tests reach the no-device state.
    service->_currentDeviceId = id;
    auto services = KavelCubitServices::program();
    // The replacement functions capture the fixture and read record and hasRecord when they are
    // called. A test can therefore change the record after the holder has opened and have a later
    // check see the change.
    services.getUpdates = [this]() -> QCoro::Task<ResponseWith<VersionControlModel>> {
      co_return ResponseWith<VersionControlModel>{ResponseStatusModel{}, record};
    };
    // Packs a version into one number so that parts compare numerically: 3.10.0 gives 31000, 3.9.0
    // gives 30900 and 3.1.0 gives 30100. This orders correctly while minor and patch stay below
    // 100. Without a record the answer is false, so "up to date" is not claimed on missing data.
    services.checkIfDeviceIsUpdated = [this](const VersionModel& v) {
      return hasRecord && v.major * 10000 + v.minor * 100 + v.patch >= record.latestVersion.major * 10000 +
                                                                           record.latestVersion.minor * 100 +
                                                                           record.latestVersion.patch;
    };
    // Nothing is transferred: the chosen version's text is noted in updates and a default status
    // is returned. A null entry is accepted and leaves no note.
    services.processUpdate =
        [this](QString, std::shared_ptr<const VersionUpdateModel> e) -> QCoro::Task<ResponseStatusModel> {
      if (e) updates << e->version.getVersion();
      co_return ResponseStatusModel{};
    };
    // The holder gets a raw pointer to the service, which must outlive it. A second call replaces
    // the previous holder, so a test that loops drops its page first.
    kavel = std::make_shared<KavelCubit>(service.get(), std::move(services));
  }
  // Collects label texts first and TextBlock texts after them, so the order is by widget kind and
  // not by place on screen. isVisibleTo asks whether a widget would show if w were shown, which
  // lets tests read pages they never put on screen.
  static QStringList texts(const QWidget& w) {
    QStringList out;
    for (auto* l : w.findChildren<QLabel*>()) {
      if (l->isVisibleTo(&w)) out << l->text();
    }
    for (auto* b : w.findChildren<TextBlock*>()) {
      if (b->isVisibleTo(&w)) out << b->text();
    }
    return out;
  }

  RecordingSink sink;
  RecordingRouter router;
  std::unique_ptr<DeviceService> service;
  std::shared_ptr<KavelCubit> kavel;
  std::shared_ptr<DeviceCubit> devices;
  VersionControlModel record;
  // Steers only the up-to-date check; getUpdates hands out record whatever this says. With false,
  // a page still receives the record's default contents and has to cope with them.
  bool hasRecord = false;
  // Only the replacement processUpdate appends here, so an empty list shows that no update was
  // started.
  QStringList updates;
};

TEST_F(PagesTest, DevicesPageWithNothingShowsBothEmptyTextsAndOpensRememberedOnes) {
  makeService();
  int stops = 0;
  // The callback counts how often the holder runs its stop action; the end of the test disposes
  // twice and expects a single run.
  devices = std::make_shared<DeviceCubit>(service.get(), [&] { ++stops; });
  EXPECT_EQ(devices->state().status, DeviceStatus::initial);
  DevicePage page(devices);
  page.resize(1280, 720);
  EXPECT_EQ(texts(page).count(t().views.device.emptyData), 2);

  remember("A1", "ROOM A");
  remember("B2", "ROOM B");
  auto other = std::make_shared<DeviceModel>();
  other->id = "F1";
  other->name = "FENDRA ONE";
  other->type = DeviceTypeEnum::fendra;
  service->handleSelectedDevice(other);
  // The list changed in the service: the next event redraws the tiles.
  service->streamReadyDevices().add({});
  // History tiles group the remembered devices by type: the two Kavels share the first tile and
  // the Fendra has the second. The size is asserted first because the following lines index into
  // the list.
  auto tiles = page.view()->historyTiles();
  ASSERT_EQ(tiles.size(), 2);
  EXPECT_EQ(tiles[0]->title(), DeviceTypeEnum(DeviceTypeEnum::kavel).title().toUpper());
  EXPECT_EQ(tiles[0]->devices().size(), 2u);
  EXPECT_EQ(tiles[1]->devices().size(), 1u);
  EXPECT_FALSE(tiles[0]->isExpanded());

  // Opening a remembered Kavel keeps its place and leads to its pages.
  tiles[0]->open(1);
  EXPECT_EQ(service->_currentDeviceId, "B2");
  EXPECT_EQ(router.visited, QStringList{"/devices/kavel/main"});
  // Opening an entry passes through the same selection handling that added it, yet the history
  // must neither grow nor reorder: B2 is still the second of three.
  ASSERT_EQ(service->historyDevices().size(), 3u);
  EXPECT_EQ(*service->historyDevices()[1]->id, "B2");

  // Another type stays current and remembered but gets the warning.
  tiles[1]->open(0);
  // The count is still the one visit made by the Kavel, so opening the other type navigated
  // nowhere.
  EXPECT_EQ(router.visited.size(), 1);
  ASSERT_EQ(sink.alerts.size(), 1u);
  EXPECT_EQ(sink.alerts.back().status, ResponseStatusEnum::warning);
  EXPECT_EQ(service->_currentDeviceId, "F1");

  devices->dispose();
  // A repeated dispose must do nothing, because the stop action belongs to whoever created the
  // holder and may run only once.
  devices->dispose();
  EXPECT_EQ(stops, 1);
}

TEST_F(PagesTest, ConnectedInstrumentShowsACardThatOpensIt) {
  auto instrument = plug("KV0000000001");
  makeService();
  // Detection is asynchronous. Building the page before the instrument is in the ready list would
  // give it no card to find.
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  devices = std::make_shared<DeviceCubit>(service.get(), [] {});
  DevicePage page(devices);
  auto cards = page.findChildren<CustomDeviceCard*>();
  ASSERT_EQ(cards.size(), 1);
  EXPECT_EQ(cards[0]->nameText(), "KAVEL3");
  cards[0]->show();
  QTest::mouseClick(cards[0], Qt::LeftButton);
  EXPECT_EQ(router.visited, QStringList{"/devices/kavel/main"});
  EXPECT_EQ(service->historyDevices().size(), 1u);  // remembered on opening
}

TEST_F(PagesTest, MainViewShowsTheEmptyMessageWithoutInstrument) {
  makeService();
  openKavel("NONE");
  KavelMainPage page(kavel);
  page.resize(1500, 900);
  // No time has passed since openKavel, so the holder has not yet settled on a state. The page
  // shows placeholder storage cards and no figures; after 150 ms the missing instrument is known
  // and the empty message replaces them.
  EXPECT_TRUE(page.view()->informationValues().isEmpty());  // loading
  EXPECT_FALSE(page.findChildren<CustomStorageDeviceCard*>().isEmpty());
  runFor(150);
  QApplication::processEvents();
  EXPECT_EQ(kavel->state().status, KavelStatus::noDevice);
  EXPECT_TRUE(texts(page).contains(t().views.kavelMain.emptyData));
  // Widgets replaced by a rebuild are removed with deleteLater, and processEvents alone does not
  // run those deletions outside an event loop. Without this flush findChildren would still find
  // the placeholder cards.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page.findChildren<CustomStorageDeviceCard*>().isEmpty());
}

TEST_F(PagesTest, MainViewShowsTheInstrumentsFigures) {
  makeService();
  auto m = remember("A1", "ROOM A");
  // The stamps are milliseconds since 1970. Zero is shown as a real date, 01/01/1970, and not
  // treated as missing. 1731536000000 is 22:13:20 UTC on 13 November 2024, so the expected texts
  // depend on the zone: two hours ahead of UTC would give the 14th, and a zone behind UTC would
  // turn zero into 31/12/1969.
  m->info.lastCalibrationAt = 0;
  m->info.nextCalibrationAt = 1731536000000;
  // Three default test entries are enough, since the first information value is just their number.
  m->tests.resize(3);
  openKavel("A1");
  runFor(150);
  KavelMainPage page(kavel);
  page.resize(1600, 900);
  page.show();
  EXPECT_EQ(page.view()->informationValues(), (QStringList{"3", "01/01/1970", "13/11/2024"}));
  // Crossing 1440 px changes the shares of the storage card and the information row.
  EXPECT_TRUE(page.view()->isWideLayout());
  // Probes both sides of the limit: 1439 is narrow and 1440 itself already counts as wide.
  page.resize(1439, 900);
  EXPECT_FALSE(page.view()->isWideLayout());
  page.resize(1440, 900);
  EXPECT_TRUE(page.view()->isWideLayout());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The information card follows its own 1500 px threshold at every resize, also one that stays on
  // the wide side of 1440 (1920 to 1460).
  const auto cardWidth = [&] {
    // A resize may rebuild the section and leave the old card waiting for deletion. It is flushed
    // here so that only the current card is measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto cards = page.findChildren<CustomDeviceInfoSettingsCard*>();
    // The value -1 equals none of the expected widths, so a missing or duplicated card fails the
    // comparison instead of passing by chance.
    return cards.size() == 1 ? cards[0]->width() : -1;
  };
  // The order of the sizes matters because each resize starts from the previous one. 1499 to 1500
  // tests the exact limit, where 1500 already gives the 430 px card, and 1280 returns to the
  // narrow layout.
  for (const auto& [width, expected] :
       std::vector<std::pair<int, int>>{{1920, 430}, {1460, 350}, {1499, 350}, {1500, 430}, {1280, 350}}) {
    page.resize(width, 900);
    EXPECT_EQ(cardWidth(), expected) << "window " << width;
  }
  // A window too low for the card: the card keeps its rows apart and its column scrolls.
  page.resize(1280, 420);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  auto* left = page.findChild<QScrollArea*>("infoCardScroll");
  ASSERT_NE(left, nullptr);
  // The scrolled content must keep at least the card's minimum height instead of being squeezed
  // into the 420 px window. A scroll range above zero then shows that the rest can be reached.
  EXPECT_GE(left->widget()->height(), CustomDeviceInfoSettingsCard::kMinimumHeight);
  EXPECT_GT(left->verticalScrollBar()->maximum(), 0);
  page.resize(1280, 900);
  auto tiles = page.findChildren<CustomDeviceUpdateTile*>();
  ASSERT_EQ(tiles.size(), 1);
  // No record read: nothing is offered, so nothing is said to be available.
  EXPECT_EQ(tiles[0]->text(), t().components.customDeviceUpdateTile.noUpdate);
  tiles[0]->show();
  // The tile leads to the update page even when it has nothing to offer; navigation does not
  // depend on an available update.
  QTest::mouseClick(tiles[0], Qt::LeftButton);
  EXPECT_EQ(router.visited, QStringList{"/devices/kavel/settings-update"});
}

// The calibration dates stand in their dark rounded boxes at the program's window sizes: the box's
// colour fills the space around each date, and its corners are round.
TEST_F(PagesTest, MainViewDrawsTheCalibrationDatesInDarkRoundedBoxes) {
  makeService();
  auto m = remember("A1", "ROOM A");
  m->info.lastCalibrationAt = 0;
  m->info.nextCalibrationAt = 1731536000000;
  openKavel("A1");
  runFor(150);
  const QColor box(0x22, 0x22, 0x22);
  for (const QSize size : {QSize(1280, 720), QSize(1440, 900), QSize(1920, 1080)}) {
    // The page is placed in a window of the given size, and the unique_ptr owns that window.
    // Declared inside the loop, it is destroyed before the next size builds its own.
    std::unique_ptr<QWidget> window(layout_check::framed(new KavelMainPage(kavel), size, 245));
    const QImage picture = window->grab().toImage();
    // On a high-density screen the grabbed image has more pixels than the widget has units.
    // Positions are therefore multiplied by this ratio: at ratio 2, widget point (10, 5) is read
    // from pixel (20, 10).
    const qreal scale = picture.devicePixelRatio();
    // Index 0 is the number of tests, so the two dates are the information values 1 and 2.
    for (const int i : {1, 2}) {
      SCOPED_TRACE(
          QStringLiteral("date %1 at %2x%3").arg(i).arg(size.width()).arg(size.height()).toStdString());
      auto* value = window->findChild<QLabel*>(QStringLiteral("informationValue%1").arg(i));
      ASSERT_TRUE(value);
      ASSERT_FALSE(value->text().isEmpty());
      const QRect area(value->mapTo(window.get(), QPoint(0, 0)), value->size());
      // Guards the pixel reads below: with the label fully inside the window, each sampled point
      // lies within the picture.
      ASSERT_TRUE(window->rect().contains(area)) << "the date is out of sight";
      const auto at = [&](int x, int y) {
        return picture.pixelColor(qRound((area.x() + x) * scale), qRound((area.y() + y) * scale))
            .name()
            .toStdString();
      };
      const std::string dark = box.name().toStdString();
      // Counts pixels of exactly the box colour. More than three quarters must match: a 100 by 20
      // label has 2000 pixels and needs over 1500, which leaves room for glyphs and corners but
      // fails if only a frame were painted.
      int darkPixels = 0;
      for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) darkPixels += at(x, y) == dark ? 1 : 0;
      }
      // The date's glyphs take a small part of the box.
      EXPECT_GT(darkPixels, area.width() * area.height() * 3 / 4);
      // Points one pixel in from the middle of the top and left edges must be dark, so the fill
      // reaches the edges. The two outermost corner pixels must differ, which a plain rectangle
      // would not satisfy.
      EXPECT_EQ(at(area.width() / 2, 1), dark);
      EXPECT_EQ(at(1, area.height() / 2), dark);
      EXPECT_NE(at(0, 0), dark) << "the box has square corners";
      EXPECT_NE(at(area.width() - 1, area.height() - 1), dark) << "the box has square corners";
    }
  }
}

TEST_F(PagesTest, SystemSettingsNameFieldFiltersAndAnInvalidNameIsNotSent) {
  makeService();
  remember("A1", "ROOM");
  openKavel("A1");
  runFor(150);
  KavelSettingsSystemPage page(kavel);
  page.show();
  auto* name = page.view()->nameField();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "ROOM");
  name->lineEdit()->clear();
  // Keys are sent one by one so that the field's input filter runs as it does for a user. Of the
  // 16 characters the hyphen and the space are dropped, and the remaining 14 are cut to 12, losing
  // the final 9 and 0.
  QTest::keyClicks(name->lineEdit(), "ab-c d1234567890");
  EXPECT_EQ(name->text(), "abcd12345678");  // 12 characters, letters and digits only
  // Two characters is one below the minimum of three. The form key belongs to the holder, so the
  // check a save relies on can be run here without pressing the button.
  name->setText("ab");
  EXPECT_FALSE(kavel->systemSettingsFormKey.validate());
  EXPECT_EQ(name->validateMessage(), t().validator.validatorHelper.string({.minLength = 3}));

  // A list control rebuilds the page and keeps a name handed over earlier.
  kavel->handleNameChange("KEEP");
  kavel->handleThemeChange(true);
  // The pointer was taken before the rebuild, so this also needs the same field widget to survive
  // it. Its text must now come from the holder's state, not from the "ab" set above.
  EXPECT_EQ(name->text(), "KEEP");
  // The brightness tapped at 30 % of the track.
  QSlider* track = page.view()->brightnessSlider()->slider();
  // The usable track starts 10 px in from each end of the slider. For a width of 220 the 30 %
  // point is 10 + 200 * 0.30 = 70; taking 30 % of the full width would give 66 and miss the value.
  const int x30 = 10 + static_cast<int>((track->width() - 20) * 0.30);
  QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(x30, track->height() / 2));
  ASSERT_EQ(kavel->state().kavel->info.brightness, 30);
  // A remembered instrument: Save shows the two messages and sends nothing, and the edits stay as
  // the page shows them.
  sink.messages.clear();
  page.view()->pressSave();
  runFor(10);
  EXPECT_EQ(sink.messageCodes(), (QStringList{"deviceHistoryMode", "deviceNotReadyToSendData"}));
  EXPECT_TRUE(sink.alerts.empty());
  EXPECT_EQ(name->text(), "KEEP");
  EXPECT_EQ(kavel->state().kavel->name, "KEEP");
  EXPECT_EQ(kavel->state().kavel->info.brightness, 30);
  EXPECT_EQ(page.view()->brightnessSlider()->shownValue(), 30.0);
  EXPECT_TRUE(kavel->state().kavel->info.isDarkTheme);
}

TEST_F(PagesTest, SystemSettingsSaveRightAfterTypingWritesTheTypedName) {
  auto instrument = plug("KV0000000001");
  makeService();
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  openKavel(*service->readyDevices().front()->id);
  runFor(150);
  KavelSettingsSystemPage page(kavel);
  page.show();
  auto* name = page.view()->nameField();
  ASSERT_NE(name, nullptr);
  // Save pressed before the field's one-second tick has handed the new name over.
  name->lineEdit()->selectAll();
  // With the old text selected, typing replaces it. No time is allowed to pass before Save, so the
  // save has to take the text from the field itself and not wait for the periodic hand-over.
  QTest::keyClicks(name->lineEdit(), "room9");
  page.view()->pressSave();
  // The result alert marks the end of the asynchronous write. Only after it can the instrument's
  // own state be compared.
  ASSERT_TRUE(runUntil([&] { return !sink.alerts.empty(); }, 30000));
  EXPECT_EQ(sink.alerts.back().status, ResponseStatusEnum::success);
  // The name is written in upper case, while the field keeps what the user typed.
  EXPECT_EQ(instrument->State().name, "ROOM9");
  EXPECT_EQ(name->text(), "room9");
}

TEST_F(PagesTest, TestSettingsFieldsValidateAndLeavingDiscardsTheEdits) {
  makeService();
  auto m = remember("A1", "ROOM");
  // The duration is held in minutes and shown as hours and minutes: 300 becomes 05h:00.
  m->testConfig.duration = 300;
  m->testConfig.recordTriggerLevel = 100;
  openKavel("A1");
  runFor(150);
  // Held by pointer so that the test can destroy the page midway, which is how leaving it is
  // simulated. The view pointer taken from it must not be used after that.
  auto page = std::make_unique<KavelSettingsTestPage>(kavel);
  page->show();
  auto* view = page->view();
  EXPECT_EQ(view->durationField()->text(), "05h:00 min");
  EXPECT_TRUE(view->durationField()->validate());
  EXPECT_EQ(view->triggerField()->text(), "100 dB");
  EXPECT_TRUE(view->triggerField()->validate());

  const auto& v = t().validator.validatorHelper;
  // One typed duration, the text the field makes of it, and the expected message; an empty message
  // means the entry is valid.
  struct Case {
    const char* typed;
    const char* shown;
    std::optional<QString> message;
  };
  // Twelve hours exactly is the highest value accepted, and 12h:30 is over it. 08h:60 is refused
  // for its minutes although it would add up to only nine hours, and it gets the same maximum
  // message. Two digits alone stay unformatted and count as incomplete.
  for (const Case& c :
       {Case{"1200", "12h:00", std::nullopt}, Case{"1230", "12h:30", v.maximumHours({.maxHour = 12})},
        Case{"0860", "08h:60", v.maximumHours({.maxHour = 12})}, Case{"08", "08", v.validValue}}) {
    view->durationField()->lineEdit()->clear();
    QTest::keyClicks(view->durationField()->lineEdit(), c.typed);
    EXPECT_EQ(view->durationField()->text(), c.shown) << c.typed;
    EXPECT_EQ(view->durationField()->validate(), !c.message.has_value()) << c.typed;
    if (c.message) {
      EXPECT_EQ(view->durationField()->validateMessage(), *c.message) << c.typed;
    }
  }
  // 89 and 136 lie one step outside the permitted range of 90 to 135, so each draws the message
  // for its own end.
  view->triggerField()->setText("89");
  EXPECT_FALSE(view->triggerField()->validate());
  EXPECT_EQ(view->triggerField()->validateMessage(), v.minimum({.min = 90}));
  view->triggerField()->setText("136");
  EXPECT_EQ(view->triggerField()->validate(), false);
  EXPECT_EQ(view->triggerField()->validateMessage(), v.maximum({.max = 135}));

  kavel->handleTestDelayChange(45);
  EXPECT_EQ(kavel->state().kavel->testConfig.delay, 45);
  page.reset();  // leaving the page
  // Destroying the page puts back the remembered settings, not a blank configuration: the edited
  // delay returns to 0 while the duration of 300 set on the model is still there.
  EXPECT_EQ(kavel->state().kavel->testConfig.delay, 0);
  EXPECT_EQ(kavel->state().kavel->testConfig.duration, 300);
}

// The signed-in part of the program owns the device link; signing out ends it with the instrument's
// pages still on screen, and those pages go only when the event loop deletes them.
class SignedInModule : public framework::Module {
 public:
  void binds(framework::Bindings& bindings) override {
    // The second function runs when the module ends, so the service is disposed along with the
    // signed-in part and not by the test.
    bindings.singleton<DeviceService>(
        [](const framework::ModuleInstance&) {
          return std::make_shared<DeviceService>(UsbController::instance(), SharedPrefService::instance());
        },
        [](DeviceService& s) { s.dispose(); });
  }
  std::vector<framework::Route> routes() const override {
    // Nested under the root's "/app", this makes the device pages reachable as "/app/devices/...".
    return {framework::Route::module("/devices", [] { return std::make_unique<DeviceModule>(); })};
  }
};

// The login view sits beside the signed-in module and not inside it. Going to "/auth/login"
// therefore leaves "/app" and ends that module with its singletons.
class SignInRoot : public framework::Module {
 public:
  std::vector<framework::Route> routes() const override {
    return {framework::Route::module("/app", [] { return std::make_unique<SignedInModule>(); }),
            framework::Route::view("/auth/login",
                                   [](const framework::RouteContext&) { return new QLabel("login"); })};
  }
};

TEST_F(PagesTest, SigningOutFromTheTestSettingsWithUnsavedEditsEndsCleanly) {
  auto started = UsbController::init();
  framework::RouterOutlet outlet;
  // The router is given a pointer to the outlet, so the outlet is declared first and outlives it.
  // Navigating into "/app" is what creates the module, and only then can its service be looked up.
  framework::Router appRouter(std::make_unique<SignInRoot>(), &outlet);
  ASSERT_TRUE(appRouter.navigate("/app/devices/main"));
  {
    // The shared pointer lives only inside this block. Kept longer, it would hold the service
    // alive past the sign-out and defeat the checks at the end.
    const auto link = appRouter.tryGet<DeviceService>();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(runUntil([&] { return link->isHistoryLoaded(); }, 1000));
    auto m = std::make_shared<KavelModel>();
    m->id = QString::fromUtf8("A1");
    m->name = QString::fromUtf8("ROOM");
    m->type = DeviceTypeEnum::kavel;
    m->testConfig.duration = 300;
    link->handleSelectedDevice(m);
    link->_currentDeviceId = QString::fromUtf8("A1");
  }
  outlet.resize(1280, 800);
  outlet.show();
  ASSERT_TRUE(appRouter.navigate("/app/devices/kavel/settings-system"));
  runFor(150);
  ASSERT_TRUE(appRouter.navigate("/app/devices/kavel/settings-test"));
  runFor(50);
  // Removes the system settings page that was just left, so that the lookups below deal with the
  // current page.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  auto* page = outlet.findChild<KavelSettingsTestPage*>();
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->view()->showsEmptyMessage());
  // A QPointer becomes null when its object is deleted, which shows whether the old page has
  // really gone without touching freed memory.
  QPointer<KavelSettingsTestView> view = page->view();
  // This is the test's own reference. It keeps the closed holder readable after sign-out and
  // accounts for the single use counted at the end.
  const auto cubit = appRouter.tryGet<KavelCubit>();
  ASSERT_NE(cubit, nullptr);
  cubit->handleTestDelayChange(45);  // an edit not saved
  std::weak_ptr<KavelCubit> holder = cubit;

  // The account menu's sign-out: the signed-in modules end, then the pages are deleted.
  ASSERT_TRUE(appRouter.navigate("/auth/login"));
  EXPECT_TRUE(cubit->isClosed());
  // Taken after the holder has closed but before the page is deleted. The flush that follows runs
  // the page's discard of its edits, and the state must come through it unchanged.
  const auto closedState = cubit->state();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(view.isNull());
  // A closed holder stays as it was: the page's discard of the edits came too late to show anywhere.
  EXPECT_EQ(cubit->state(), closedState);
  // The service went with its module, so the holder must report none instead of a stale pointer. A
  // use count of one then shows that neither the module nor the deleted page still holds it.
  EXPECT_EQ(cubit->deviceService(), nullptr);
  EXPECT_EQ(cubit.use_count(), 1);
}

// A trigger level the instrument holds outside the page's range is flagged with its message as the
// page opens, and Save says why it refuses instead of doing nothing.
TEST_F(PagesTest, TestSettingsSaveNamesTheFieldThatStopsIt) {
  const auto& v = t().validator.validatorHelper;
  const QString field = t().views.kavelSettingsTest.triggerLevel;
  struct Case {
    std::int64_t level;
    std::optional<QString> message;
  };
  makeService();
  auto m = remember("A1", "ROOM");
  for (const Case& c :
       {Case{80, v.minimum({.min = 90})}, Case{140, v.maximum({.max = 135})}, Case{100, std::nullopt}}) {
    // The same remembered model is changed on each pass, and openKavel builds a new holder from
    // it, so no state of the previous case carries over.
    m->testConfig.recordTriggerLevel = c.level;
    openKavel("A1");
    runFor(150);
    auto page = std::make_unique<KavelSettingsTestPage>(kavel);
    page->show();
    CustomTextFormField* trigger = page->view()->triggerField();
    // Read before anything is typed or saved: the page has to validate the stored level by itself
    // when it opens.
    EXPECT_EQ(trigger->isValidated(), !c.message.has_value()) << c.level;
    EXPECT_EQ(trigger->showsMarker(), c.message.has_value()) << c.level;
    if (c.message) {
      EXPECT_EQ(trigger->validateMessage(), *c.message) << c.level;
      EXPECT_EQ(trigger->errorLine(), *c.message) << "shown under the field, not only in its tooltip";
    }
    sink.messages.clear();
    sink.alerts.clear();
    page->view()->pressSave();
    runFor(10);
    QStringList told;
    for (const Told& said : sink.messages) told << said.text;
    if (c.message) {
      // Comparing the whole list shows that the refusal is the only message. The field's title
      // comes before the reason so that the user knows which value to correct.
      EXPECT_EQ(told, QStringList{field + ": " + *c.message}) << c.level;
    } else {
      // Past the form, the remembered instrument's own messages.
      EXPECT_EQ(sink.messageCodes(), (QStringList{"deviceHistoryMode", "deviceNotReadyToSendData"}))
          << c.level;
    }
    EXPECT_TRUE(sink.alerts.empty()) << "nothing was written";
    // The page goes before the holder because leaving it discards the edits through that holder.
    page.reset();
    kavel.reset();
  }
}

TEST_F(PagesTest, SettingsPagesShowTheEmptyMessageWithoutInstrument) {
  makeService();
  openKavel("NONE");
  runFor(150);
  // Four pages can share one holder; each reads the same no-device state. The update page reports
  // it as disconnected instead of with the empty message.
  KavelSettingsSystemPage system(kavel);
  KavelSettingsTestPage test(kavel);
  KavelSettingsWarningsPage warnings(kavel);
  KavelSettingsUpdatePage update(kavel);
  EXPECT_TRUE(system.view()->showsEmptyMessage());
  EXPECT_TRUE(test.view()->showsEmptyMessage());
  EXPECT_TRUE(warnings.view()->showsEmptyMessage());
  EXPECT_TRUE(update.view()->showsDisconnected());
}

TEST_F(PagesTest, UpdatePageNeedsAConnectedInstrumentAndOffersEveryVersion) {
  auto instrument = plug("KV0000000001");  // firmware 3.1.0
  makeService();
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  // The patch is left at its default, so this reads 3.10.0. Against the installed 3.1.0 it also
  // checks that the minor parts compare as the numbers 10 and 1.
  record.latestVersion = {.major = 3, .minor = 10};
  record.versions = {std::make_shared<KavelVersionUpdateModel>(VersionModel{.major = 3, .minor = 10},
                                                               QStringList{"a"}, "m", "d"),
                     std::make_shared<KavelVersionUpdateModel>(VersionModel{.major = 3, .minor = 2},
                                                               QStringList{"b", "c"}, "m", "d")};
  hasRecord = true;
  openKavel(*service->readyDevices().front()->id);
  runFor(150);
  KavelSettingsUpdatePage page(kavel);
  ASSERT_FALSE(page.view()->showsDisconnected());
  EXPECT_FALSE(page.view()->showsUpToDate());
  EXPECT_EQ(page.view()->tileSubtitle(), "Available version: 3.10.0\nInstalled version: 3.1.0");
  EXPECT_NE(page.findChild<QWidget*>("changelogButton"), nullptr);
  ASSERT_NE(page.view()->version(), nullptr);
  EXPECT_EQ(page.view()->version()->version.getVersion(), "3.10.0");

  // The latest version now equals the installed one, and equal counts as up to date. The holder is
  // not reopened; the check reads the changed record the next time it is called.
  record.latestVersion = {.major = 3, .minor = 1};
  kavel->handleThemeChange(true);  // any state rebuilds the section
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page.view()->showsUpToDate());
  EXPECT_EQ(page.findChild<QWidget*>("changelogButton"), nullptr);
}

TEST_F(PagesTest, UpdatePageKeepsTheChosenReleaseAndNamesItInTheConfirmation) {
  auto instrument = plug("KV0000000001");
  makeService();
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  record.latestVersion = {.major = 3, .minor = 10};
  record.versions = {std::make_shared<KavelVersionUpdateModel>(VersionModel{.major = 3, .minor = 10},
                                                               QStringList{"a"}, "m", "d"),
                     std::make_shared<KavelVersionUpdateModel>(VersionModel{.major = 3, .minor = 2},
                                                               QStringList{"b"}, "m", "d")};
  hasRecord = true;
  openKavel(*service->readyDevices().front()->id);
  runFor(150);
  KavelSettingsUpdatePage page(kavel);
  // Looks the drop-down up afresh each time, because a rebuild of the section replaces it and a
  // stored pointer would dangle.
  const auto dropdown = [&] { return page.findChild<CustomVersionDropdown*>(); };
  ASSERT_NE(dropdown(), nullptr);
  // Index 1 is the second listed release, 3.2.0. It is deliberately not the first, since a rebuild
  // that forgot the choice would show 3.10.0 again.
  dropdown()->list()->pick(1);
  kavel->handleThemeChange(true);  // a new state rebuilds the section
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_NE(dropdown(), nullptr);
  ASSERT_NE(dropdown()->selectedVersion(), nullptr);
  EXPECT_EQ(dropdown()->selectedVersion()->version.getVersion(), "3.2.0") << "the drop-down snapped back";
  EXPECT_EQ(page.view()->version()->version.getVersion(), "3.2.0");

  dropdown()->pressUpdate();
  QLabel* named = nullptr;
  // The confirmation opens in a window of its own and is not a child of the page, so the
  // application's top-level widgets are searched. The first match is kept.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (auto* m = top->findChild<CustomUpdateConfirmationModal*>(); m && !named)
      named = m->findChild<QLabel*>("dialogVersion");
  ASSERT_NE(named, nullptr) << "the confirmation does not name the release";
  EXPECT_EQ(named->text(), "Version 3.2.0");
  // Closes the dialog's window without confirming, so it does not stay open once the test ends.
  named->window()->close();
}

// Installed 3.1.0. Only a listed version above the installed one is an update; where the record (or its
// absence, as on the embedded back end) offers none the page says so, and its Update button tells why it
// starts nothing.
TEST_F(PagesTest, UpdatePageOffersOnlyAHigherListedVersion) {
  auto instrument = plug("KV0000000001");
  makeService();
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  using V = VersionModel;
  struct Case {
    const char* name;
    bool hasRecord;
    V latest;
    std::vector<V> listed;
    const char* shown;  // the version the page offers, empty when it offers none
  };
  // The fourth case separates the two sources: the latest version 3.5.0 is above the installed
  // one, but no listed entry is, so there is nothing to install. The last case lists 3.9.0 first,
  // so the offer must come from sorting by number, not by list position or text.
  const Case cases[] = {
      {"no record (embedded defaults)", false, V{.major = 1}, {}, ""},
      {"record without versions", true, V{.major = 1}, {}, ""},
      {"only older versions",
       true,
       V{.major = 2, .minor = 9},
       {V{.major = 2, .minor = 9}, V{.major = 1}},
       ""},
      {"latest above, none listed above",
       true,
       V{.major = 3, .minor = 5},
       {V{.major = 3, .minor = 1}, V{.major = 3}},
       ""},
      {"3.10.0 is above 3.9.0 and 3.1.0",
       true,
       V{.major = 3, .minor = 10},
       {V{.major = 3, .minor = 9}, V{.major = 3, .minor = 10}, V{.major = 1}},
       "3.10.0"},
  };
  for (const Case& c : cases) {
    record = VersionControlModel{};
    record.latestVersion = c.latest;
    for (const V& v : c.listed)
      record.versions.push_back(
          std::make_shared<KavelVersionUpdateModel>(v, QStringList{"n"}, "https://m", "https://d"));
    // Applies the program's own ordering to the hand-made list, which stands in the order of the
    // case and not by version.
    DeviceUpdateService::sortVersions(record);
    hasRecord = c.hasRecord;
    openKavel(*service->readyDevices().front()->id);
    runFor(150);
    // The page as the user sees it, in each language, where it offers nothing and where it offers 3.10.0.
    if (!c.hasRecord || *c.shown != 0) {
      for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
        const layout_check::UseLocale use(locale);
        auto* shown = new KavelSettingsUpdatePage(kavel);
        std::unique_ptr<QWidget> window(layout_check::framed(shown, QSize(1280, 720), 245));
        EXPECT_EQ(layout_check::faults(window.get()), "") << c.name;
        const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                               : locale == AppLocale::br ? QStringLiteral("br")
                                                         : QStringLiteral("es");
        const QString state = c.hasRecord ? QStringLiteral("offered") : QStringLiteral("none");
        // The picture's name carries state and language, for example firmware_update_none_en, so
        // the six combinations do not overwrite one another.
        layout_check::shoot(window.get(), QStringLiteral("firmware_update_%1_%2").arg(state, suffix));
        auto* main = new KavelMainPage(kavel);
        window.reset(layout_check::framed(main, QSize(1280, 720), 245));
        layout_check::shoot(window.get(), QStringLiteral("kavel_main_update_tile_%1_%2").arg(state, suffix));
        // The window is destroyed and pending work settled while the locale of this pass is still
        // in force.
        window.reset();
        layout_check::settle();
      }
    }
    {
      KavelSettingsUpdatePage page(kavel);
      ASSERT_FALSE(page.view()->showsDisconnected()) << c.name;
      const bool offers = *c.shown != 0;
      EXPECT_EQ(page.view()->showsUpdateAvailable(), offers) << c.name;
      if (offers) {
        EXPECT_EQ(page.view()->tileSubtitle(),
                  t().views.kavelSettingsUpdate.subtitleUpdate(
                      {.version = QString::fromUtf8(c.shown), .device = "3.1.0"}))
            << c.name;
      } else {
        // A record left at its default version 1.0.0 must not be presented as something to
        // install. The text names the installed 3.1.0 instead.
        EXPECT_FALSE(page.view()->tileSubtitle().contains(QStringLiteral("1.0.0"))) << c.name;
        EXPECT_TRUE(page.view()->tileSubtitle().contains(QStringLiteral("3.1.0"))) << c.name;
        // Either wording is right, depending on the case. A latest version of 2.9.0 packs to
        // 20900, below the installed 30100, and counts as up to date; 3.5.0 packs to 30500, so
        // only the "no update" title fits there.
        EXPECT_TRUE(page.view()->showsUpToDate() ||
                    page.view()->tileTitle() == t().views.kavelSettingsUpdate.titleNoUpdate)
            << c.name;
      }
      // The tile on the main page must agree with the update page, so both are read from the same
      // holder.
      KavelMainPage main(kavel);
      const auto tiles = main.findChildren<CustomDeviceUpdateTile*>();
      ASSERT_EQ(tiles.size(), 1);
      EXPECT_EQ(tiles[0]->text(), offers ? t().components.customDeviceUpdateTile.updateAvailable
                                         : t().components.customDeviceUpdateTile.noUpdate)
          << c.name;
      if (c.listed.empty()) {
        // Update with nothing listed: told, and nothing is started.
        sink.alerts.clear();
        sink.messages.clear();
        auto* dropdown = page.findChild<CustomVersionDropdown*>();
        ASSERT_NE(dropdown, nullptr);
        dropdown->pressUpdate();
        EXPECT_TRUE(sink.alerts.empty()) << c.name;
        // Exactly one message and no alert: the button answers the user, and the empty updates
        // list shows that no installation began behind it.
        ASSERT_EQ(sink.messages.size(), 1u) << c.name;
        EXPECT_EQ(sink.messages[0].text, t().views.kavelSettingsUpdate.noVersionToInstall);
        EXPECT_TRUE(updates.isEmpty());
      }
    }
    // The pages above are already destroyed at the end of their block, so the holder can go.
    // Deferred deletions are flushed before the next case looks for widgets.
    kavel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Update on the firmware page with no version to install (no record, as on the embedded back end):
// what the user reads in the window says so, in each language.
TEST_F(PagesTest, UpdateWithNothingToInstallSaysSoInWords) {
  auto instrument = plug("KV0000000001");
  makeService();
  ASSERT_TRUE(runUntil([&] { return service->readyDevices().size() == 1; }, 30000));
  openKavel(*service->readyDevices().front()->id);
  runFor(150);
  const std::pair<AppLocale, const char*> locales[] = {
      {AppLocale::en, "There is no firmware version to install."},
      {AppLocale::br, "Não há versão de firmware para instalar."},
      {AppLocale::es, "No hay ninguna versión de firmware para instalar."}};
  for (const auto& [locale, expected] : locales) {
    const layout_check::UseLocale use(locale);
    AppWrapCubit shell;
    // The real shell replaces the recording sink, so the notice takes the program's own path to
    // the overlays and can be read as displayed text.
    NotificationController::setSink(&shell);
    std::unique_ptr<QWidget> window(
        layout_check::framed(new KavelSettingsUpdatePage(kavel), QSize(1280, 720), 245));
    // Both overlays are created under the window and are deleted with it. They refer to the shell,
    // which is declared earlier and so outlives them.
    auto* alerts = new CustomAppAlertModal(shell, window.get());
    auto* messages = new CustomAppSnackBarModal(shell, window.get());
    layout_check::settle();
    auto* dropdown = window->findChild<CustomVersionDropdown*>();
    ASSERT_NE(dropdown, nullptr);
    dropdown->pressUpdate();
    runFor(150);  // the shell hands a notice on 100 ms later
    layout_check::settle();
    QStringList shown;
    // Both kinds of overlay are read into one list. Comparing it with a single sentence shows the
    // right text and also that no second notice appeared. An overlay with nothing to show has no
    // content and is skipped.
    for (const NotificationOverlayHost* host :
         {static_cast<NotificationOverlayHost*>(alerts), static_cast<NotificationOverlayHost*>(messages)}) {
      if (host->overlayContent()) shown += texts(*host->overlayContent());
    }
    EXPECT_EQ(shown, QStringList{QString::fromUtf8(expected)}) << "the toast says why nothing starts";
    EXPECT_TRUE(updates.isEmpty());
    const char* suffix = locale == AppLocale::en ? "en" : locale == AppLocale::br ? "br" : "es";
    layout_check::shoot(window.get(),
                        QStringLiteral("firmware_nothing_to_install_%1").arg(QLatin1String(suffix)));
    // The shell is local to this pass, so the fixture's sink is put back before it is destroyed;
    // otherwise notices would go to an object that no longer exists.
    NotificationController::setSink(&sink);
    window.reset();
    layout_check::settle();
  }
}

TEST(HomeCubitTest, BannerStripIsTallerOnlyAbove875px) {
  // The limit itself still belongs to the lower strip: 875 gives 250, and one more gives 350.
  EXPECT_EQ(HomeView::bannerHeight(875), 250);
  EXPECT_EQ(HomeView::bannerHeight(876), 350);
  EXPECT_EQ(HomeView::bannerHeight(600), 250);
}

TEST(HomeCubitTest, ListsArriveWithTheirAnnouncementAndStopAfterDispose) {
  quorvel::Broadcast<DataStatusEnum> newsStream;
  quorvel::Broadcast<DataStatusEnum> bannerStream;
  quorvel::Broadcast<UserModel> userStream;
  DataStatusEnum newsStatus = DataStatusEnum::loading;
  std::vector<NewsModel> news;
  // Holds references to the test's own variables, so changes made there are what the holder reads
  // next. The variables are declared before the holder and therefore outlive it.
  struct Sources : HomeSources {
    std::vector<NewsModel>& newsList;
    DataStatusEnum& status;
    quorvel::Broadcast<DataStatusEnum>& newsStream;
    quorvel::Broadcast<DataStatusEnum>& bannerStream;
    quorvel::Broadcast<UserModel>& userStream;
    Sources(std::vector<NewsModel>& n, DataStatusEnum& st, quorvel::Broadcast<DataStatusEnum>& ns,
            quorvel::Broadcast<DataStatusEnum>& bs, quorvel::Broadcast<UserModel>& us)
        : newsList(n), status(st), newsStream(ns), bannerStream(bs), userStream(us) {}
    std::vector<NewsModel> news() const override { return newsList; }
    DataStatusEnum newsStatus() const override { return status; }
    quorvel::Subscription listenNewsStatus(StatusListener fn) override { return newsStream.listen(fn); }
    quorvel::Subscription listenBannerStatus(StatusListener fn) override { return bannerStream.listen(fn); }
    quorvel::Subscription listenUser(std::function<void(const UserModel&)> fn) override {
      return userStream.listen(fn);
    }
  };
  HomeCubit cubit(std::make_shared<Sources>(news, newsStatus, newsStream, bannerStream, userStream));
  EXPECT_EQ(cubit.state().bannerStatus, DataStatusEnum::completed);  // loaded before the page
  EXPECT_EQ(cubit.state().newsStatus, DataStatusEnum::loading);
  // List and status are changed before the announcement because the holder reads them when it
  // arrives. Delivery is immediate, so the state is checked without running an event loop.
  news.resize(2);
  newsStatus = DataStatusEnum::completed;
  newsStream.add(DataStatusEnum::completed);
  EXPECT_EQ(cubit.state().newsStatus, DataStatusEnum::completed);
  EXPECT_EQ(cubit.state().news.size(), 2u);
  UserModel user;
  for (int i = 0; i < 4; ++i)
    user.activities.push_back(
        RecentActivityModel(std::nullopt, QStringLiteral("a"), RecentActivitiesTypeEnum::general, QString()));
  userStream.add(user);
  ASSERT_TRUE(cubit.state().user);
  EXPECT_EQ(cubit.state().user->activities.size(), 4u);
  cubit.dispose();
  // The emptied user is sent after dispose. The state still shows four activities, so the
  // subscription has ended and the state does not share the vector cleared here.
  user.activities.clear();
  userStream.add(user);
  EXPECT_EQ(cubit.state().user->activities.size(), 4u);
}

}  // namespace
}  // namespace device_screens_test
