#include "library_screens/cubits/test_cubit.h"
#include "library_fakes.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

using namespace library_test;

struct TestCubitTest : ::testing::Test {
  RecordingShell shell;
  FakeTestLibrary library;
  FakeDevice device;
  FixedNow now{at(2024, 5, 15, 15)};  // a Wednesday

  void SetUp() override {
    library.all = {
        test("Beta", at(2024, 5, 14, 10)),
        test("alpha", at(2024, 5, 1, 9), DeviceTypeEnum::fendra, "F1"),
        test("Gamma", at(2023, 3, 20, 8)),
        test("Delta", at(2024, 5, 15, 23, 59), DeviceTypeEnum::quillo, "Q1"),
    };
  }

  std::unique_ptr<TestCubit> loaded() {
    auto cubit = std::make_unique<TestCubit>(library.port(), device.port());
    QCoro::waitFor(cubit->getAll());
    return cubit;
  }
};

TEST_F(TestCubitTest, LoadingShowsTheListNewestFirstWithDeviceOptions) {
  TestCubit cubit(library.port(), device.port());
  EXPECT_EQ(cubit.state().status, TestCubitStatus::loading);
  std::vector<TestCubitStatus> seen;
  cubit.listen(&cubit, [&](const TestState& s) { seen.push_back(s.status); });
  QCoro::waitFor(cubit.getAll());
  EXPECT_EQ(seen, (std::vector<TestCubitStatus>{TestCubitStatus::loading, TestCubitStatus::initial}));
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"Delta", "Beta", "alpha", "Gamma"}));
  ASSERT_TRUE(cubit.state().filterSettings);
  const auto& options = cubit.state().filterSettings->deviceTypes;
  ASSERT_EQ(options.size(), 3u);  // one per distinct title, in order of first appearance (oldest first)
  EXPECT_EQ(options[0].title, DeviceTypeEnum(DeviceTypeEnum::kavel).title());
  EXPECT_EQ(options[1].title, DeviceTypeEnum(DeviceTypeEnum::fendra).title());
  // The full span: 00:00 of the oldest day to 23:59:59 of the newest.
  EXPECT_EQ(cubit.dateWindow(), (DateWindow{at(2023, 3, 20), at(2024, 5, 15, 23, 59, 59)}));
  EXPECT_EQ(cubit.listMode(), TestListModeEnum::all);

  library.all.clear();
  QCoro::waitFor(cubit.getAll());
  EXPECT_EQ(cubit.state().status, TestCubitStatus::initial);
  EXPECT_TRUE(cubit.state().tests.empty());
}

TEST_F(TestCubitTest, SearchCoversNameDeviceAndDateInAnyCase) {
  auto cubit = loaded();
  struct Case {
    QString text;
    QStringList expected;
  };
  const Case cases[] = {
      {"ALPHA", {"alpha"}},
      {"a", {"Delta", "Beta", "alpha", "Gamma"}},
      {DeviceTypeEnum(DeviceTypeEnum::quillo).title().toUpper(), {"Delta"}},
      {"03/2023", {"Gamma"}},
      {"/05/", {"Delta", "Beta", "alpha"}},
      {"nothing", {}},
      {"", {"Delta", "Beta", "alpha", "Gamma"}},
  };
  for (const auto& c : cases) {
    cubit->handleSearchString(c.text);
    EXPECT_EQ(names(cubit->state().tests), c.expected) << c.text.toStdString();
  }
}

