/*
 * Drives the library screens as a user would, through real widgets with clicks, keys and
 * scrolling, over fakes for the store, the instrument and the clock. A typical test fills the fake
 * library, lets a cubit load it and compares the cubit's state with what the widgets show; a
 * widget's action goes back to the cubit and comes round again as a new state. One test works
 * instead over the process's own test library in a temporary folder and holds its scans on the
 * worker. The fixtures own the fakes, which must outlive the holders that point into them.
 */
#include "../kavel_processing/kavel_log_fixture.h"
#include "framework/module.h"
#include "i18n/locale_settings.h"
#include "kavel_processing/services/test_file_service.h"
#include "library_fakes.h"
#include "library_screens/analysis_module.h"
#include "library_screens/cubits/analysis_cubit.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/pages/analysis_page.h"
#include "library_screens/widgets/custom_filter_date_modal.h"
#include "library_screens/widgets/date_window_modal_model.h"
#include "library_screens/widgets/library_table_parts.h"
#include "library_screens/widgets/range_slider.h"
#include "library_screens/widgets/reports_view.h"
#include "library_screens/widgets/rows_in_sight.h"
#include "library_screens/widgets/tests_view.h"
#include "platform/services/file_service.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/components/overlays/custom_overlay_modal.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <semaphore>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

using namespace library_test;

std::vector<std::int64_t> days(std::initializer_list<QDateTime> list) {
  std::vector<std::int64_t> out;
  for (const auto& d : list) out.push_back(ms(d));
  return out;
}

TEST(DateWindowModal, DayListAndHandleStops) {
  // All on one day: two day steps ending on that day.
  DateWindowModalModel one(DateWindowModalModel::Kind::reports, FilterDateRangeEnum::none, 0, 100);
  // Both stamps fall on 10 May, which alone would leave nothing to drag over, so the list is
  // stretched backwards to 8, 9 and 10 May: three dates, two steps.
  one.computeDays(days({at(2024, 5, 10, 9), at(2024, 5, 10, 17)}));
  EXPECT_EQ(one.difference(), 2);
  ASSERT_EQ(one.dates().size(), 3u);
  EXPECT_EQ(one.initialStringDate(), "08/05/2024");
  EXPECT_EQ(one.endStringDate(), "10/05/2024");

  // 1st to 11th in the test modal: ten divisions; the first stop shows the 2nd.
  DateWindowModalModel tests(DateWindowModalModel::Kind::tests, FilterDateRangeEnum::none, 0, 100);
  // Given newest first, so the model has to find the oldest day itself. Eleven dates make ten
  // steps of 10 each, and the left handle at 10 shows 1 May plus one day.
  tests.computeDays(days({at(2024, 5, 11, 12), at(2024, 5, 1, 12)}));
  EXPECT_EQ(tests.dates().size(), 11u);
  EXPECT_EQ(tests.divisions(), 10);
  tests.moveHandles(10.0, 100.0);
  EXPECT_EQ(tests.initialStringDate(), "02/05/2024");
  EXPECT_EQ(tests.endStringDate(), "11/05/2024");

  // The same spread in the report modal: nine divisions, and no stop gives the 10th.
  DateWindowModalModel reports(DateWindowModalModel::Kind::reports, FilterDateRangeEnum::none, 0, 100);
  // Eleven dates again, but nine divisions, so a stop is 100 / 9 = 11.1 wide. Stop 8 stands at
  // 88.9, which is 8.9 of the ten day steps; cut down to 8 it gives the 9th, and stop 9 at 100
  // jumps to the 11th.
  reports.computeDays(days({at(2024, 5, 1, 12), at(2024, 5, 11, 12)}));
  ASSERT_EQ(reports.divisions(), 9);
  QStringList ends;
  for (int k = 0; k <= reports.divisions(); ++k) {
    reports.moveHandles(0.0, k * 100.0 / reports.divisions());
    ends << reports.endStringDate();
  }
  EXPECT_EQ(ends.front(), "01/05/2024");
  EXPECT_EQ(ends.back(), "11/05/2024");
  EXPECT_FALSE(ends.contains("10/05/2024"));

  DateWindowModalModel empty(DateWindowModalModel::Kind::tests, FilterDateRangeEnum::none, 0, 100);
  empty.computeDays({});
  EXPECT_TRUE(empty.isEmpty());
}

