#pragma once

#include "modules/analysis/cubits/test_state.h"
#include "modules/analysis/domain/library_date_windows.h"
#include "modules/analysis/domain/library_ports.h"

#include <QDateTime>

#include <memory>

// The state holder of every test list: the library's tests tab (all local tests), the instrument's
// saved tests (its local tests) and its test list (the tests on the instrument). Filters and orders
// the list and carries the actions on one test.
class TestCubit : public framework::Cubit<TestState> {
 public:
  static inline const QString kChartsRoute = QStringLiteral("/devices/kavel/charts");
  static inline const QString kDeviceNotAvailable = QStringLiteral("Device not available!");

  TestCubit(TestLibraryPort library, LibraryDevicePort device);
  ~TestCubit() override;

  QCoro::Task<void> getAll();
  QCoro::Task<void> getAllFromDevice();
  void getAllFromDeviceUsb();

  void setFilterStatus();
  void handleSearchString(const QString& text);
  void handleDeviceSelection(const CheckBoxModel& option);
  void searchDeviceTypeString(const QString& text);
  void clearDeviceTypeFilter();
  void clearFilterSettings();
  void handleFilterDate(FilterDateRangeEnum preset);
  void clearDateFilter();
  void handleRangeSelectionData(const QDateTime& start, const QDateTime& end);

  void handleOrderByTestName();
  void handleOrderByDeviceType();
  void handleOrderByDate();
  void handleOrderByTestDuration();

  void handleTestViewRequest(const TestModel& test);
  QCoro::Task<void> handleDeleteTest(TestModel test);
  QCoro::Task<void> handleDownloadTestFromDevice(TestModel test);

  void dispose();

  // The whole list of the current source (the date modal reads it).
  const std::vector<TestModel>& tests() const { return _tests; }
  const std::shared_ptr<TestFilterSettingsModel>& filterSettings() const { return _filterSettings; }
  const std::vector<CheckBoxModel>& originalDeviceTypes() const { return _originalDeviceTypes; }
  TestListModeEnum listMode() const { return _testListMode; }
  const QString& deviceId() const { return deviceId_; }
  DateWindow dateWindow() const { return {_startDateAt, _endDateAt}; }

 private:
  void process();
  // In the instrument's list mode: takes the instrument's tests again when they changed.
  void followDeviceUsb();
  void rebuildDeviceOptions();
  void setFullSpan();
  void filter();
  void emitList();
  void setTests(std::vector<TestModel> tests);

  TestLibraryPort library_;
  LibraryDevicePort device_;
  QString deviceId_;
  TestListModeEnum _testListMode = TestListModeEnum::all;
  std::vector<TestModel> _tests;
  std::vector<TestModel> _visibleTests;
  std::shared_ptr<TestFilterSettingsModel> _filterSettings = std::make_shared<TestFilterSettingsModel>();
  std::vector<CheckBoxModel> _originalDeviceTypes;
  QString _searchString;
  bool _isFilterEnabled = false;
  QDateTime _startDateAt;
  QDateTime _endDateAt;
  quorvel::Subscription _testsSubscription;
  quorvel::Subscription _devicesSubscription;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
