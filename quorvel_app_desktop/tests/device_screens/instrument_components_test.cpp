// The instrument cards, tiles, slider, password dialog and task panels.
#include "../shared_ui/layout_check.h"
#include "device_link_app/controllers/usb_controller.h"
#include "device_link_app/services/usb_device_service.h"
#include "device_link_fixture.h"
#include "device_screens/device/custom_brightness_slider.h"
#include "device_screens/device/custom_device_password_change_modal.h"
#include "device_screens/device/device_tiles.h"
#include "device_screens/device/instrument_cards.h"
#include "device_screens/device/task_progress_modals.h"
#include "device_screens_support.h"
#include "domain/models/device_model.h"
#include "i18n/translations.h"
#include "kavel_processing/models/kavel_model.h"
#include "kavel_simulator/usb_bus.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "quorvel_usb/core/controllers/usb_task_controller.h"
#include "shared_ui/app_wrap_cubit.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/helpers/icon_pixmap.h"
#include "shared_ui/styles/app_colors.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace device_screens_test {
namespace {

// The expected weight is the used share in whole percent, rounded to nearest: 1 free of 3 leaves
// two thirds, so 67 and not a truncated 66. A total of zero has no share to divide, and the 500/0
// row expects a full bar of 100 for it.
TEST(InstrumentCardsTest, StorageBarShowsTheUsedShare) {
  struct Case {
    std::int64_t free, total;
    int filled;
    const char* used;
    const char* available;
  };
  for (const Case& c : {Case{250, 1000, 75, "750 MB used 1000 MB available", "250 MB available"},
                        Case{0, 1000, 100, "1000 MB used 1000 MB available", "0 MB available"},
                        Case{500, 0, 100, "-500 MB used 0 MB available", "500 MB available"},
                        Case{1, 3, 67, "2 MB used 3 MB available", "1 MB available"},
                        Case{1000, 1000, 0, "0 MB used 1000 MB available", "1000 MB available"}}) {
    KavelModel m;
    m.info.freeStorage = c.free;
    m.info.totalStorage = c.total;
    CustomStorageDeviceCard card(&m, false);
    EXPECT_EQ(card.filledWeight(), c.filled) << c.free << "/" << c.total;
    EXPECT_EQ(card.usedText(), c.used);
    EXPECT_EQ(card.freeText(), c.available);
  }
  // While loading there is no model yet, so the card has to accept a null pointer and leave its
  // text empty rather than read storage figures through it.
  CustomStorageDeviceCard loading(nullptr, true);
  EXPECT_TRUE(loading.usedText().isEmpty());
}

// The card's texts stand beside the instrument of its picture, not over it, whatever the name.
TEST(InstrumentCardsTest, DeviceCardTextsStayOffTheInstrumentInItsPicture) {
  const QImage picture(assetPath(QStringLiteral("assets/images/kavel/device.png")));
  ASSERT_FALSE(picture.isNull());
  // The instrument: every pixel that differs from the picture's background, in the card's coordinates.
  const QRgb background = picture.pixel(0, 0);
  // The bounds start inside out, so the first differing pixel sets all four. If the picture were
  // one flat colour, right would stay at -1 and left at the full width, and the ASSERT_GE after
  // the scan would stop the test before a meaningless rectangle is built.
  int left = picture.width(), top = picture.height(), right = -1, bottom = -1;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, left);
  // Picture pixels are scaled to the card's size, separately across and down. The near edges are
  // rounded down and the far edges up, so rounding can only widen the rectangle: at a scale of 0.5
  // a right edge at 301 lands on 151, not 150. A shrunken rectangle could miss a text that touches
  // the instrument.
  const double sx = double(CustomDeviceCard::kWidth) / picture.width();
  const double sy = double(CustomDeviceCard::kHeight) / picture.height();
  const QRect instrument(
      QPoint(CustomDeviceCard::kMargin + int(left * sx), CustomDeviceCard::kMargin + int(top * sy)),
      QPoint(CustomDeviceCard::kMargin + int(std::ceil(right * sx)),
             CustomDeviceCard::kMargin + int(std::ceil(bottom * sy))));
  // The names cover a short one, twelve mixed letters and twelve W, about the widest letter in a
  // proportional font. The check on shownName keeps a card from passing by dropping a name that
  // does not fit.
  for (const char* name : {"lab3", "ABCDEFGHIJKL", "WWWWWWWWWWWW"}) {
    DeviceModel m;
    m.type = DeviceTypeEnum::kavel;
    m.name = QString::fromUtf8(name);
    CustomDeviceCard card(m, [] {});
    EXPECT_FALSE(card.typeArea().intersects(instrument)) << name;
    EXPECT_FALSE(card.nameArea().intersects(instrument)) << name;
    EXPECT_FALSE(card.shownName().isEmpty()) << name;
  }
}