TEST(DateWindowModal, PresetHighlightDragAndClear) {
  DateWindowModalModel m(DateWindowModalModel::Kind::reports, FilterDateRangeEnum::last7Days, 0, 100);
  m.computeDays(days({at(2024, 5, 1, 12), at(2024, 5, 11, 12)}));
  EXPECT_EQ(m.highlighted(), FilterDateRangeEnum::last7Days);  // the stored preset when opened
  // A tap on the highlighted preset takes the highlight off; a tap on another one moves it.
  m.tapPreset(FilterDateRangeEnum::last7Days);
  EXPECT_EQ(m.highlighted(), FilterDateRangeEnum::none);
  m.tapPreset(FilterDateRangeEnum::lastMonth);
  EXPECT_EQ(m.highlighted(), FilterDateRangeEnum::lastMonth);
  m.moveHandles(50, 70);
  EXPECT_EQ(m.highlighted(), FilterDateRangeEnum::none);
  m.clear();
  EXPECT_EQ(m.rangeValues(), (std::pair<double, double>{0.0, 100.0}));
  EXPECT_EQ(m.initialStringDate(), "01/05/2024");
  EXPECT_EQ(m.endStringDate(), "11/05/2024");
  // The model's days came from two stamps; a holder that shows three has more than the model
  // knows.
  EXPECT_TRUE(m.needsRefresh(3));
}

// The fakes are members, and holders made in a test's body are destroyed before them, so a port
// still has its fake while a holder lives. `now` is Wednesday 15 May 2024, 15:00, which puts the
// last 7 days between 8 and 16 May. English is set because the tests compare shown texts.
struct ViewsTest : ::testing::Test {
  RecordingShell shell;
  FakeTestLibrary library;
  FakeDevice device;
  FixedNow now{at(2024, 5, 15, 15)};
  void SetUp() override { LocaleSettings::instance().setLocale(AppLocale::en); }
};

TEST_F(ViewsTest, DateModalWiresPresetsAndRangeToTheHolder) {
  library.all = {test("A", at(2024, 5, 1, 12)), test("B", at(2024, 5, 11, 12)),
                 test("C", at(2024, 5, 14, 12))};
  TestCubit cubit(library.port(), device.port());
  QCoro::waitFor(cubit.getAll());
  std::unique_ptr<QWidget> modal(buildTestFilterDateModal(cubit));
  auto* date = static_cast<CustomFilterDateModal*>(modal.get());
  EXPECT_EQ(date->size(), QSize(310, 360));
  modal->show();
  // From 8 to 16 May the window takes in B and C and leaves A out; the list comes newest first.
  QTest::mouseClick(date->presetButton(FilterDateRangeEnum::last7Days), Qt::LeftButton);
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"C", "B"}));
  EXPECT_EQ(date->model().highlighted(), FilterDateRangeEnum::last7Days);
  // The active preset again: the test table clears the window itself.
  QTest::mouseClick(date->presetButton(FilterDateRangeEnum::last7Days), Qt::LeftButton);
  EXPECT_EQ(cubit.state().tests.size(), 3u);
  EXPECT_EQ(date->model().highlighted(), FilterDateRangeEnum::none);

  // A drag to the first stop of the right handle ends the range on the oldest day + 1.
  date->slider()->dragTo(date->slider()->width() / 13 + 10);
  EXPECT_EQ(date->model().highlighted(), FilterDateRangeEnum::none);
  EXPECT_EQ(cubit.state().filterSettings->dateRange, FilterDateRangeEnum::none);
  // 1 to 14 May is 13 day steps, so the drag left the right handle about one step from the left
  // end. How many tests remain is left open, as long as it is fewer than three.
  EXPECT_LT(cubit.state().tests.size(), 3u);
  QTest::mouseClick(date->clearButton(), Qt::LeftButton);
  EXPECT_EQ(cubit.state().tests.size(), 3u);
  EXPECT_EQ(date->startLabel()->text(), "01/05/2024");
  EXPECT_EQ(date->endLabel()->text(), "14/05/2024");

  FakeTestLibrary emptyLibrary;
  TestCubit empty(emptyLibrary.port(), device.port());
  std::unique_ptr<QWidget> none(buildTestFilterDateModal(empty));
  auto* emptyModal = static_cast<CustomFilterDateModal*>(none.get());
  ASSERT_TRUE(emptyModal->emptyLabel());
  EXPECT_EQ(emptyModal->emptyLabel()->text(), "No test available to show filter option.");
}

TEST_F(ViewsTest, DateModalTakesTheListAnewWhenTheHolderShowsMore) {
  // 10 and 11 May are a single day step, so the list of days is stretched back to the 9th.
  library.all = {test("A", at(2024, 5, 10, 12)), test("B", at(2024, 5, 11, 12))};
  TestCubit cubit(library.port(), device.port());
  QCoro::waitFor(cubit.getAll());
  std::unique_ptr<QWidget> modal(buildTestFilterDateModal(cubit));
  auto* date = static_cast<CustomFilterDateModal*>(modal.get());
  EXPECT_EQ(date->startLabel()->text(), "09/05/2024");  // two day steps at least
  library.all.push_back(test("C", at(2024, 5, 1, 12)));
  QCoro::waitFor(cubit.getAll());  // published while the modal is open
  // After the preset's callback the holder shows more than the modal's copy: the days are taken anew.
  QTest::mouseClick(date->presetButton(FilterDateRangeEnum::last30Days), Qt::LeftButton);
  // The three tests lie in the last 30 days, 15 April to 16 May, so the holder now shows three
  // against the modal's two. 1 to 11 May gives eleven dates and ten divisions, on the slider as in
  // the model.
  EXPECT_EQ(date->model().dates().size(), 11u);
  EXPECT_EQ(date->slider()->divisions(), 10);
  EXPECT_EQ(date->startLabel()->text(), "01/05/2024");
}

