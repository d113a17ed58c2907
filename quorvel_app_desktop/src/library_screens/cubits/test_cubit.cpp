#include "library_screens/cubits/test_cubit.h"

#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"

#include <QStringList>
#include <QVariant>

#include <tuple>

namespace {

QString usbIdOf(const std::shared_ptr<DeviceModel>& device) {
  if (!device || !device->usbConnection || !device->usbConnection->usbId) return {};
  return *device->usbConnection->usbId;
}

}  // namespace

TestCubit::TestCubit(TestLibraryPort library, LibraryDevicePort device)
    : LibraryListCubit(std::move(device)), library_(std::move(library)) {
  if (library_.testsStream) {
    // The library's lists are the saved tests; the instrument's list comes from its own reads only.
    _testsSubscription = library_.testsStream->listen([this](const std::vector<TestModel>& tests) {
      if (_testListMode != TestListModeEnum::deviceUsb) setItems(tests);
    });
  }
  // A completed download shows its test as saved at once, not only after the instrument's next read.
  if (library_.listenDownloads) {
    _downloadsSubscription = library_.listenDownloads(
        [this](const QString& testId, const QString& folder) { markSaved(testId, folder); });
  }
  // The instrument's list follows its reads: a page opened before the instrument was read, or
  // before a test was added or deleted on it, lists what it holds now.
  if (device_.listenDevices) {
    _devicesSubscription = device_.listenDevices([this] {
      if (_testListMode == TestListModeEnum::deviceUsb) followDeviceUsb();
    });
  }
}

TestCubit::~TestCubit() { *alive_ = false; }

void TestCubit::startLoading(TestListModeEnum mode) {
  _testListMode = mode;
  emitState(state().copyWith({.status = TestCubitStatus::loading}));
}

// The list comes through the library's stream; the holder, which may be gone by then, is not touched
// once the load is back.
QCoro::Task<void> TestCubit::getAll() {
  startLoading(TestListModeEnum::all);
  if (!library_.getAll) co_return;
  QCoro::Task<ResponseStatusModel> load = library_.getAll();
  co_await load;
}

QCoro::Task<void> TestCubit::getAllFromDevice() {
  startLoading(TestListModeEnum::deviceLocal);
  if (!library_.getAllFromDevice) co_return;
  QCoro::Task<ResponseStatusModel> load = library_.getAllFromDevice(deviceId());
  co_await load;
}

void TestCubit::getAllFromDeviceUsb() {
  startLoading(TestListModeEnum::deviceUsb);
  const auto device = device_.resolve ? device_.resolve() : nullptr;
  if (!device) {
    emitNoItems();
    return;
  }
  setItems(instrumentTests(device));
}

std::vector<TestModel> TestCubit::instrumentTests(const std::shared_ptr<DeviceModel>& device) const {
  if (!device || device->dataMode != DeviceDataModeEnum::usb) return {};
  std::vector<TestModel> tests = device->tests;
  // Which of them the library holds is asked now: a test saved, deleted or replaced on the disk since
  // the instrument's last read shows as it is.
  if (library_.markStored) library_.markStored(tests);
  return tests;
}

void TestCubit::followDeviceUsb() {
  const auto device = device_.resolve ? device_.resolve() : nullptr;
  const std::vector<TestModel> now = instrumentTests(device);
  // A test is known by what it is: a new test under a number the instrument used before is a change,
  // and so is the whole length its saved copy gives once it is downloaded.
  auto keys = [](const std::vector<TestModel>& tests) {
    std::vector<std::tuple<std::optional<QString>, std::int64_t, QString, bool, QString, std::int64_t>> out;
    for (const auto& t : tests)
      out.emplace_back(t.id, t.createdAt, t.name, t.isSavedLocal, t.path, t.duration.count());
    return out;
  };
  // An unchanged list keeps the filters the user set.
  if (keys(now) != keys(items_)) setItems(now);
}

void TestCubit::markSaved(const QString& testId, const QString& folder) {
  bool listed = false;
  auto mark = [&](std::vector<TestModel>& tests) {
    for (auto& test : tests) {
      if (test.id != testId) continue;
      test.isSavedLocal = true;
      test.path = folder;
      // With the whole length its copy gives, which the instrument's 16-bit seconds may have wrapped.
      std::vector<TestModel> copy{test};
      if (library_.markStored) library_.markStored(copy);
      if (copy.front().path == folder) test.duration = copy.front().duration;
      listed = true;
    }
  };
  // The instrument's own list too, so that the next look at it keeps the mark.
  if (const auto device = device_.current ? device_.current() : nullptr) mark(device->tests);
  if (_testListMode != TestListModeEnum::deviceUsb) return;
  listed = false;
  mark(items_);
  mark(visible_);
  if (listed) emitList();
}

void TestCubit::handleOrderByTestName() {
  sortBy(&TestOrderModel::orderByName, [](const TestModel& t) { return t.name; });
}

void TestCubit::handleOrderByTestDuration() {
  sortBy(&TestOrderModel::orderByDuration, [](const TestModel& t) { return t.duration; });
}

void TestCubit::handleTestViewRequest(const TestModel& test) {
  setCurrentDevice(test.deviceId);
  if (test.deviceType != DeviceTypeEnum::kavel) {
    NotificationController::alert(
        {.response = ResponseStatusModel{.status = ResponseStatusEnum::warning,
                                         .message = kDeviceNotAvailable,
                                         .code = ZorpExceptionCodesEnum::exceptionDefault,
                                         .error = nullptr}});
    return;
  }
  NavigationController::to(kChartsRoute, QVariant(QStringList{test.path}));
}

QCoro::Task<void> TestCubit::handleDeleteTest(TestModel test) {
  const auto alive = alive_;
  switch (_testListMode) {
    case TestListModeEnum::deviceUsb: {
      const auto device = device_.current ? device_.current() : nullptr;
      const QString usbId = usbIdOf(device);
      if (device && !usbId.isEmpty() && test.id && library_.usbDeleteTest) {
        const ResponseStatusModel result = co_await library_.usbDeleteTest(*test.id, usbId);
        if (!*alive) co_return;
        if (result.isSuccess()) {
          std::erase_if(device->tests, [&](const TestModel& t) { return t.id == test.id; });
        }
      }
      getAllFromDeviceUsb();
      break;
    }
    case TestListModeEnum::deviceLocal:
      if (library_.deleteTest) library_.deleteTest(test.path);
      co_await getAllFromDevice();
      break;
    case TestListModeEnum::all:
      if (library_.deleteTest) library_.deleteTest(test.path);
      co_await getAll();
      break;
  }
  if (!*alive) co_return;
  emitList();
}

QCoro::Task<void> TestCubit::handleDownloadTestFromDevice(TestModel test) {
  if (test.isSavedLocal) {
    NotificationController::alert();
    co_return;
  }
  const auto device = device_.resolve ? device_.resolve() : nullptr;
  if (!device) {
    emitNoItems();
    co_return;
  }
  const QString usbId = usbIdOf(device);
  // Without a USB identifier there is nothing to download from.
  if (usbId.isEmpty() || !test.id || !library_.usbDownloadTest) co_return;
  test.serialNumber = device->serialNumber;
  const ResponseStatusModel status = co_await library_.usbDownloadTest(
      device->serialNumber, *test.id, test.deviceType, usbId, device->id.value_or(QString()), test.name);
  // A refused download (busy instrument, folder not made) would otherwise end without a word.
  if (status.isFailed()) NotificationController::snackBar({.response = status});
}

void TestCubit::dispose() {
  _testsSubscription.cancel();
  _downloadsSubscription.cancel();
}