// The present time is handed in, so the result does not depend on the clock. The largest unit that
// fits at least once is used and the rest is dropped: 26 hours give 1 day, 90 minutes give 1 hour,
// 30 seconds give 0 minute. Zero takes the singular like one, and the plural starts at two.
TEST(InstrumentCardsTest, RelativeTimesCountWholeUnitsDown) {
  const std::int64_t now = 1700000000000;
  const std::int64_t minute = 60000;
  struct Case {
    std::int64_t ago;
    const char* text;
  };
  for (const Case& c :
       {Case{26 * 60 * minute, "1 day ago"}, Case{50 * 60 * minute, "2 days ago"},
        Case{90 * minute, "1 hour ago"}, Case{minute, "1 minute ago"}, Case{30000, "0 minute ago"},
        Case{45 * minute, "45 minutes ago"}, Case{3 * 60 * minute, "3 hours ago"}}) {
    EXPECT_EQ(CustomDeviceActivitiesCard::listTimeHelper(now - c.ago, now), c.text) << c.ago;
  }
  // A time stamp in seconds is read as one.
  EXPECT_EQ(CustomDeviceActivitiesCard::listTimeHelper((now - 2 * 60 * minute) / 1000, now), "2 hours ago");
}

TEST(InstrumentCardsTest, InformationCardFollowsTheWindowWidthAndFormatsTheValues) {
  KavelModel m;
  m.name = "lab";
  m.type = DeviceTypeEnum::kavel;
  m.serialNumber = "KV1";
  m.version = {.major = 3, .minor = 1, .patch = 4};
  // 1499 and 1500 sit on either side of the switch between the two layouts, and 1500 itself
  // already counts as wide. Moving the limit by a single pixel makes one of the two cards fail.
  CustomDeviceInfoSettingsCard narrow(&m, false, 1499);
  EXPECT_EQ(narrow.width(), 350);
  EXPECT_FALSE(narrow.hasBottomShare());
  CustomDeviceInfoSettingsCard wide(&m, false, 1500);
  EXPECT_EQ(wide.width(), 430);
  EXPECT_TRUE(wide.hasBottomShare());
  EXPECT_EQ(CustomDeviceInfoSettingsCard::sideMargin(true), 30);
  EXPECT_EQ(CustomDeviceInfoSettingsCard::sideMargin(false), 60);
  // The size is asserted first because the lines below index into the list. The order is fixed:
  // name, type, version, serial number, then a fifth value that is not compared here. Name and
  // type come in capitals, so "lab" is expected as "LAB".
  ASSERT_EQ(wide.values().size(), 5);
  EXPECT_EQ(wide.values()[0], "LAB");
  EXPECT_EQ(wide.values()[1], DeviceTypeEnum(DeviceTypeEnum::kavel).title().toUpper());
  EXPECT_EQ(wide.values()[2], "3.1.4");
  EXPECT_EQ(wide.values()[3], "KV1");
  EXPECT_TRUE(CustomDeviceInfoSettingsCard(nullptr, true, 1600).values().isEmpty());
}

// On the narrow card the values that fit stay on one line, the date and time too.
TEST(InstrumentCardsTest, InformationCardValuesThatFitStayOnOneLine) {
  KavelModel m;
  m.name = QString::fromUtf8("lab");
  m.type = DeviceTypeEnum::kavel;
  m.serialNumber = QString::fromUtf8("KV0000000001");
  m.version = {.major = 3, .minor = 10, .patch = 4};
  m.deviceTimeAt = 1765890000000;
  // The locale is set before the card is created, so the card's texts are made in that language,
  // and it stays in scope until the pass ends. Labels differ in length between languages and can
  // take width from the values beside them.
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    const layout_check::UseLocale use(locale);
    CustomDeviceInfoSettingsCard card(&m, false, 1280);
    card.resize(card.width(), 600);
    card.show();
    // The labels get their final widths once the layout has run after show, so the events are
    // processed before measuring.
    QApplication::processEvents();
    for (int i = 0; i < 5; ++i) {
      auto* value = card.findChild<QLabel*>(QStringLiteral("infoValue%1").arg(i));
      ASSERT_NE(value, nullptr);
      // horizontalAdvance gives the width of the whole text set on one line. A label narrower than
      // that has to wrap or cut its text.
      EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(value->text()))
          << "row " << i << " wraps: " << value->text().toStdString();
    }
  }
}

// The first flag of a pair joins an icon to the one before it, the second to the one after. A
// single activity therefore has neither, and of three the ends have one join and the middle has
// both.
TEST(InstrumentCardsTest, ActivityConnectorsJoinConsecutiveIconsOnly) {
  DeviceActivityModel a;
  a.title = "Report";
  CustomDeviceActivitiesCard one({a});
  ASSERT_EQ(one.connectors().size(), 1u);
  EXPECT_EQ(one.connectors()[0], std::make_pair(false, false));
  CustomDeviceActivitiesCard three({a, a, a});
  EXPECT_EQ(three.connectors(),
            (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}, {true, false}}));
}