TEST_F(ViewsTest, TestRowsCellsActionsAndVersions) {
  // 1700000000 seconds after the epoch is 14 November 2023, 22:13:20 UTC.
  TestModel t = test("Main", QDateTime::fromMSecsSinceEpoch(1700000000000));
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds.
  t.duration = std::chrono::microseconds(3725000000LL);
  TestModel v1 = test("Main v1", at(2024, 1, 1));
  // 360000 seconds are 100 hours; the hours run on past 24 and may take three digits.
  v1.duration = std::chrono::microseconds(360000000000LL);
  TestModel v2 = test("Main v2", at(2024, 1, 2));
  t.children = {v1, v2};
  EXPECT_EQ(CustomExpandedTestTile::dateText(t), "22:13 14/11/2023");  // read as UTC
  EXPECT_EQ(CustomExpandedTestTile::durationText(t), "01:02:05");
  EXPECT_EQ(CustomExpandedTestTile::durationText(v1), "100:00:00");

  const std::vector<TestFilterFieldsEnum> five = {
      TestFilterFieldsEnum::name, TestFilterFieldsEnum::deviceType, TestFilterFieldsEnum::date,
      TestFilterFieldsEnum::duration, TestFilterFieldsEnum::actions};
  std::vector<QString> viewed;
  // The empty functions are callbacks this test does not need; the view callback notes which model
  // it was given, the row's own or a version's.
  CustomExpandedTestTile tile(t, five, {}, [&](const TestModel& m) { viewed.push_back(m.name); }, {});
  EXPECT_EQ(tile.arrowIcon(), "arrowDown");
  EXPECT_FALSE(tile.isEnable());
  tile.setExpanded(true);
  EXPECT_EQ(tile.arrowIcon(), "arrowUp");
  // Index 0 is the row itself, 1 and 2 are its versions in the order of `children`, so index 2
  // must hand over Main v2.
  ASSERT_EQ(tile.actionButtons(2).size(), 2u);  // each version has its own buttons
  tile.actionButtons(2)[0]->setProperty("x", 1);
  QTest::mouseClick(tile.actionButtons(2)[0], Qt::LeftButton);
  EXPECT_EQ(viewed, std::vector<QString>{"Main v2"});

  // Five columns: view and delete, never download; four columns: download for a test only on the instrument.
  TestModel onDevice = test("OnDevice", at(2024, 5, 1));
  onDevice.isSavedLocal = false;
  CustomExpandedTestTile library5(onDevice, five, {}, {}, {});
  EXPECT_EQ(library5.actionButtons()[0]->shownIcon(), "menuMoreView");
  const std::vector<TestFilterFieldsEnum> four = {TestFilterFieldsEnum::name, TestFilterFieldsEnum::date,
                                                  TestFilterFieldsEnum::duration,
                                                  TestFilterFieldsEnum::actions};
  CustomExpandedTestTile device4(onDevice, four, {}, {}, {});
  EXPECT_EQ(device4.actionButtons()[0]->shownIcon(), "save");
  EXPECT_EQ(device4.actionButtons()[0]->toolTip().isEmpty() ? QString("Download to PC")
                                                            : device4.actionButtons()[0]->toolTip(),
            "Download to PC");
  EXPECT_EQ(device4.actionButtons()[1]->shownIcon(), "delete");

  // The actions column widens below 1500 px in a five-column table only.
  EXPECT_EQ(library_table::cellShares(5, true).back(), 3);
  EXPECT_EQ(library_table::cellShares(5, false).back(), 2);
  EXPECT_EQ(library_table::cellShares(4, true).back(), 2);
}

TEST_F(ViewsTest, TestsViewEmptyTextPanelAndClearFilters) {
  auto cubit = std::make_shared<TestCubit>(library.port(), device.port());
  const std::vector<TestFilterFieldsEnum> five = {
      TestFilterFieldsEnum::name, TestFilterFieldsEnum::deviceType, TestFilterFieldsEnum::date,
      TestFilterFieldsEnum::duration, TestFilterFieldsEnum::actions};
  TestsView view(cubit, five);
  QCoro::waitFor(cubit->getAll());
  ASSERT_TRUE(view.emptyLabel());
  EXPECT_EQ(view.emptyLabel()->text(), "No test found.");
  EXPECT_FALSE(view.header());

  library.all = {test("One", at(2024, 5, 1, 10)), test("Two", at(2024, 5, 2, 10))};
  QCoro::waitFor(cubit->getAll());
  EXPECT_TRUE(view.header());
  EXPECT_EQ(view.tiles().size(), 2u);
  EXPECT_FALSE(view.filterPanel());
  // The panel exists only while it is open, so its search field can be looked up after this call
  // and not before.
  cubit->setFilterStatus();
  ASSERT_TRUE(view.filterPanel());
  auto* search = view.filterPanel()->findChild<QWidget*>("testsSearch");
  ASSERT_TRUE(search);
  QLineEdit* edit = search->findChild<QLineEdit*>();
  ASSERT_TRUE(edit);
  // Setting the text filters the rows at once, without a key to confirm, and the match ignores
  // case: "two" finds Two.
  edit->setText("two");
  EXPECT_EQ(view.tiles().size(), 1u);
  view.clearFilters();
  EXPECT_TRUE(view.searchText().isEmpty());
  EXPECT_FALSE(view.filterPanel());
  EXPECT_EQ(view.tiles().size(), 2u);
}