TEST_F(TestCubitTest, DeviceSelectionSurvivesOptionSearchButNotAReload) {
  auto cubit = loaded();
  auto& shown = cubit->state().filterSettings->deviceTypes;
  const QString fendra = DeviceTypeEnum(DeviceTypeEnum::fendra).title();
  // The overlay ticks the entry in place, then reports it.
  auto it =
      std::find_if(shown.begin(), shown.end(), [&](const CheckBoxModel& o) { return o.title == fendra; });
  it->isSelected = true;
  cubit->handleDeviceSelection(*it);
  EXPECT_EQ(names(cubit->state().tests), QStringList{"alpha"});

  // The option search hides the selected option: the next refilter ignores it.
  cubit->searchDeviceTypeString(DeviceTypeEnum(DeviceTypeEnum::kavel).title().left(3));
  ASSERT_EQ(cubit->state().filterSettings->deviceTypes.size(), 1u);
  cubit->handleSearchString("");
  EXPECT_EQ(cubit->state().tests.size(), 4u);
  // Restored, the option still carries its flag and filters again.
  cubit->searchDeviceTypeString("");
  EXPECT_EQ(cubit->state().filterSettings->deviceTypes.size(), 3u);
  cubit->handleSearchString("");
  EXPECT_EQ(names(cubit->state().tests), QStringList{"alpha"});

  // Clearing the options unselects them; the list keeps its content until the next refilter.
  cubit->clearDeviceTypeFilter();
  for (const auto& o : cubit->state().filterSettings->deviceTypes) EXPECT_FALSE(o.isSelected);
  EXPECT_EQ(names(cubit->state().tests), QStringList{"alpha"});

  it = std::find_if(shown.begin(), shown.end(), [&](const CheckBoxModel& o) { return o.title == fendra; });
  it->isSelected = true;
  cubit->handleDeviceSelection(*it);
  QCoro::waitFor(cubit->getAll());  // a new list drops every selection
  EXPECT_EQ(cubit->state().tests.size(), 4u);
  for (const auto& o : cubit->originalDeviceTypes()) EXPECT_FALSE(o.isSelected);
}

TEST_F(TestCubitTest, OrderFlagsAndNewestFirstAfterEveryFilter) {
  auto cubit = loaded();
  auto& order = cubit->state().filterSettings->order;
  EXPECT_EQ(order.orderByDate, OrderByEnum::asc);
  cubit->handleOrderByDate();  // first click after a load: oldest first
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Gamma", "alpha", "Beta", "Delta"}));
  EXPECT_EQ(order.orderByDate, OrderByEnum::desc);
  cubit->handleOrderByDate();
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Delta", "Beta", "alpha", "Gamma"}));

  cubit->handleOrderByTestName();  // character codes: upper case first
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Beta", "Delta", "Gamma", "alpha"}));
  EXPECT_EQ(order.orderByName, OrderByEnum::desc);
  cubit->handleSearchString("a");  // a refilter brings back newest first; the name flag stays
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Delta", "Beta", "alpha", "Gamma"}));
  EXPECT_EQ(order.orderByName, OrderByEnum::desc);
  cubit->handleOrderByTestName();
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"alpha", "Gamma", "Delta", "Beta"}));
}

TEST_F(TestCubitTest, DurationAndDeviceOrders) {
  library.all[0].duration = std::chrono::hours(2);
  library.all[1].duration = std::chrono::minutes(5);
  library.all[2].duration = std::chrono::hours(30);
  library.all[3].duration = std::chrono::seconds(1);
  auto cubit = loaded();
  cubit->handleOrderByTestDuration();
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Delta", "alpha", "Beta", "Gamma"}));
  cubit->handleOrderByTestDuration();
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Gamma", "Beta", "alpha", "Delta"}));
  cubit->handleOrderByDeviceType();
  QStringList titles;
  for (const auto& t : cubit->state().tests) titles << t.deviceType.title();
  QStringList sorted = titles;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(titles, sorted);
}