// QTest clicks a widget's centre when no position is given, so the tiles get a size although they
// are not shown. The loading tile is also told that an update exists: loading takes precedence, in
// the text as well as in the refusal of the tap.
TEST(DeviceTilesTest, SummaryTilesShowTheirStateAndIgnoreTapsWhileLoading) {
  int taps = 0;
  CustomDeviceUpdateTile loading(true, true, [&] { ++taps; });
  loading.resize(400, 57);
  QTest::mouseClick(&loading, Qt::LeftButton);
  EXPECT_EQ(taps, 0);
  EXPECT_EQ(loading.text(), "Checking updates...");
  CustomDeviceUpdateTile available(true, false, [&] { ++taps; });
  available.resize(400, 57);
  QTest::mouseClick(&available, Qt::LeftButton);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(available.text(), "An update is available for your device.");
  EXPECT_EQ(CustomDeviceUpdateTile(false, false, {}).text(),
            "There are no updates available for this device.");

  KavelModel clean;
  CustomDeviceWarningTile green(
      &clean, [] {}, false);
  EXPECT_EQ(green.text(), "There are no warnings for this device.");
  EXPECT_EQ(green.dotColor(), AppColors::success);
  KavelModel logged;
  // One entry is enough to turn the tile red, even a default one with no message or type set here.
  logged.logs.push_back({});
  CustomDeviceWarningTile red(
      &logged, [] {}, false);
  EXPECT_EQ(red.text(), "You have pending warnings.");
  EXPECT_EQ(red.dotColor(), AppColors::failure);
  // The model still holds its log entry, yet the loading flag decides: the tile reports checking
  // and is not active until the answer is final.
  CustomDeviceWarningTile checking(
      &logged, [] {}, true);
  EXPECT_EQ(checking.text(), "Checking warnings...");
  EXPECT_FALSE(checking.isActive());
}

TEST(DeviceTilesTest, WarningListKeepsTheModelsOrderAndColoursByType) {
  KavelModel m;
  // The notice for an empty list is a label but not a row, so rowCount stays 0 while a QLabel is
  // still found.
  CustomWarningTile empty(m);
  EXPECT_EQ(empty.rowCount(), 0);
  EXPECT_FALSE(empty.findChildren<QLabel*>().isEmpty());
  EXPECT_EQ(empty.findChildren<QLabel*>().front()->text(), "No warning for this device.");

  DeviceLogModel error;
  error.type = DeviceLogTypeEnum::error;
  error.message = "Battery";
  DeviceLogModel warning;
  warning.type = DeviceLogTypeEnum::warning;
  // A message of 300 characters must still make one row, however its text is laid out; the count
  // of 3 below includes it.
  warning.message = QString(300, QLatin1Char('w'));
  DeviceLogModel untyped;
  m.logs = {error, warning, untyped};
  CustomWarningTile list(m);
  EXPECT_EQ(list.rowCount(), 3);
  EXPECT_EQ(CustomWarningTile::dotColor(error.type), AppColors::failure);
  EXPECT_EQ(CustomWarningTile::dotColor(warning.type), AppColors::accent);
  EXPECT_EQ(CustomWarningTile::dotColor(DeviceLogTypeEnum::info), AppColors::success);
  // A log entry may come without a type. It gets a colour of its own, grey, so it cannot be
  // mistaken for the green of an info entry.
  EXPECT_EQ(CustomWarningTile::dotColor(std::nullopt), AppColors::grey);
}

