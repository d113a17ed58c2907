/*
 * Shows lists of tests from three sources: the whole library, one device's tests in the library,
 * and the tests held on a device connected by USB. For the two library sources the cubit only
 * sends a request, and the tests come back through testsStream; for USB it reads them from the
 * resolved device. Both paths meet in setTests(), which runs process(), filter() and emitList(),
 * deriving _visibleTests from _tests. _testListMode remembers the source, so that a deletion or a
 * device change refreshes the right list.
 */
#include "modules/analysis/cubits/test_cubit.h"

#include "core/controllers/navigation_controller.h"
#include "core/controllers/notification_controller.h"
#include "modules/analysis/domain/library_list_filters.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

#include <QStringList>
#include <QVariant>

namespace {

QString deviceTitle(const TestModel& test) { return test.deviceType.title(); }

// Gives the empty string when the device, its USB connection or the identifier is missing, so
// callers test one value instead of three.
QString usbIdOf(const std::shared_ptr<DeviceModel>& device) {
  if (!device || !device->usbConnection || !device->usbConnection->usbId) return {};
  return *device->usbConnection->usbId;
}

}  // namespace

TestCubit::TestCubit(TestLibraryPort library, LibraryDevicePort device)
    : Cubit(TestState{}), library_(std::move(library)), device_(std::move(device)) {
  // A provisional window; process() replaces it with the span of the first list that has tests.
  _startDateAt = library_dates::now();
  _endDateAt = _startDateAt.addSecs(library_dates::kDayEndSeconds);
  if (device_.resolve) device_.resolve();
  if (device_.currentId) deviceId_ = device_.currentId();
  // This is where the answers to getAll() and getAllFromDevice() arrive, since neither call
  // returns tests itself.
  if (library_.testsStream) {
    _testsSubscription = library_.testsStream->listen([this](const std::vector<TestModel>& tests) { setTests(tests); });
  }
  // The instrument's list follows its reads: a page opened before the instrument was read, or
  // before a test was added or deleted on it, lists what it holds now.
  if (device_.listenDevices) {
    _devicesSubscription = device_.listenDevices([this] {
      // Device changes matter to the USB list only; in the library modes they must not replace the
      // list shown.
      if (_testListMode == TestListModeEnum::deviceUsb) followDeviceUsb();
    });
  }
}

// A handleDeleteTest() still waiting shares this flag and learns from it that the cubit is gone.
TestCubit::~TestCubit() { *alive_ = false; }

void TestCubit::setTests(std::vector<TestModel> tests) {
  _tests = std::move(tests);
  _visibleTests = _tests;
  process();
}

QCoro::Task<void> TestCubit::getAll() {
  _testListMode = TestListModeEnum::all;
  // The loading status lasts until emitList() runs, normally when the stream delivers and
  // setTests() is called.
  emitState(state().copyWith({.status = TestCubitStatus::loading}));
  if (library_.getAll) library_.getAll();
  co_return;
}

QCoro::Task<void> TestCubit::getAllFromDevice() {
  _testListMode = TestListModeEnum::deviceLocal;
  emitState(state().copyWith({.status = TestCubitStatus::loading}));
  // Uses the device id read at construction, not the device that is current now.
  if (library_.getAllFromDevice) library_.getAllFromDevice(deviceId_);
  co_return;
}

void TestCubit::getAllFromDeviceUsb() {
  _testListMode = TestListModeEnum::deviceUsb;
  emitState(state().copyWith({.status = TestCubitStatus::loading}));
  const auto device = device_.resolve ? device_.resolve() : nullptr;
  // With no device there is nothing to process, so the empty list is emitted directly, which also
  // ends the loading status set above.
  if (!device) {
    _tests.clear();
    _visibleTests.clear();
    emitState(state().copyWith({.status = TestCubitStatus::initial, .tests = std::vector<TestModel>{}}));
    return;
  }
  // A device whose data does not come over USB shows an empty list, even if it holds tests from
  // elsewhere.
  setTests(device->dataMode == DeviceDataModeEnum::usb ? device->tests : std::vector<TestModel>{});
}

// Refreshes the USB list after a device change without passing through the loading status, unlike
// getAllFromDeviceUsb().
void TestCubit::followDeviceUsb() {
  const auto device = device_.resolve ? device_.resolve() : nullptr;
  const std::vector<TestModel> now =
      device && device->dataMode == DeviceDataModeEnum::usb ? device->tests : std::vector<TestModel>{};
  auto ids = [](const std::vector<TestModel>& tests) {
    std::vector<std::optional<QString>> out;
    for (const auto& t : tests) out.push_back(t.id);
    return out;
  };
  // An unchanged list keeps the filters the user set.
  if (ids(now) != ids(_tests)) setTests(now);
}