TEST_F(TestCubitTest, DateWindowsPresetsCustomRangeAndClear) {
  auto cubit = loaded();
  cubit->handleFilterDate(FilterDateRangeEnum::last7Days);
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Delta", "Beta"}));
  EXPECT_EQ(cubit->state().filterSettings->dateRange, FilterDateRangeEnum::last7Days);
  // The stored preset chosen again clears the window.
  cubit->handleFilterDate(FilterDateRangeEnum::last7Days);
  EXPECT_EQ(cubit->state().tests.size(), 4u);
  EXPECT_EQ(cubit->state().filterSettings->dateRange, FilterDateRangeEnum::none);

  cubit->handleFilterDate(FilterDateRangeEnum::lastMonth);  // April 2024: nothing
  EXPECT_TRUE(cubit->state().tests.empty());
  cubit->clearDateFilter();
  EXPECT_EQ(cubit->state().tests.size(), 4u);

  // A custom range ending today keeps what was made today up to 23:59:59.
  cubit->handleRangeSelectionData(at(2024, 5, 2), at(2024, 5, 15));
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Delta", "Beta"}));
  EXPECT_EQ(cubit->state().filterSettings->dateRange, FilterDateRangeEnum::none);
  // A window edge equal to a creation time leaves the item out.
  cubit->handleRangeSelectionData(at(2024, 5, 1, 9), at(2024, 5, 15));
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Delta", "Beta"}));
}

TEST_F(TestCubitTest, ClearFilterSettingsResetsEverythingAndTogglesThePanel) {
  auto cubit = loaded();
  const auto settings = cubit->state().filterSettings;
  cubit->setFilterStatus();
  EXPECT_TRUE(cubit->state().isFilterEnabled);
  cubit->handleSearchString("beta");
  cubit->handleFilterDate(FilterDateRangeEnum::last30Days);
  cubit->handleOrderByTestName();
  cubit->clearFilterSettings();
  EXPECT_FALSE(cubit->state().isFilterEnabled);
  EXPECT_EQ(cubit->state().filterSettings, settings);  // the same record, reset
  EXPECT_EQ(settings->dateRange, FilterDateRangeEnum::none);
  EXPECT_EQ(settings->order, TestOrderModel{});
  EXPECT_EQ(settings->deviceTypes.size(), 3u);
  // The whole held list, oldest first, unfiltered.
  EXPECT_EQ(names(cubit->state().tests), (QStringList{"Gamma", "alpha", "Beta", "Delta"}));
  cubit->handleSearchString("");  // the search text was cleared too
  EXPECT_EQ(cubit->state().tests.size(), 4u);
}

TEST_F(TestCubitTest, OpeningATestGoesToTheChartsOnlyForKavel) {
  auto cubit = loaded();
  const TestModel fendra = library.all[1];
  cubit->handleTestViewRequest(fendra);
  EXPECT_EQ(device.currentId, "F1");
  ASSERT_EQ(shell.alerts.size(), 1u);
  EXPECT_EQ(shell.alerts[0].status, ResponseStatusEnum::warning);
  EXPECT_EQ(shell.alerts[0].message, "Device not available!");
  EXPECT_TRUE(shell.navigations.empty());

  cubit->handleTestViewRequest(library.all[0]);
  EXPECT_EQ(device.currentId, "K1");
  ASSERT_EQ(shell.navigations.size(), 1u);
  EXPECT_EQ(shell.navigations[0].first, "/devices/kavel/charts");
  EXPECT_EQ(shell.navigations[0].second.toStringList(), QStringList{"/tests/K1/Beta"});
}

TEST_F(TestCubitTest, DeleteReloadsByListMode) {
  {
    auto cubit = loaded();
    library.calls.clear();
    QCoro::waitFor(cubit->handleDeleteTest(library.all[0]));
    EXPECT_EQ(library.calls, (std::vector<QString>{"delete:/tests/K1/Beta", "getAll"}));
    EXPECT_EQ(cubit->state().tests.size(), 3u);
  }
  device.currentId = "K1";
  TestCubit cubit(library.port(), device.port());
  QCoro::waitFor(cubit.getAllFromDevice());
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"Gamma"}));
  library.calls.clear();
  QCoro::waitFor(cubit.handleDeleteTest(cubit.state().tests[0]));
  EXPECT_EQ(library.calls, (std::vector<QString>{"delete:/tests/K1/Gamma", "device:K1"}));
  EXPECT_TRUE(cubit.state().tests.empty());
  EXPECT_EQ(cubit.state().status, TestCubitStatus::initial);
}