// Drives one drag by hand: press near the right end, move to the middle, move past the left end,
// release. The shown value follows the pointer at once, while the callback has to wait for the
// release, so a drag yields one report and not one per movement.
TEST(BrightnessSliderTest, ReportsOnceWhenTheDragEnds) {
  std::vector<double> reported;
  CustomBrightnessSlider slider(100, [&](double v) { reported.push_back(v); });
  slider.resize(300, 30);
  slider.show();
  QSlider* track = slider.slider();
  EXPECT_EQ(slider.shownValue(), 100.0);
  const int y = track->height() / 2;
  QTest::mousePress(track, Qt::LeftButton, {}, QPoint(track->width() - 10, y));
  // A move event names no button of its own; the held one belongs in the buttons mask, as in a
  // real drag. sendEvent delivers at once, so the shown value can be checked straight afterwards.
  QMouseEvent move(QEvent::MouseMove, QPointF(track->width() / 2.0, y),
                   track->mapToGlobal(QPointF(track->width() / 2.0, y)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(track, &move);
  // This move ends 50 pixels left of the track. The value must stop at 0 and not go negative.
  QMouseEvent move2(QEvent::MouseMove, QPointF(-50, y), track->mapToGlobal(QPointF(-50, y)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(track, &move2);
  EXPECT_TRUE(reported.empty());  // nothing while dragging
  EXPECT_EQ(slider.shownValue(), 0.0);
  QTest::mouseRelease(track, Qt::LeftButton, {}, QPoint(0, y));
  EXPECT_EQ(reported, std::vector<double>{0.0});

  // A tap at 30 % of the track.
  const int x30 = 10 + static_cast<int>((track->width() - 20) * 0.30);
  // The position leaves 10 pixels free at each end of the track and takes 30 % of what lies
  // between: a track 300 wide would give 10 + 84 = 94. The size is asserted to be 2 before back()
  // is read, which also shows that press and release together report once.
  QTest::mouseClick(track, Qt::LeftButton, {}, QPoint(x30, y));
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported.back(), 30.0);
}

TEST(PasswordDialogTest, FourDigitsTwiceOrTheFieldMessages) {
  std::vector<QString> confirmed;
  CustomDevicePasswordChangeModal dialog("1234", [&](const QString& pin) { confirmed.push_back(pin); });
  dialog.show();
  auto* first = dialog.newPasswordField();
  auto* second = dialog.confirmField();

  QTest::keyClicks(first->lineEdit(), "12a3-45");
  EXPECT_EQ(first->text(), "1234");  // letters refused, no fifth digit

  // Both entries match but are one digit short. Matching does not excuse the length, and both
  // fields carry the message.
  first->setText("123");
  second->setText("123");
  dialog.pressUpdate();
  EXPECT_TRUE(confirmed.empty());
  const QString length = t().validator.validatorHelper.passwordSize({.minLength = 4});
  EXPECT_EQ(first->validateMessage(), length);
  EXPECT_EQ(second->validateMessage(), length);

  // The lengths are right and just the last digit differs. The first field counts as valid, and
  // the mismatch is reported at the confirmation alone, where the user has to correct it.
  first->setText("1234");
  second->setText("1235");
  dialog.pressUpdate();
  EXPECT_TRUE(confirmed.empty());
  EXPECT_TRUE(first->isValidated());
  EXPECT_EQ(second->validateMessage(), t().validator.validatorHelper.passwordNotMatched);

  second->setText("1234");
  dialog.pressUpdate();
  EXPECT_EQ(confirmed, std::vector<QString>{"1234"});

  // An empty field gets its own message instead of the one about length. The confirmation still
  // holds 1234 from before, and the count staying at 1 shows that nothing was handed over a second
  // time.
  first->setText("");
  dialog.pressUpdate();
  EXPECT_EQ(first->validateMessage(), t().validator.validatorHelper.emptyData);
  EXPECT_EQ(confirmed.size(), 1u);

  // Masking writes one bullet, U+2022, per character, so "4711" becomes four bullets and an empty
  // password stays empty. The dialog was opened with "1234", hence the check below that its label
  // does not carry those digits.
  EXPECT_EQ(CustomDevicePasswordChangeModal::masked("4711"), QString(4, QChar(0x2022)));
  EXPECT_EQ(CustomDevicePasswordChangeModal::masked(""), "");
  auto* bullets = dialog.findChild<QLabel*>("maskedPassword");
  ASSERT_NE(bullets, nullptr);
  EXPECT_FALSE(bullets->text().contains("1234"));
}

TEST(PasswordDialogTest, CloseButtonPopsWithoutCallingBack) {
  // Declared before the dialog so that it is already installed when the dialog is built and is
  // removed after the dialog has gone. It counts pop calls, which is how a closed dialog shows up
  // here.
  RecordingRouter router;
  bool called = false;
  CustomDevicePasswordChangeModal dialog("", [&](const QString&) { called = true; });
  dialog.show();
  QApplication::processEvents();
  auto* close = dialog.findChild<QWidget*>("closeButton");
  ASSERT_NE(close, nullptr);
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_EQ(router.pops, 1);
  EXPECT_FALSE(called);
}

// Builds a task whose status, percentage and steps are set independently, so combinations such as
// running at 0 % can be tried. The tasks share one usbId; tests that tell devices apart use the
// fixture's named() instead.
UsbTaskModel task(UsbTaskTypeEnum type, UsbStatusEnum status, double percentage, std::int64_t step = 1,
                  std::int64_t total = 4) {
  UsbTaskModel m(UsbDeviceTypeEnum::kavel, type, QStringLiteral("KAVEL:1"));
  m.status = status;
  m.percentage = percentage;
  m.step = step;
  m.totalSteps = total;
  return m;
}

TEST(TaskPanelsTest, EachPanelKeepsItsKindAndWritesItsTexts) {
  AppWrapCubit shell;
  CustomAppTestDownloadModal download(shell);
  CustomAppUpdateFirmwareModal firmware(shell);
  const std::vector<UsbTaskModel> all = {
      task(UsbTaskTypeEnum::downloadingTest, UsbStatusEnum::running, 0.0, 2, 4),
      task(UsbTaskTypeEnum::updatingFirmware, UsbStatusEnum::running, 37.5),
      task(UsbTaskTypeEnum::downloadingTest, UsbStatusEnum::completed, 100.0),
      task(UsbTaskTypeEnum::deleteTest, UsbStatusEnum::running, 1.0),
      task(UsbTaskTypeEnum::downloadingTest, UsbStatusEnum::failed, 50.0),
  };
  // Both panels get the same mixed list and must pick out their own kind. Three of the five are
  // downloads and one is a firmware update; the deletion belongs to neither panel.
  download._handleTasks(all);
  firmware._handleTasks(all);
  ASSERT_EQ(download.tasks().size(), 3u);
  ASSERT_EQ(firmware.tasks().size(), 1u);
  // The first number counts downloads that have ended, whether well or not: the completed and the
  // failed one make 2 of 3, and the running one is left out.
  EXPECT_EQ(download.countText(), "2 / 3");
  EXPECT_EQ(download.stepText(download.tasks()[0]), "File 2 / 4 ");
  EXPECT_EQ(download.progressText(download.tasks()[0]), "0 %");
  EXPECT_EQ(download.progressText(download.tasks()[1]), "");
  EXPECT_EQ(download.progressText(download.tasks()[2]), "Download failed");
  EXPECT_EQ(download.progressText(task(UsbTaskTypeEnum::downloadingTest, UsbStatusEnum::timeout, 0)),
            "Canceled");
  // Downloads cut the percentage to a whole number, so 99.9 reads 99 % and a running row does not
  // claim 100 early. Firmware keeps one decimal instead, as 37.5 % and 0.0 % below show.
  EXPECT_EQ(download.progressText(task(UsbTaskTypeEnum::downloadingTest, UsbStatusEnum::running, 99.9)),
            "99 %");
  EXPECT_EQ(firmware.stepText(firmware.tasks()[0]), "Step 1 / 4");
  EXPECT_EQ(firmware.progressText(firmware.tasks()[0]), "37.5 %");
  EXPECT_EQ(firmware.progressText(task(UsbTaskTypeEnum::updatingFirmware, UsbStatusEnum::running, 0)),
            "0.0 %");
  EXPECT_EQ(CustomAppUpdateFirmwareModal::getStringFromStatus(UsbStatusEnum::canceled), "Download canceled");
  EXPECT_EQ(download.title(), "Downloading files");
  EXPECT_EQ(firmware.title(), "Updating firmware");
}

TEST(TaskPanelsTest, PanelShowsInTheOverlayWhileTasksLastAndStaysFolded) {
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance scope(scheduler);
  AppWrapCubit shell;
  QWidget window;
  window.resize(1280, 720);
  // The window owns the panel as its child. Being declared after the shell, it is destroyed first
  // and takes the panel with it while the shell that the panel refers to still exists.
  auto* download = new CustomAppTestDownloadModal(shell, &window);
  window.show();
  auto list = std::make_shared<UsbTaskList>(
      UsbTaskList{task(UsbTaskTypeEnum::downloadingTest, UsbStatusEnum::running, 10)});
  shell.onTasks(list);
  EXPECT_EQ(download->overlayContent(), nullptr);  // drawn at the next turn
  // Two sources of work have to be moved on: advanceBy runs what is due on the virtual scheduler,
  // processEvents what is waiting in Qt's own queue. Before that the overlay is still missing, as
  // just checked.
  scheduler.advanceBy(1);
  QApplication::processEvents();
  ASSERT_NE(download->overlayContent(), nullptr);
  EXPECT_EQ(download->overlayContent()->width(), 400);

  download->toggleMinimized();
  EXPECT_TRUE(download->isMinimized());
  auto* count = download->overlayContent()->findChild<QLabel*>("taskCount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), "0 / 1");

  // An empty list takes the overlay away but must not reset the folded state. Publishing the same
  // task again brings the panel back still folded, with its short count in place.
  shell.onTasks(std::make_shared<UsbTaskList>());
  scheduler.advanceBy(1);
  QApplication::processEvents();
  EXPECT_EQ(download->overlayContent(), nullptr);
  shell.onTasks(list);
  scheduler.advanceBy(1);
  QApplication::processEvents();
  EXPECT_TRUE(download->isMinimized());  // folded for the next task too
  EXPECT_NE(download->overlayContent()->findChild<QLabel*>("taskCount"), nullptr);
}

// The open dialog's button of that title.
QWidget* openDialogButton(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Boxes closed earlier can still be among the top-level widgets until their deferred deletion
    // runs. Without the test for visibility, a button of the same title in an old question could
    // be returned.
    if (w->objectName() != "customAlertBox" || !w->isVisible()) continue;
    if (auto* b = w->findChild<QWidget*>("dialogButton:" + title)) return b;
  }
  return nullptr;
}

// Hiding takes effect at once, so openDialogButton passes these boxes by from then on. Deletion is
// deferred because the loop is still walking the list of widgets, and it may well happen later
// than the processEvents here.
void closeOpenDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "customAlertBox") {
      w->hide();
      w->deleteLater();
    }
  }
  QApplication::processEvents();
}