void TestCubit::process() {
  // An empty list has no options or span to derive, but it must still be emitted, or the views
  // would stay in loading.
  if (_tests.empty()) {
    emitList();
    return;
  }
  rebuildDeviceOptions();
  // Must come before filter(), which would otherwise judge the new tests by the window of the
  // previous list.
  setFullSpan();
  filter();
}

void TestCubit::rebuildDeviceOptions() {
  _filterSettings->deviceTypes = library_filters::distinctOptions(_tests, deviceTitle);
  // The untouched copy that the option search and clearDeviceTypeFilter() work from.
  _originalDeviceTypes = _filterSettings->deviceTypes;
}

void TestCubit::setFullSpan() {
  const DateWindow span = library_dates::fullSpan(_tests, library_dates::now());
  _startDateAt = span.start;
  _endDateAt = span.end;
}

void TestCubit::filter() {
  // Filtering starts from the whole list, never from the last result, so removing a criterion
  // brings tests back.
  std::vector<TestModel> list = _tests;

  const auto types = library_filters::selectedTitles(_filterSettings->deviceTypes);
  // No ticked type means that all types pass.
  if (!types.isEmpty()) {
    std::erase_if(list, [&](const TestModel& t) { return !types.contains(deviceTitle(t)); });
  }
  if (!_searchString.isEmpty()) {
    // Lowered once here rather than for each test.
    const QString text = _searchString.toLower();
    std::erase_if(list, [&](const TestModel& t) {
      return !library_filters::matchesSearch(text, {t.name, deviceTitle(t)}, t.createdAt);
    });
  }
  const DateWindow window{_startDateAt, _endDateAt};
  std::erase_if(list, [&](const TestModel& t) { return !library_dates::contains(window, t.createdAt); });

  library_filters::orderNewestFirst(list);
  // Restarted together with the order, so a sort by name, type or duration holds only until the
  // next filter run.
  _filterSettings->order.orderByDate = OrderByEnum::asc;
  _visibleTests = std::move(list);
  emitList();
}

void TestCubit::emitList() {
  emitState(state().copyWith(
      {.status = TestCubitStatus::initial, .tests = _visibleTests, .filterSettings = _filterSettings}));
}

void TestCubit::setFilterStatus() {
  _isFilterEnabled = !_isFilterEnabled;
  emitState(state().copyWith({.isFilterEnabled = _isFilterEnabled}));
}

void TestCubit::handleSearchString(const QString& text) {
  _searchString = text;
  filter();
}

void TestCubit::handleDeviceSelection(const CheckBoxModel& option) {
  library_filters::copySelection(option, _filterSettings->deviceTypes, _originalDeviceTypes);
  filter();
}

void TestCubit::searchDeviceTypeString(const QString& text) {
  library_filters::searchOptions(_filterSettings->deviceTypes, _originalDeviceTypes, text);
  emitList();
}

void TestCubit::clearDeviceTypeFilter() {
  // Unticked before the copy is made, so that both lists end up without ticks.
  library_filters::unselectAll(_originalDeviceTypes);
  _filterSettings->deviceTypes = _originalDeviceTypes;
  searchDeviceTypeString({});
}

void TestCubit::clearFilterSettings() {
  _searchString.clear();
  // Reset in place: the filter views hold the record by reference.
  *_filterSettings = TestFilterSettingsModel{};
  setFilterStatus();
  // The reset replaced the option list along with the rest of the record, so it is built again
  // from _tests before the views get it.
  rebuildDeviceOptions();
  setFullSpan();
  _visibleTests = _tests;
  emitList();
}

void TestCubit::handleFilterDate(FilterDateRangeEnum preset) {
  // A second pick of the active preset turns it off; dateRange is then none when the window is
  // looked up below.
  if (preset == _filterSettings->dateRange) {
    clearDateFilter();
  } else {
    _filterSettings->dateRange = preset;
  }
  if (const auto window = library_dates::presetWindow(_filterSettings->dateRange, library_dates::now())) {
    _startDateAt = window->start;
    _endDateAt = window->end;
  } else if (!_tests.empty()) {
    setFullSpan();
  }
  filter();
}

void TestCubit::clearDateFilter() {
  _filterSettings->start = 0.0;
  _filterSettings->end = 100.0;
  _filterSettings->dateRange = FilterDateRangeEnum::none;
  _visibleTests = _tests;
  // Back to the span of all loaded tests; the search text and the ticked types remain in force.
  setFullSpan();
  filter();
}