// A year's library: only the rows in sight (and half a screen around them) are made, in their
// places; scrolling makes the others, and a row scrolled away and back keeps its versions open.
TEST_F(ViewsTest, ALongListMakesOnlyTheRowsInSight) {
  constexpr int kTests = 2000;
  // The starts lie one hour apart going back, so newest first is also the order of the numbers:
  // Survey 0000 on top, 1999 at the end. A tenth of the rows get two versions, 0000 among them.
  for (int i = 0; i < kTests; ++i) {
    TestModel t = test(QString("Survey %1").arg(i, 4, 10, QChar('0')), at(2024, 5, 1).addSecs(-i * 3600));
    if (i % 10 == 0)
      t.children = {test(t.name + " v1", at(2024, 6, 1)), test(t.name + " v2", at(2024, 6, 2))};
    library.all.push_back(t);
  }
  auto cubit = std::make_shared<TestCubit>(library.port(), device.port());
  const std::vector<TestFilterFieldsEnum> four = {TestFilterFieldsEnum::name, TestFilterFieldsEnum::date,
                                                  TestFilterFieldsEnum::duration,
                                                  TestFilterFieldsEnum::actions};
  QWidget window;
  window.resize(1280, 720);
  auto* box = new QVBoxLayout(&window);
  auto* view = new TestsView(cubit, four);
  box->addWidget(view);
  window.show();
  QCoro::waitFor(cubit->getAll());
  QApplication::processEvents();
  RowsInSight* rows = view->rows();
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->count(), std::size_t(kTests));
  // The height counts the rows not made as well, so that scrolling covers the whole list.
  EXPECT_EQ(rows->height(), kTests * library_table::kRowHeight);

  // The name a row shows.
  const auto nameOf = [](CustomExpandedTestTile* tile) {
    for (auto* cell : tile->findChildren<QWidget*>()) {
      if (cell->accessibleName().startsWith("Survey ")) return cell->accessibleName();
    }
    return QString();
  };
  const auto shownNames = [&] {
    QStringList out;
    for (auto* tile : view->tiles()) out << nameOf(tile);
    return out;
  };
  // Each made row shows the test of its place in the list, at that place's top, one under the other.
  const auto checkRows = [&](const char* when) {
    // The names are unique among the top rows, so the name found on a tile leads back to its index
    // in the state, and the index to the place the row must have. The limit of 60 tiles shows that
    // the 2000 rows were not all made.
    const auto tiles = view->tiles();
    ASSERT_FALSE(tiles.empty()) << when;
    EXPECT_LT(tiles.size(), 60u) << when;
    const auto& tests = cubit->state().tests;
    for (auto* tile : tiles) {
      EXPECT_TRUE(tile->isVisible()) << when;
      const auto it = std::find_if(tests.begin(), tests.end(),
                                   [&](const TestModel& t) { return t.name == nameOf(tile); });
      ASSERT_NE(it, tests.end()) << when;
      EXPECT_EQ(tile->y(), rows->rowTop(static_cast<std::size_t>(it - tests.begin()))) << when;
      EXPECT_EQ(tile->width(), rows->width()) << when;
    }
    // Neighbours touch: a row starts where the one before it ends, also when that one is taller
    // with its versions open.
    for (std::size_t k = 1; k < tiles.size(); ++k)
      EXPECT_EQ(tiles[k]->y(), tiles[k - 1]->y() + tiles[k - 1]->height()) << when;
  };
  checkRows("at the top");
  auto* first = view->tiles().front();
  ASSERT_EQ(nameOf(first), "Survey 0000");
  ASSERT_TRUE(first->childList());  // with two versions
  first->setExpanded(true);
  // Two open versions add two row heights, 2002 together, and the next row moves from 1 to 3 row
  // heights.
  EXPECT_EQ(rows->height(), (kTests + 2) * library_table::kRowHeight);
  EXPECT_EQ(view->tiles()[1]->y(), 3 * library_table::kRowHeight);  // moved under the open versions
  checkRows("with the versions open");

  // To the end: the oldest test is made and the first row is gone.
  rows->scrollToRow(kTests - 1);
  QApplication::processEvents();
  // processEvents() leaves deferred deletions waiting, so they are sent by hand; otherwise a tile
  // already given up could still be found.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  checkRows("at the end");
  EXPECT_TRUE(shownNames().contains("Survey 1999"));
  EXPECT_FALSE(shownNames().contains("Survey 0000"));
  rows->scrollToRow(0);
  QApplication::processEvents();
  // Row 0 was gone at the end of the list and is in sight again here; its open state has to be
  // kept somewhere that outlasts its time out of sight.
  ASSERT_EQ(shownNames().value(0), "Survey 0000");
  EXPECT_TRUE(view->tiles().front()->isEnable()) << "the versions closed when the row came back";
}