// Runs the panel of downloads on virtual time, with no device behind it. publish sends a list
// through the shell and lets one turn pass, labels reads back the rows drawn, and a confirmed
// cancel ends up as a usbId in canceled instead of reaching a device.
class TaskPanelTest : public ::testing::Test {
 protected:
  TaskPanelTest() {
    window.resize(1280, 720);
    download = new CustomAppTestDownloadModal(shell, &window);
    download->setCancelDownload([this](const QString& usbId) { canceled << usbId; });
    window.show();
  }
  // The device link's queue as the shell hands it over, then the next turn.
  void publish(UsbTaskList list) {
    shell.onTasks(std::make_shared<UsbTaskList>(std::move(list)));
    scheduler.advanceBy(1);
    QApplication::processEvents();
  }
  UsbTaskModel named(const QString& usbId, const char* label, UsbStatusEnum status) {
    UsbTaskModel m(UsbDeviceTypeEnum::kavel, UsbTaskTypeEnum::downloadingTest, usbId);
    m.label = QString::fromUtf8(label);
    m.status = status;
    // Anything but a completed task stands at 40 %, a failed one included, so it looks like a
    // download that stopped partway.
    m.percentage = status == UsbStatusEnum::completed ? 100.0 : 40.0;
    return m;
  }
  QStringList labels() const {
    QStringList out;
    // With no overlay the list is empty, so a comparison with expected names fails plainly instead
    // of following a null pointer.
    if (!download->overlayContent()) return out;
    for (auto* l : download->overlayContent()->findChildren<QLabel*>("taskLabel")) out << l->text();
    return out;
  }