void TestCubit::handleRangeSelectionData(const QDateTime& start, const QDateTime& end) {
  const DateWindow window = library_dates::customWindow(start, end);
  _startDateAt = window.start;
  _endDateAt = window.end;
  // Forgets the preset, so that picking the same one afterwards applies it instead of switching it
  // off.
  _filterSettings->dateRange = FilterDateRangeEnum::none;
  filter();
}

void TestCubit::handleOrderByTestName() {
  // Works on the shown tests only; _tests keeps the order of its source.
  library_filters::sortByFlag(_visibleTests, _filterSettings->order.orderByName, [](const TestModel& t) { return t.name; });
  emitList();
}

void TestCubit::handleOrderByDeviceType() {
  library_filters::sortByFlag(_visibleTests, _filterSettings->order.orderByDevice, deviceTitle);
  emitList();
}

void TestCubit::handleOrderByDate() {
  library_filters::sortByFlag(_visibleTests, _filterSettings->order.orderByDate, [](const TestModel& t) { return t.createdAt; });
  emitList();
}

void TestCubit::handleOrderByTestDuration() {
  library_filters::sortByFlag(_visibleTests, _filterSettings->order.orderByDuration,
                              [](const TestModel& t) { return t.duration; });
  emitList();
}

void TestCubit::handleTestViewRequest(const TestModel& test) {
  // Done before the type check, so the test's device becomes current even when only the warning
  // follows.
  if (device_.setCurrentId) device_.setCurrentId(test.deviceId.value_or(QString()));
  if (test.deviceType != DeviceTypeEnum::kavel) {
    NotificationController::alert({.response = ResponseStatusModel{.status = ResponseStatusEnum::warning,
                                                                   .message = kDeviceNotAvailable,
                                                                   .code = ZorpExceptionCodesEnum::exceptionDefault,
                                                                   .error = nullptr}});
    return;
  }
  // The route takes a list of paths, so the single path is wrapped in one.
  NavigationController::to(kChartsRoute, QVariant(QStringList{test.path}));
}

QCoro::Task<void> TestCubit::handleDeleteTest(TestModel test) {
  // Held by the coroutine itself, because alive_ cannot be reached through a cubit destroyed
  // during the wait.
  const auto alive = alive_;
  switch (_testListMode) {
    case TestListModeEnum::deviceUsb: {
      const auto device = device_.current ? device_.current() : nullptr;
      const QString usbId = usbIdOf(device);
      // If the device, its USB identifier, the test id or the delete call is missing, nothing is
      // deleted and the list is merely read again.
      if (device && !usbId.isEmpty() && test.id && library_.usbDeleteTest) {
        const ResponseStatusModel result = co_await library_.usbDeleteTest(*test.id, usbId);
        if (!*alive) co_return;
        // The device's own list loses the test only after a confirmed deletion. This has to
        // precede getAllFromDeviceUsb(), which reads that list and would show the test again.
        if (result.isSuccess()) {
          std::erase_if(device->tests, [&](const TestModel& t) { return t.id == test.id; });
        }
      }
      getAllFromDeviceUsb();
      break;
    }
    case TestListModeEnum::deviceLocal:
      // Library tests are deleted by path, whereas tests on the device go by id.
      if (library_.deleteTest) library_.deleteTest(test.path);
      co_await getAllFromDevice();
      break;
    case TestListModeEnum::all:
      if (library_.deleteTest) library_.deleteTest(test.path);
      co_await getAll();
      break;
  }
  // Both the deletion and the reload may have suspended, so the flag is checked again before the
  // cubit is used.
  if (!*alive) co_return;
  emitList();
}

QCoro::Task<void> TestCubit::handleDownloadTestFromDevice(TestModel test) {
  // A test already saved locally is not fetched a second time; the user only gets an alert.
  if (test.isSavedLocal) {
    NotificationController::alert();
    co_return;
  }
  const auto device = device_.resolve ? device_.resolve() : nullptr;
  // The device has gone, so the list that offered the download is emptied too.
  if (!device) {
    _tests.clear();
    _visibleTests.clear();
    emitState(state().copyWith({.status = TestCubitStatus::initial, .tests = std::vector<TestModel>{}}));
    co_return;
  }
  const QString usbId = usbIdOf(device);
  // Without a USB identifier there is nothing to download from.
  if (usbId.isEmpty() || !test.id || !library_.usbDownloadTest) co_return;
  test.serialNumber = device->serialNumber;
  // No member is read after this wait, so alive_ is not consulted; a step added below would need
  // that check.
  co_await library_.usbDownloadTest(device->serialNumber, *test.id, test.deviceType, usbId, device->id.value_or(QString()));
}

// Ends the stream's calls to setTests().
void TestCubit::dispose() { _testsSubscription.cancel(); }