// The instrument module's holder outlives a test opened through Analysis, which makes that test's
// instrument current; the Saved list then lists the instrument current now, not the one of its start.
TEST_F(TestCubitTest, SavedListFollowsTheInstrumentMadeCurrentAfterItsStart) {
  device.currentId = "F1";
  TestCubit saved(library.port(), device.port());
  auto analysis = loaded();
  analysis->handleTestViewRequest(library.all[0]);  // Beta, of K1
  ASSERT_EQ(device.currentId, "K1");
  QCoro::waitFor(saved.getAllFromDevice());
  EXPECT_EQ(names(saved.state().tests), (QStringList{"Beta", "Gamma"}));
  EXPECT_EQ(library.calls.back(), "device:K1");
}

TEST_F(TestCubitTest, InstrumentListDeleteAndDownload) {
  TestModel a = test("OnDevice", at(2024, 5, 10, 9), DeviceTypeEnum::kavel, "K9");
  a.isSavedLocal = false;
  TestModel b = test("Other", at(2024, 5, 11, 9), DeviceTypeEnum::kavel, "K9");
  device.device = FakeDevice::instrument("K9", {a, b});
  TestCubit cubit(library.port(), device.port());
  cubit.getAllFromDeviceUsb();
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"Other", "OnDevice"}));

  // A failed delete leaves the instrument's list as it was, listed again.
  library.usbDeleteResult = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  QCoro::waitFor(cubit.handleDeleteTest(a));
  EXPECT_EQ(cubit.state().tests.size(), 2u);
  library.usbDeleteResult = {};
  QCoro::waitFor(cubit.handleDeleteTest(a));
  EXPECT_EQ(library.calls.back(), "usbDelete:K9:OnDevice:0@usb-K9");
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"Other"}));
  EXPECT_EQ(device.device->tests.size(), 1u);

  QCoro::waitFor(cubit.handleDownloadTestFromDevice(a));
  EXPECT_EQ(library.calls.back(), "download:SN-K9/K9:OnDevice:0/usb-K9/K9");
  EXPECT_TRUE(shell.snackBars.empty()) << "an accepted download is followed by its task, not a message";
  // A download the instrument refuses is said, not dropped.
  library.usbDownloadResult = ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
  QCoro::waitFor(cubit.handleDownloadTestFromDevice(a));
  ASSERT_EQ(shell.snackBars.size(), 1u);
  EXPECT_TRUE(shell.snackBars[0].isFailed());
  library.usbDownloadResult = {};
  // A test already on this computer is not downloaded: the default alert only.
  const auto callsBefore = library.calls.size();
  QCoro::waitFor(cubit.handleDownloadTestFromDevice(b));
  EXPECT_EQ(library.calls.size(), callsBefore);
  ASSERT_FALSE(shell.alerts.empty());
  EXPECT_EQ(shell.alerts.back().status, ResponseStatusEnum::success);
  EXPECT_EQ(shell.alerts.back().message, "Success");

  // Without a USB identifier nothing is deleted or downloaded.
  device.device->usbConnection->usbId.reset();
  QCoro::waitFor(cubit.handleDeleteTest(b));
  QCoro::waitFor(cubit.handleDownloadTestFromDevice(a));
  EXPECT_EQ(library.calls.size(), callsBefore);
  EXPECT_EQ(cubit.state().tests.size(), 1u);

  // Another data mode lists nothing; no instrument empties the list.
  device.device->dataMode = DeviceDataModeEnum::history;
  cubit.getAllFromDeviceUsb();
  EXPECT_TRUE(cubit.state().tests.empty());
  device.device.reset();
  cubit.getAllFromDeviceUsb();
  EXPECT_EQ(cubit.state().status, TestCubitStatus::initial);
  EXPECT_TRUE(cubit.state().tests.empty());
}

