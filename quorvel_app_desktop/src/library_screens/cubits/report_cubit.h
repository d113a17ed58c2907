#pragma once

#include "library_screens/cubits/library_list_cubit.h"
#include "library_screens/cubits/report_state.h"

#include <array>
#include <memory>

// How a report list filters: by evaluated company, then device type, then by name, company, device
// type and date text. A report without a device type takes part as the empty title.
struct ReportListTraits {
  using Item = ReportModel;
  using Settings = ReportFilterSettingsModel;
  using State = ReportState;
  using Status = ReportCubitStatus;

  static QString deviceTitle(const ReportModel& report) {
    return report.deviceType ? report.deviceType->title() : QString();
  }
  static QString companyOf(const ReportModel& report) { return report.evaluatedCompany; }
  static bool matchesSearch(const QString& lowerText, const ReportModel& report) {
    return library_filters::matchesSearch(
        lowerText, {report.name, report.evaluatedCompany, deviceTitle(report)}, report.createdAt);
  }
  static constexpr std::array<LibraryOptionField<ReportModel, ReportFilterSettingsModel>, 2> kOptions{
      {{&ReportFilterSettingsModel::companies, &companyOf},
       {&ReportFilterSettingsModel::deviceTypes, &deviceTitle}}};
  static constexpr std::size_t kCompanies = 0;
  static constexpr std::size_t kDeviceTypes = 1;
  static constexpr bool kEmptyListEmitsOnly = false;
};

// The state holder of the report lists: the library's reports tab (every report of the user) and the
// instrument's reports page (the user's reports made with the current instrument). Reads the report
// service's in-memory list whenever a list is asked for, and again whenever the service's list or its load
// changes once a list has been asked for; never reads the cloud itself.
class ReportCubit : public LibraryListCubit<ReportListTraits> {
 public:
  static inline const QString kReportRoute = QStringLiteral("/devices/kavel/report");

  ReportCubit(ReportLibraryPort reports, LibraryDevicePort device);
  ~ReportCubit() override;

  void getAll();
  void getAllFromDevice();

  void handleCompanySelection(const CheckBoxModel& option) {
    selectOption(ReportListTraits::kCompanies, option);
  }
  void searchCompanyString(const QString& text) { searchOptions(ReportListTraits::kCompanies, text); }
  void clearCompanyFilter() { clearOptions(ReportListTraits::kCompanies); }

  void handleOrderByName();
  void handleOrderByCompany();

  void selectDeviceReport(const ReportModel& report);
  QCoro::Task<void> deleteReport(ReportModel report);

  // The whole list of the current source (the date modal reads it).
  const std::vector<ReportModel>& reports() const { return items_; }
  const std::vector<CheckBoxModel>& originalCompanies() const {
    return originalOptions(ReportListTraits::kCompanies);
  }
  ReportListModeEnum listMode() const { return _reportListMode; }

  static QString deviceTitle(const ReportModel& report) { return ReportListTraits::deviceTitle(report); }

  // While the service's load is under way: that the reports are loading; after a failed one: why, and that
  // it is tried again.
  QString notice() const override;

 protected:
  bool stillLoading() const override;

 private:
  std::vector<ReportModel> serviceReports() const;
  ReportListLoad load() const { return service_.load ? service_.load() : ReportListLoad{}; }
  // The list again, in the current mode.
  void relist();

  ReportLibraryPort service_;
  ReportListModeEnum _reportListMode = ReportListModeEnum::all;
  // Set by the first getAll or getAllFromDevice: from then on every change of the service's list is shown.
  bool listing_ = false;
  std::vector<quorvel::Subscription> serviceChanges_;
};