  // The order of these members matters. The scheduler must exist before the scope that installs it
  // and outlive it, and the window, which owns the panel, has to go before the shell that the
  // panel refers to.
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance scope{scheduler};
  AppWrapCubit shell;
  QWidget window;
  CustomAppTestDownloadModal* download = nullptr;
  QStringList canceled;
};

TEST_F(TaskPanelTest, PanelLeavesAboutTenSecondsAfterTheLastDownloadEnds) {
  // The queue publishes the completed task once more, then drops it without a word (it never
  // publishes an empty list).
  publish({named("KAVEL:1", "SHIFT A", UsbStatusEnum::completed)});
  ASSERT_NE(download->overlayContent(), nullptr);
  // publish has already used 1 ms, so this check falls at 9001 ms and the next, after 1100 more,
  // at 10101 ms. The ended row has to leave between the two.
  scheduler.advanceBy(9000);
  QApplication::processEvents();
  EXPECT_NE(download->overlayContent(), nullptr) << "an ended task stays visible with its end mark";
  scheduler.advanceBy(1100);
  QApplication::processEvents();
  EXPECT_EQ(download->overlayContent(), nullptr);

  // A running download next to an ended one: the ended one goes on time, the running one stays.
  auto running = named("KAVEL:2", "SHIFT B", UsbStatusEnum::running);
  running.expireAt = scheduler.nowMs() + 60000;  // its plugin keeps answering
  publish({named("KAVEL:1", "SHIFT C", UsbStatusEnum::failed), running});
  EXPECT_EQ(labels(), (QStringList{"SHIFT C", "SHIFT B"}));
  // Nothing is published during this step, so the panel has to drop the failed row by its own
  // timing. The running task's expiry lies 60000 ms ahead, far beyond these 10100 ms, and its row
  // must survive the redraw.
  scheduler.advanceBy(10100);
  QApplication::processEvents();
  EXPECT_EQ(labels(), QStringList{"SHIFT B"});
}

TEST_F(TaskPanelTest, EachDownloadHasARowNamedByItsTest) {
  publish({named("KAVEL:1", "SHIFT A", UsbStatusEnum::completed),
           named("KAVEL:1", "SHIFT B", UsbStatusEnum::running),
           named("KAVEL:2", "NIGHT SHIFT WITH A NAME FAR TOO LONG FOR THE PANEL", UsbStatusEnum::running)});
  ASSERT_NE(download->overlayContent(), nullptr);
  // Three tasks on two devices: KAVEL:1 appears twice, so rows have to be made per task. Keyed by
  // usbId, they would come to two.
  EXPECT_EQ(download->overlayContent()->findChildren<QWidget*>("taskRow").size(), 3);
  const QStringList shown = labels();
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0], "SHIFT A");
  EXPECT_EQ(shown[1], "SHIFT B");
  EXPECT_TRUE(shown[2].endsWith(QChar(0x2026))) << "a long name is cut: " << shown[2].toStdString();
  EXPECT_EQ(layout_check::faults(download->overlayContent()), "");
  layout_check::shoot(&window, QStringLiteral("download_panel_1280x720"));
}

TEST_F(TaskPanelTest, CloseOfARunningDownloadAsksThenCancelsIt) {
  publish({named("KAVEL:1", "SHIFT A", UsbStatusEnum::completed),
           named("KAVEL:7", "SHIFT B", UsbStatusEnum::running)});
  ASSERT_NE(download->overlayContent(), nullptr);
  const auto buttons = download->overlayContent()->findChildren<CustomHoverIconButton*>("taskCancel");
  ASSERT_EQ(buttons.size(), 1) << "only the running download offers it";
  const QString keep = t().components.customAppTestDownload.keep;
  const QString stop = t().components.customAppTestDownload.cancel;

  QTest::mouseClick(buttons[0], Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_NE(openDialogButton(keep), nullptr) << "the question comes first";
  EXPECT_TRUE(canceled.isEmpty());
  QTest::mouseClick(openDialogButton(keep), Qt::LeftButton);
  EXPECT_TRUE(canceled.isEmpty());
  closeOpenDialogs();

  // The button found before the first question is clicked again, so the rows must not be rebuilt
  // in between. Publishing a list or advancing the scheduler here could leave this pointer
  // dangling.
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_NE(openDialogButton(stop), nullptr);
  QWidget* question = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "customAlertBox" && w->isVisible()) question = w;
  }
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(layout_check::faults(question), "");
  // After the walk: the picture lets deferred deletions run, which frees the first question's box.
  layout_check::shoot(question, QStringLiteral("download_cancel_question"));
  // The button is looked up afresh instead of being kept from before the picture, since event
  // handling in between can delete widgets.
  QTest::mouseClick(openDialogButton(stop), Qt::LeftButton);
  // Comparing the whole list shows that the cancel went out once and for the running download's
  // device, not for KAVEL:1, whose download had already ended.
  EXPECT_EQ(canceled, QStringList{"KAVEL:7"});
  closeOpenDialogs();
}