// The library's scans (any screen's, a failed one too, which publishes an empty list) are the saved
// tests' lists, never the instrument's: they used to replace it with "No test found." until the
// instrument's list changed.
TEST_F(TestCubitTest, InstrumentListIgnoresTheLibrarysScans) {
  device.device =
      FakeDevice::instrument("K9", {test("OnDevice", at(2024, 5, 10, 9), DeviceTypeEnum::kavel, "K9")});
  TestCubit cubit(library.port(), device.port());
  cubit.getAllFromDeviceUsb();
  ASSERT_EQ(names(cubit.state().tests), (QStringList{"OnDevice"}));
  library.stream.add({});
  library.stream.add({test("Saved", at(2024, 5, 9, 9), DeviceTypeEnum::kavel, "K9")});
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"OnDevice"}));
  device.reads.add(1);  // an unchanged read
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"OnDevice"}));
  // The saved tests' page takes the library's list.
  QCoro::waitFor(cubit.getAllFromDevice());
  library.stream.add({test("Saved", at(2024, 5, 9, 9), DeviceTypeEnum::kavel, "K9")});
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"Saved"}));
}

TEST_F(TestCubitTest, InstrumentListFollowsTheInstrumentsReads) {
  // Opened while the instrument is still served from the remembered list.
  device.device = FakeDevice::instrument("K9", {});
  device.device->dataMode = DeviceDataModeEnum::history;
  TestCubit cubit(library.port(), device.port());
  cubit.getAllFromDeviceUsb();
  EXPECT_TRUE(cubit.state().tests.empty());

  // The instrument is read: the list shows its two tests.
  device.device->dataMode = DeviceDataModeEnum::usb;
  device.device->tests = {test("First", at(2024, 5, 10, 9), DeviceTypeEnum::kavel, "K9"),
                          test("Second", at(2024, 5, 11, 9), DeviceTypeEnum::kavel, "K9")};
  device.reads.add(1);
  EXPECT_EQ(names(cubit.state().tests), (QStringList{"Second", "First"}));

  // Out of the instrument's list mode, reads change nothing.
  QCoro::waitFor(cubit.getAll());
  const auto resolvedBefore = device.resolved;
  device.reads.add(3);
  EXPECT_EQ(device.resolved, resolvedBefore);
}

TEST_F(TestCubitTest, InstrumentListShowsANewTestUnderAnOldNumberAndWhatTheLibraryHoldsNow) {
  library.marksStored = true;
  TestModel before = test("TEST 2", at(2023, 11, 16, 22, 13), DeviceTypeEnum::kavel, "K9");
  before.id = "K9:2:0";
  library.all = {before};
  device.device = FakeDevice::instrument("K9", {before});
  TestCubit cubit(library.port(), device.port());
  cubit.getAllFromDeviceUsb();
  ASSERT_EQ(cubit.state().tests.size(), 1u);
  EXPECT_TRUE(cubit.state().tests[0].isSavedLocal);
  EXPECT_EQ(cubit.state().tests[0].path, before.path);

  // The instrument's memory was cleared: its new test 2 is another test, marked saved by no one.
  TestModel after = test("SHORTCHK", at(2025, 12, 7, 9, 33), DeviceTypeEnum::kavel, "K9");
  after.id = before.id;
  after.path = before.path;  // as a stale mark would leave it
  device.device->tests = {after};
  device.reads.add(1);
  ASSERT_EQ(cubit.state().tests.size(), 1u);
  EXPECT_EQ(cubit.state().tests[0].name, "SHORTCHK");
  EXPECT_FALSE(cubit.state().tests[0].isSavedLocal) << "offered for download";
  EXPECT_TRUE(cubit.state().tests[0].path.isEmpty());

  // Saved meanwhile: the list shows it as the disk holds it when opened again.
  after.path = "/tests/K9/2-2";
  library.all.push_back(after);
  cubit.getAllFromDeviceUsb();
  ASSERT_EQ(cubit.state().tests.size(), 1u);
  EXPECT_TRUE(cubit.state().tests[0].isSavedLocal);
  EXPECT_EQ(cubit.state().tests[0].path, "/tests/K9/2-2");
}

