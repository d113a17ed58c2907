#pragma once

#include "modules/analysis/cubits/report_state.h"
#include "modules/analysis/domain/library_date_windows.h"
#include "modules/analysis/domain/library_ports.h"

#include <QDateTime>

#include <memory>

// The state holder of the report lists: the library's reports tab (every report of the user) and the
// instrument's reports page (the user's reports made with the current instrument). Reads the report
// service's in-memory list whenever a list is asked for; never reads the cloud itself.
class ReportCubit : public framework::Cubit<ReportState> {
 public:
  static inline const QString kReportRoute = QStringLiteral("/devices/kavel/report");

  ReportCubit(ReportLibraryPort reports, LibraryDevicePort device);
  ~ReportCubit() override;

  void getAll();
  void getAllFromDevice();

  void setFilterStatus();
  void handleSearchString(const QString& text);
  void handleCompanySelection(const CheckBoxModel& option);
  void searchCompanyString(const QString& text);
  void clearCompanyFilter();
  void handleDeviceSelection(const CheckBoxModel& option);
  void searchDeviceTypeString(const QString& text);
  void clearDeviceTypeFilter();
  void clearFilterSettings();
  void handleFilterDate(FilterDateRangeEnum preset);
  void clearDateFilter();
  void handleRangeSelectionData(const QDateTime& start, const QDateTime& end);

  void handleOrderByName();
  void handleOrderByDeviceType();
  void handleOrderByDate();
  void handleOrderByCompany();

  void selectDeviceReport(const ReportModel& report);
  QCoro::Task<void> deleteReport(ReportModel report);

  // The whole list of the current source (the date modal reads it).
  const std::vector<ReportModel>& reports() const { return _reports; }
  const std::shared_ptr<ReportFilterSettingsModel>& filterSettings() const { return _filterSettings; }
  const std::vector<CheckBoxModel>& originalCompanies() const { return _originalCompanies; }
  const std::vector<CheckBoxModel>& originalDeviceTypes() const { return _originalDeviceTypes; }
  ReportListModeEnum listMode() const { return _reportListMode; }
  const QString& deviceId() const { return deviceId_; }
  DateWindow dateWindow() const { return {_startDateAt, _endDateAt}; }

  // A report without a device type takes part as the empty title.
  static QString deviceTitle(const ReportModel& report);

 private:
  void process();
  void rebuildOptions();
  void setFullSpan();
  void filter();
  void emitList();
  std::vector<ReportModel> serviceReports() const;

  ReportLibraryPort service_;
  LibraryDevicePort device_;
  QString deviceId_;
  ReportListModeEnum _reportListMode = ReportListModeEnum::all;
  std::vector<ReportModel> _reports;
  std::vector<ReportModel> _visibleReports;
  std::shared_ptr<ReportFilterSettingsModel> _filterSettings = std::make_shared<ReportFilterSettingsModel>();
  std::vector<CheckBoxModel> _originalDeviceTypes;
  std::vector<CheckBoxModel> _originalCompanies;
  QString _searchString;
  bool _isFilterEnabled = false;
  QDateTime _startDateAt;
  QDateTime _endDateAt;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