// Holds the plugin's answer to a cancel until its error callback for the stopped download has reached
// the program: the order in which a cancel that lands before a file's first data ends. That the answer
// has come back says that the plugin has taken the cancel.
class StopAnsweredAfterItsCallback : public QuorvelUsbChannel {
 public:
  explicit StopAnsweredAfterItsCallback(std::shared_ptr<QuorvelUsbChannel> inner)
      : inner_(std::move(inner)) {}
  void invokeMethod(const QString& method, const plugin_embedding::EncodableValue& arguments,
                    ReplyHandler onReply) override {
    // Every other method goes straight to the inner channel with its own reply handler, so the
    // order of those answers is left as it is.
    if (method != QLatin1String("Kavel3CancelDownload")) {
      inner_->invokeMethod(method, arguments, std::move(onReply));
      return;
    }
    ++state_->stops;
    // The wrapper around the reply captures the shared state and not this, so an answer that
    // arrives after this object has gone still finds valid data.
    inner_->invokeMethod(
        method, arguments,
        [state = state_, onReply = std::move(onReply)](const plugin_embedding::MethodReply& r) {
          // Set when the plugin answers, even if the answer is then held back. The test waits on
          // this flag to know that the stop has been taken, although the program has not heard of
          // it yet.
          state->answered = true;
          if (state->callbackSeen) {
            onReply(r);
          } else {
            // The handler and the reply are copied into the held call, because the reference r
            // need not outlive this callback.
            state->held.push_back([onReply, r] { onReply(r); });
          }
        });
  }
  void setMethodCallHandler(MethodCallHandler handler) override {
    // An empty handler is passed on as null. Wrapped in the lambda below it would look like a real
    // one to the inner channel, and the next call would invoke an empty function.
    if (!handler) {
      inner_->setMethodCallHandler(nullptr);
      return;
    }
    inner_->setMethodCallHandler([state = state_, handler = std::move(handler)](
                                     const plugin_embedding::MethodCall& call,
                                     std::unique_ptr<plugin_embedding::MethodResult> result) {
      const bool stopped = call.method_name() == "downloadErrorCallback";
      // The program handles the error callback first, and the held answers follow. Swapping these
      // steps would lose the order that this class is there to produce.
      handler(call, std::move(result));
      if (!stopped || state->callbackSeen) return;
      // The flag is set before the held answers are replayed, so a cancel answered meanwhile
      // passes straight through. The list is moved out first, so nothing done by those answers can
      // change it while the loop walks it.
      state->callbackSeen = true;
      const auto held = std::move(state->held);
      for (const auto& answer : held) answer();
    });
  }
  int stops() const { return state_->stops; }
  bool answered() const { return state_->answered; }
  bool callbackSeen() const { return state_->callbackSeen; }

 private:
  struct State {
    bool callbackSeen = false;
    bool answered = false;
    int stops = 0;
    std::vector<std::function<void()>> held;
  };
  std::shared_ptr<QuorvelUsbChannel> inner_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The real plugin and device link behind the panel of downloads.
class DownloadPanelCancelTest : public device_link_test::DeviceLinkAppTest {
 protected:
  DownloadPanelCancelTest() {
    // The base class has made its channel by now and the member initialiser of late has wrapped
    // it, so from here on the program's calls pass through the wrapper.
    QuorvelUsbChannel::setInstance(late);
    window.resize(1280, 720);
    // The program's dark window behind the panel.
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, AppColors::background);
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    download = new CustomAppTestDownloadModal(shell, &window);
    window.show();
  }
  ~DownloadPanelCancelTest() override {
    closeOpenDialogs();
    // The listener feeds the shell through this, so it is ended here, before the members and the
    // base class are taken down.
    tasks.cancel();
  }
  QString progressShown() const {
    if (!download->overlayContent()) return {};
    const auto* text = download->overlayContent()->findChild<QLabel*>("taskProgress");
    // Reads the first row found, which is enough here because the test runs a single download. A
    // missing panel or row gives an empty string.
    return text ? text->text() : QString();
  }

  std::shared_ptr<StopAnsweredAfterItsCallback> late =
      std::make_shared<StopAnsweredAfterItsCallback>(channel);
  AppWrapCubit shell;
  QWidget window;
  CustomAppTestDownloadModal* download = nullptr;
  quorvel::Subscription tasks;
};