TEST_F(TestCubitTest, ACompletedDownloadShowsItsTestAsSavedAtOnce) {
  TestModel a = test("Shift1", at(2024, 5, 10, 9), DeviceTypeEnum::kavel, "K9");
  a.isSavedLocal = false;
  TestModel b = test("Shift2", at(2024, 5, 11, 9), DeviceTypeEnum::kavel, "K9");
  b.isSavedLocal = false;
  device.device = FakeDevice::instrument("K9", {a, b});
  TestCubit cubit(library.port(), device.port());
  cubit.getAllFromDeviceUsb();
  QCoro::waitFor(cubit.handleDownloadTestFromDevice(a));
  EXPECT_EQ(library.downloadNames, std::vector<QString>{"Shift1"});  // the panel names the download

  library.downloads.add({*a.id, QString::fromUtf8("/docs/Tests/KAVEL_K9/1")});
  const auto shown = [&](const QString& name) {
    for (const auto& t : cubit.state().tests) {
      if (t.name == name) return t;
    }
    return TestModel{};
  };
  EXPECT_TRUE(shown("Shift1").isSavedLocal);
  EXPECT_EQ(shown("Shift1").path, "/docs/Tests/KAVEL_K9/1");
  EXPECT_FALSE(shown("Shift2").isSavedLocal);
  // The instrument's next read keeps it so.
  device.reads.add(1);
  EXPECT_TRUE(shown("Shift1").isSavedLocal);
}

// The instrument lists a day's test as 05:47:44 (its seconds in 16 bits); once downloaded, the list shows
// the whole day its copy holds, at once and after the instrument's next reads.
TEST_F(TestCubitTest, ADownloadedTestShowsTheWholeLengthOfItsCopy) {
  library.marksStored = true;
  TestModel listed = test("DAY", at(2024, 5, 10, 9), DeviceTypeEnum::kavel, "K9");
  listed.id = "K9:3:0";
  listed.isSavedLocal = false;
  listed.path.clear();
  listed.duration = std::chrono::seconds(86400 % 65536);
  device.device = FakeDevice::instrument("K9", {listed});
  TestCubit cubit(library.port(), device.port());
  cubit.getAllFromDeviceUsb();
  ASSERT_EQ(cubit.state().tests.size(), 1u);
  EXPECT_EQ(cubit.state().tests[0].duration, std::chrono::seconds(20864)) << "nothing better is known";

  TestModel copy = listed;
  copy.path = QString::fromUtf8("/docs/Tests/KAVEL_K9/3");
  copy.duration = std::chrono::hours(24);
  library.all.push_back(copy);
  library.downloads.add({*listed.id, copy.path});
  ASSERT_EQ(cubit.state().tests.size(), 1u);
  EXPECT_TRUE(cubit.state().tests[0].isSavedLocal);
  EXPECT_EQ(cubit.state().tests[0].duration, std::chrono::hours(24));
  device.reads.add(1);  // the instrument, read again, still says 05:47:44
  EXPECT_EQ(cubit.state().tests[0].duration, std::chrono::hours(24));
}

TEST_F(TestCubitTest, EveryHolderHearsEveryPublishedListUntilDisposed) {
  TestCubit first(library.port(), device.port());
  TestCubit second(library.port(), device.port());
  QCoro::waitFor(first.getAll());
  EXPECT_EQ(second.state().tests.size(), 4u);
  second.dispose();
  library.all.pop_back();
  QCoro::waitFor(first.getAll());
  EXPECT_EQ(first.state().tests.size(), 3u);
  EXPECT_EQ(second.state().tests.size(), 4u);
}

}  // namespace