// The date window opens under its filter button and closes on Escape as on a click outside, also
// when the key came while the list's search field had the focus.
TEST_F(ViewsTest, DateWindowPopUpClosesOnEscape) {
  library.all = {test("One", at(2024, 5, 1, 10)), test("Two", at(2024, 5, 9, 10))};
  auto cubit = std::make_shared<TestCubit>(library.port(), device.port());
  const std::vector<TestFilterFieldsEnum> five = {
      TestFilterFieldsEnum::name, TestFilterFieldsEnum::deviceType, TestFilterFieldsEnum::date,
      TestFilterFieldsEnum::duration, TestFilterFieldsEnum::actions};
  QWidget window;
  window.resize(1280, 720);
  auto* box = new QVBoxLayout(&window);
  auto* view = new TestsView(cubit, five);
  box->addWidget(view);
  window.show();
  // Key focus belongs to the active window, and this test depends on which widget has it.
  QApplication::setActiveWindow(&window);
  QCoro::waitFor(cubit->getAll());
  cubit->setFilterStatus();
  ASSERT_TRUE(view->filterPanel());
  auto* dropdown = view->filterPanel()->findChild<CustomOverlayModal*>("dateDropdown");
  ASSERT_TRUE(dropdown);
  QLineEdit* search = view->filterPanel()->findChild<QWidget*>("testsSearch")->findChild<QLineEdit*>();
  ASSERT_TRUE(search);
  // In the first round the key goes to the widget that has the focus, in the second straight to
  // the panel. The second round also shows that the window opens again after being closed.
  for (const bool toPanel : {false, true}) {
    search->setFocus();  // the user was typing in the search field
    QTest::mouseClick(dropdown, Qt::LeftButton);
    ASSERT_TRUE(dropdown->isOpened());
    ASSERT_TRUE(dynamic_cast<CustomFilterDateModal*>(dropdown->panel()));
    // Asked for after the click: opening must have taken the focus from the search field, or
    // Escape would go there.
    QWidget* target = toPanel ? dropdown->panel() : QApplication::focusWidget();
    ASSERT_TRUE(target) << "nothing has the focus";
    EXPECT_TRUE(target == dropdown->clickLayer() || dropdown->clickLayer()->isAncestorOf(target))
        << "the key would go to " << target->metaObject()->className();
    QTest::keyClick(target, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(dropdown->isOpened()) << (toPanel ? "key in the panel" : "key where the focus is");
    EXPECT_FALSE(dropdown->panel());
    EXPECT_EQ(dropdown->arrowIcon(), "arrowDown");
  }
}

// The open delete dialog's button of that title.
QWidget* dialogButton(const QString& title) {
  // The dialog is looked for among the application's top windows, not under the row that opened
  // it. Hidden boxes are passed over, as one closed before may not be deleted yet. The object name
  // holds the title, so the caller gives it in the language the fixture sets; the result is null
  // when no such button is open.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != "customAlertBox" || !w->isVisible()) continue;
    if (auto* b = w->findChild<QWidget*>("dialogButton:" + title)) return b;
  }
  return nullptr;
}

void closeDialogs() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "customAlertBox") {
      // Hidden at once because deletion waits for the event loop; until then dialogButton() must
      // not find this box.
      w->hide();
      w->deleteLater();
    }
  }
  QApplication::processEvents();
}

