#pragma once

#include "library_screens/cubits/library_list_cubit.h"
#include "library_screens/cubits/test_state.h"

#include <array>
#include <memory>

// How a test list filters: by device type, then by name, device type and date text.
struct TestListTraits {
  using Item = TestModel;
  using Settings = TestFilterSettingsModel;
  using State = TestState;
  using Status = TestCubitStatus;

  static QString deviceTitle(const TestModel& test) { return test.deviceType.title(); }
  static bool matchesSearch(const QString& lowerText, const TestModel& test) {
    return library_filters::matchesSearch(lowerText, {test.name, deviceTitle(test)}, test.createdAt);
  }
  static constexpr std::array<LibraryOptionField<TestModel, TestFilterSettingsModel>, 1> kOptions{
      {{&TestFilterSettingsModel::deviceTypes, &deviceTitle}}};
  static constexpr std::size_t kDeviceTypes = 0;
  static constexpr bool kEmptyListEmitsOnly = true;
};

// The state holder of every test list: the library's tests tab (all local tests), the instrument's
// saved tests (its local tests) and its test list (the tests on the instrument). Filters and orders
// the list and carries the actions on one test.
class TestCubit : public LibraryListCubit<TestListTraits> {
 public:
  static inline const QString kChartsRoute = QStringLiteral("/devices/kavel/charts");
  static inline const QString kDeviceNotAvailable = QStringLiteral("Device not available!");

  TestCubit(TestLibraryPort library, LibraryDevicePort device);
  ~TestCubit() override;

  QCoro::Task<void> getAll();
  QCoro::Task<void> getAllFromDevice();
  void getAllFromDeviceUsb();

  void handleOrderByTestName();
  void handleOrderByTestDuration();

  void handleTestViewRequest(const TestModel& test);
  QCoro::Task<void> handleDeleteTest(TestModel test);
  QCoro::Task<void> handleDownloadTestFromDevice(TestModel test);

  void dispose();

  // The whole list of the current source (the date modal reads it).
  const std::vector<TestModel>& tests() const { return items_; }
  TestListModeEnum listMode() const { return _testListMode; }

 private:
  void startLoading(TestListModeEnum mode);
  // The instrument's tests as its list shows them (none unless it is read over USB).
  std::vector<TestModel> instrumentTests(const std::shared_ptr<DeviceModel>& device) const;
  // In the instrument's list mode: takes the instrument's tests again when they changed.
  void followDeviceUsb();
  // A completed download: its test is saved on the computer, in that folder.
  void markSaved(const QString& testId, const QString& folder);

  TestLibraryPort library_;
  TestListModeEnum _testListMode = TestListModeEnum::all;
  quorvel::Subscription _testsSubscription;
  quorvel::Subscription _devicesSubscription;
  quorvel::Subscription _downloadsSubscription;
};