// The user stops a download from the panel while its MIC0.BIN has no byte yet; the plugin's error
// callback for the stop comes before its answer to the request. The row ends "Download canceled".
TEST_F(DownloadPanelCancelTest, CloseAndConfirmEndTheRowWithDownloadCanceled) {
  kavel_sim::Kavel3State state;
  // The id 4 ties the test together: it picks the generated files, stands in the middle of the key
  // passed to downloadTest and names the 4.download folder that is watched below.
  kavel_sim::StoredTest stored{.startTimestamp = 1700000000000,
                               .id = 4,
                               .duration = 60,
                               .name = "LINE 4",
                               .files = kavel_sim::GeneratedTestFiles(4)};
  state.tests = {stored};
  auto instrument = plug("KV0000000001", state);
  auto started = UsbController::init();
  const QString usbId = channelId(*instrument);
  std::shared_ptr<KavelModel> kavel;
  ASSERT_TRUE(runUntil(
      [&] {
        // Polls until the plugged instrument is listed as ready. Keeping the returned list in
        // models holds it alive while the loop walks it, and a model of another type casts to
        // null, so the wait goes on.
        for (const auto models = UsbController::instance().connectedDevices(); const auto& m : *models) {
          if (m->usbConnection->usbId == usbId && m->usbConnection->status == UsbConnectionStatusEnum::ready)
            kavel = std::dynamic_pointer_cast<KavelModel>(m);
        }
        return kavel != nullptr;
      },
      30000));
  // Connects the real task controller to the shell, so the panel is fed by actual downloads and
  // not by a list made up in the test.
  tasks = UsbTaskController::instance().streamTasks().listen(
      [this](const UsbTaskController::TaskListPtr& list) { shell.onTasks(list); });

  // The instrument's frames pass one at a time until MIC0.BIN has been announced.
  kavel_sim::CloseInGate();
  ASSERT_TRUE(await(UsbDeviceService::instance().downloadTest(kavel->serialNumber, *kavel->id + ":4:0",
                                                              DeviceTypeEnum::kavel, usbId, *kavel->id,
                                                              QStringLiteral("LINE 4")))
                  .isSuccess());
  const QString partial =
      FileService::instance()._testsFolder() + "/KAVEL_" + *kavel->id + "/4.download/.MIC0.BIN.partial";
  ASSERT_TRUE(runUntil(
      [&] {
        // A frame is let through just while the partial file is missing. Once it exists no more
        // pass, so the file stays at zero bytes even if the overlay takes a few more rounds to
        // appear.
        if (kavel_sim::TransferWaitingAtGate() && !QFileInfo::exists(partial)) kavel_sim::PassOneTransfer();
        return QFileInfo::exists(partial) && download->overlayContent() != nullptr;
      },
      30000));
  // The case depends on this: with data already in the file, the stop would no longer come before
  // its first byte.
  EXPECT_EQ(QFileInfo(partial).size(), 0);

  const auto buttons = download->overlayContent()->findChildren<CustomHoverIconButton*>("taskCancel");
  ASSERT_EQ(buttons.size(), 1);
  QTest::mouseClick(buttons[0], Qt::LeftButton);
  runFor(5);
  QWidget* stop = openDialogButton(t().components.customAppTestDownload.cancel);
  ASSERT_NE(stop, nullptr);
  QTest::mouseClick(stop, Qt::LeftButton);
  // The instrument's next frame waits at the gate until the plugin has taken the stop (its answer is
  // back, and held): the download cannot end first.
  ASSERT_TRUE(runUntil([&] { return late->answered(); }, 30000));
  EXPECT_EQ(late->stops(), 1);
  // With the stop taken, the remaining frames may flow. The plugin can then report the stopped
  // download, and that callback releases the held answer.
  kavel_sim::OpenInGate();
  ASSERT_TRUE(runUntil(
      [&] {
        // The front entry is the one download started here. The test for an empty list comes first
        // because front() on an empty list is undefined.
        const auto all = UsbTaskController::instance().tasks();
        return !all->empty() && all->front().status != UsbStatusEnum::running;
      },
      30000));
  EXPECT_TRUE(late->callbackSeen()) << "the plugin's report of the stop did not come first";
  runFor(5);
  EXPECT_EQ(progressShown(), "Download canceled");
  ASSERT_NE(download->overlayContent(), nullptr);
  // A row that has ended must not offer its close button again, or the user could ask to cancel a
  // download that no longer runs.
  EXPECT_TRUE(download->overlayContent()->findChildren<CustomHoverIconButton*>("taskCancel").isEmpty());
  // The panel's texts are the same in every language; pictures of it in each.
  for (const auto& [locale, name] :
       {std::pair{AppLocale::en, "en"}, std::pair{AppLocale::br, "br"}, std::pair{AppLocale::es, "es"}}) {
    const layout_check::UseLocale use(locale);
    // Called again after the locale has changed so that the picture shows the overlay drawn under
    // the new language.
    download->showOverlay();
    layout_check::shoot(&window, QStringLiteral("download_canceled_%1").arg(QLatin1String(name)));
  }
}

}  // namespace
}  // namespace device_screens_test