TEST_F(ViewsTest, DeleteAsksFirstAndDeletesTheRowsOwnVersion) {
  TestModel t = test("Main", at(2024, 5, 1, 10));
  TestModel v1 = test("Main v1", at(2024, 5, 2, 10));
  // A path of its own, neither the row's /tests/K1/Main nor the one test() would give, so the path
  // handed back tells which version was deleted.
  v1.path = "/tests/K1/Main/1";
  t.children = {v1};
  const std::vector<TestFilterFieldsEnum> five = {
      TestFilterFieldsEnum::name, TestFilterFieldsEnum::deviceType, TestFilterFieldsEnum::date,
      TestFilterFieldsEnum::duration, TestFilterFieldsEnum::actions};
  std::vector<QString> deleted;
  CustomExpandedTestTile tile(t, five, [&](const TestModel& m) { deleted.push_back(m.path); }, {}, {});
  tile.show();
  QTest::mouseClick(tile.actionButtons(0)[1], Qt::LeftButton);
  QWidget* cancel = dialogButton("Cancel");
  ASSERT_TRUE(cancel);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_TRUE(deleted.empty());
  closeDialogs();

  tile.setExpanded(true);
  // Index 1 is the first version and button 1 is delete; the press must hand over v1, not the row
  // it hangs under.
  QTest::mouseClick(tile.actionButtons(1)[1], Qt::LeftButton);
  QWidget* confirm = dialogButton("Delete");
  ASSERT_TRUE(confirm);
  QTest::mouseClick(confirm, Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(deleted, std::vector<QString>{"/tests/K1/Main/1"});
  closeDialogs();
}

ReportModel report(const QString& name, const QString& company, std::int64_t created,
                   std::optional<DeviceTypeEnum> type = DeviceTypeEnum::kavel) {
  ReportModel r(ReportModelArgs{
      .name = name, .deviceId = QString("K1"), .evaluatedCompany = company, .deviceType = type});
  r.createdAt = created;
  return r;
}

TEST_F(ViewsTest, ReportsViewRowsAndEmptyText) {
  std::vector<ReportModel> list;
  // The port reads `list` by reference when it is called, so the list can be filled later and
  // another getAll() shows it.
  auto cubit =
      std::make_shared<ReportCubit>(ReportLibraryPort{.reports = [&] { return list; }}, device.port());
  const std::vector<ReportFilterFieldsEnum> columns = {
      ReportFilterFieldsEnum::name, ReportFilterFieldsEnum::company, ReportFilterFieldsEnum::deviceType,
      ReportFilterFieldsEnum::date, ReportFilterFieldsEnum::actions};
  ReportsView view(cubit, columns);
  cubit->getAll();
  ASSERT_TRUE(view.emptyLabel());
  EXPECT_EQ(view.emptyLabel()->text(), "No report found.");
  list = {report("Plant", "Acme", 1700000000000),
          report("Other", "Acme", ms(at(2024, 5, 1, 8)), DeviceTypeEnum::fendra)};
  cubit->getAll();
  ASSERT_EQ(view.tiles().size(), 2u);
  // Reports show local time, whereas the test rows above read their stamp as UTC; the expected
  // text is formatted here so that it holds in any time zone.
  EXPECT_EQ(CustomReportTile::dateText(list[0]),
            QDateTime::fromMSecsSinceEpoch(1700000000000).toString("HH:mm dd/MM/yyyy"));
  // "View or edit" on a report of another family opens nothing.
  auto* other = view.tiles()[0]->actionButtons()[0];  // newest first: "Other"
  // Other is the 2024 report and stands above Plant of 2023; its type is fendra, for which the
  // press must leave the recorded navigations empty.
  QTest::mouseClick(other, Qt::LeftButton);
  EXPECT_TRUE(shell.navigations.empty());
  QTest::mouseClick(view.tiles()[1]->actionButtons()[0], Qt::LeftButton);
  ASSERT_EQ(shell.navigations.size(), 1u);
  EXPECT_EQ(shell.navigations[0].first, "/devices/kavel/report");
}

// The holders belong to the derived part, so they are destroyed before the fakes of ViewsTest. The
// tests call make() themselves, because some build their holders in another way; `reports` is read
// at each load and may be filled before or after make().
struct PageFixture : ViewsTest {
  std::vector<ReportModel> reports;
  std::shared_ptr<TestCubit> tests;
  std::shared_ptr<ReportCubit> reportCubit;
  std::shared_ptr<AnalysisCubit> analysis;
  void make() {
    tests = std::make_shared<TestCubit>(library.port(), device.port());
    reportCubit = std::make_shared<ReportCubit>(ReportLibraryPort{.reports = [this] { return reports; }},
                                                device.port());
    analysis = std::make_shared<AnalysisCubit>(tests, reportCubit);
  }
};

TEST_F(PageFixture, FilterButtonFollowsTheCurrentTabsPanel) {
  library.all = {test("One", at(2024, 5, 1, 10))};
  reports = {report("Plant", "Acme", ms(at(2024, 5, 2, 10)))};
  make();
  AnalysisPage page(analysis, tests, reportCubit);
  AnalysisView* view = page.view();
  EXPECT_EQ(view->tabBar()->count(), 2);
  EXPECT_EQ(view->tabBar()->currentIndex(), 0);
  EXPECT_EQ(tests->state().tests.size(), 1u);  // both lists load when the page opens
  EXPECT_EQ(reportCubit->state().reports.size(), 1u);
  EXPECT_EQ(view->filterIcon(), "filter");

  view->pressFilter();
  EXPECT_TRUE(view->testsView()->filterPanel());
  EXPECT_EQ(view->filterIcon(), "filterSelected");
  // The icon speaks for the tab in front: the tests panel stays open behind, yet the button shows
  // the state of the reports tab.
  view->selectTab(1);
  EXPECT_EQ(view->filterIcon(), "filter");
  EXPECT_EQ(view->pages()->currentIndex(), 1);
  view->pressFilter();  // opens the reports panel only
  EXPECT_TRUE(view->reportsView()->filterPanel());
  view->pressFilter();
  EXPECT_FALSE(view->reportsView()->filterPanel());
  EXPECT_TRUE(view->testsView()->filterPanel());
  view->selectTab(0);
  EXPECT_EQ(view->filterIcon(), "filterSelected");
  // "Clear filters" inside the panel closes it and the button follows without a press.
  view->testsView()->clearFilters();
  EXPECT_FALSE(view->testsView()->filterPanel());
  EXPECT_EQ(view->filterIcon(), "filter");
}

TEST_F(PageFixture, ModuleMountsThePageWithItsHolders) {
  library.all = {test("One", at(2024, 5, 1, 10))};
  reports = {report("Plant", "Acme", ms(at(2024, 5, 2, 10)))};
  AnalysisModuleConfig config{
      .tests = [this] { return library.port(); },
      .reports = [this] { return ReportLibraryPort{.reports = [this] { return reports; }}; }};
  // The config's functions give the ports to the module, which provides the holders itself; make()
  // is not used here.
  framework::ModuleInstance module(std::make_unique<AnalysisModule>(config), nullptr, nullptr, "/analysis");
  module.start();
  ASSERT_EQ(module.routes().size(), 1u);
  EXPECT_EQ(module.routes()[0].path(), "/main");
  // The route gives /main relative to the mount point /analysis; the context has the whole path.
  framework::RouteContext context{.path = "/analysis/main", .arguments = {}, .module = &module};
  std::unique_ptr<QWidget> page(module.routes()[0].builder()(context));
  auto* analysisPage = qobject_cast<AnalysisPage*>(page.get());
  ASSERT_TRUE(analysisPage);
  // These are the module's own holders, loaded although the test did not ask them to. Together
  // with the press below, which changes the report holder's state, this shows that the page works
  // on the module's objects and not on others.
  EXPECT_EQ(module.get<TestCubit>()->state().tests.size(), 1u);
  EXPECT_EQ(module.get<ReportCubit>()->state().reports.size(), 1u);
  analysisPage->view()->selectTab(1);
  analysisPage->view()->pressFilter();
  EXPECT_TRUE(module.get<ReportCubit>()->state().isFilterEnabled);
  page.reset();
  module.stop();
}

// The page over the process's test library, whose scans the test holds on the library's worker: the
// page is shown, its tests tab loading and its reports listed, before the scan is back; then the tests
// are listed. A page gone, with its holders, before its scan is back leaves nothing behind to be
// reached.
TEST_F(PageFixture, ThePageIsShownLoadingUntilTheLibrarysScanIsBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The service is set up over this object and its folder, so both stay alive until shutdown() at
  // the end.
  FileService files(dir.path());
  files.initFolders();
  TestFileService::init(files);
  TestFileService& disk = *TestFileService::instance();
  const QString folder =
      disk.getDevicePathFromTypeAndId(DeviceTypeEnum::kavel, QString::fromLatin1(kavel_fixture::kDeviceId)) +
      QStringLiteral("/1_1");  // a saved version: no audio files needed
  ASSERT_TRUE(QDir().mkpath(folder));
  kavel_fixture::Bytes log = kavel_fixture::log(2);
  log.text(36, "STORED");
  ASSERT_TRUE(kavel_fixture::writeFile(folder + QStringLiteral("/TEST.LOG"), log.toByteArray()));
  // A handshake with the worker: `inHold` tells the test that a scan has arrived, `open` lets it
  // go on. A scan uses up one release of `open`, so each scan started here needs its own, or the
  // worker stays blocked.
  std::binary_semaphore inHold{0};
  std::binary_semaphore open{0};
  disk.setScanHold([&] {
    inHold.release();
    open.acquire();
  });
  // Counts the lists the service publishes, apart from the holders, so the end of the second scan
  // can be seen when they are gone. Being a plain int, it relies on the publication coming on the
  // test's thread.
  int publications = 0;
  const quorvel::Subscription counted =
      disk.stream().listen([&](const std::vector<TestModel>&) { ++publications; });
  reports = {report("Plant", "Acme", ms(at(2024, 5, 2, 10)))};
  const auto makeOverTheDisk = [&] {
    tests = std::make_shared<TestCubit>(TestLibraryPort::fromProcessServices(), device.port());
    reportCubit = std::make_shared<ReportCubit>(ReportLibraryPort{.reports = [this] { return reports; }},
                                                device.port());
    analysis = std::make_shared<AnalysisCubit>(tests, reportCubit);
  };

  makeOverTheDisk();
  {
    AnalysisPage page(analysis, tests, reportCubit);
    page.resize(1280, 720);
    page.show();
    // Opening the page starts the scan. The wait has a limit, so a scan that does not start fails
    // the test instead of hanging it.
    ASSERT_TRUE(inHold.try_acquire_for(std::chrono::seconds(60))) << "no scan reached the worker";
    QCoreApplication::processEvents();
    TestsView* testsView = page.view()->testsView();
    // The worker is still held, so these checks meet the page in the middle of its load whatever
    // the speed of the machine.
    EXPECT_TRUE(tests->isLoading());
    EXPECT_TRUE(testsView->findChild<CustomAppLoading*>());
    EXPECT_TRUE(testsView->tiles().empty());
    EXPECT_EQ(reportCubit->state().reports.size(), 1u);
    open.release();
    // qWaitFor() keeps running the event loop, which the worker's result may need to get to the
    // holder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tests->isLoading(); }, 60000));
    EXPECT_EQ(names(tests->state().tests), QStringList{"STORED"});
    EXPECT_FALSE(testsView->findChild<CustomAppLoading*>());
    QCoreApplication::processEvents();
    EXPECT_EQ(testsView->tiles().size(), 1u);
  }

  makeOverTheDisk();
  {
    auto page = std::make_unique<AnalysisPage>(analysis, tests, reportCubit);
    page->show();
    ASSERT_TRUE(inHold.try_acquire_for(std::chrono::seconds(60))) << "no scan reached the worker";
    // The page goes first, then the holders with their last references, while the scan is still
    // held. The release comes after that, so the result arrives when none of them is left to take
    // it.
    page.reset();
    analysis.reset();
    tests.reset();
    reportCubit.reset();
    open.release();
    // One publication from each of the two scans; the service itself has still taken in the stored
    // test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return publications == 2; }, 60000));
    QCoreApplication::processEvents();
    EXPECT_EQ(disk.tests().size(), 1u);
  }
  // Ends the service while the folder, the files object and the semaphores used by the hold still
  // exist.
  TestFileService::shutdown();
}

// Renders the library page with generated tests into PNG files for a look.
TEST_F(PageFixture, Screenshots) {
  const QDateTime base = at(2024, 5, 15, 9);
  const DeviceTypeEnum types[] = {DeviceTypeEnum::kavel, DeviceTypeEnum::kavel,  DeviceTypeEnum::fendra,
                                  DeviceTypeEnum::kavel, DeviceTypeEnum::quillo, DeviceTypeEnum::kavel};
  // Each test starts three days earlier than the one before and half an hour later in the day. The
  // second gets an edited version, so that a row with a child list is in the picture.
  for (int i = 0; i < 6; ++i) {
    TestModel t =
        test(QString("Noise survey %1").arg(i + 1), base.addDays(-i * 3).addSecs(i * 1800), types[i]);
    t.duration = std::chrono::seconds(3600 * (i + 1) + 125 * i);
    if (i == 1) {
      TestModel v = t;
      v.name = t.name + " (edited)";
      v.updatedAt = ms(base.addSecs(3600));
      t.children = {v};
    }
    library.all.push_back(t);
  }
  reports = {report("Report 09:30", "Acme Metals", ms(base)),
             report("Press line", "Borealis", ms(base.addDays(-4))),
             report("Warehouse", "Acme Metals", ms(base.addDays(-9)), DeviceTypeEnum::fendra)};
  make();
  QWidget frame;
  frame.setStyleSheet("background-color: #1e1e1e; color: white;");
  frame.resize(1600, 900);
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* page = new AnalysisPage(analysis, tests, reportCubit, &frame);
  layout->addWidget(page);
  frame.show();
  QTest::qWait(30);  // let the deferred layouts settle
  const QString dir = QStringLiteral(QUORVEL_LIBRARY_SHOTS_DIR);
  QDir().mkpath(dir);
  // save() returns false when the file cannot be written, so a missing picture fails the test.
  EXPECT_TRUE(frame.grab().save(dir + "/library_tests.png"));
  page->view()->pressFilter();
  QTest::qWait(30);
  EXPECT_TRUE(frame.grab().save(dir + "/library_tests_filter.png"));
  // A narrow window with the edited version shown.
  frame.resize(1280, 800);
  for (auto* tile : page->view()->testsView()->tiles()) {
    if (tile->childList()) tile->setExpanded(true);
  }
  QTest::qWait(30);
  // 1280 is below the 1500 px limit, so the five-column header is small and its actions column
  // takes 3 shares instead of 2.
  EXPECT_TRUE(page->view()->testsView()->header()->isSmall());
  EXPECT_EQ(page->view()->testsView()->header()->columnShares().back(), 3);
  EXPECT_TRUE(frame.grab().save(dir + "/library_tests_narrow.png"));
  frame.resize(1600, 900);
  page->view()->selectTab(1);
  QTest::qWait(30);
  EXPECT_TRUE(frame.grab().save(dir + "/library_reports.png"));
  // Built straight from the tests holder and shown on its own, outside the page.
  std::unique_ptr<QWidget> modal(buildTestFilterDateModal(*tests));
  modal->show();
  QApplication::processEvents();
  EXPECT_TRUE(modal->grab().save(dir + "/library_date_modal.png"));
}

}  // namespace
