/*
 * Keeps a report list in step with the report service. Each request copies the service's list into
 * items_, narrows it to one device in deviceLocal mode, and hands it to process(). Service changes
 * and finished deletions go through relist(), which repeats the request in the current mode.
 */
#include "library_screens/cubits/report_cubit.h"

#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"

#include <QVariant>

ReportCubit::ReportCubit(ReportLibraryPort reports, LibraryDevicePort device)
    : LibraryListCubit(std::move(device)), service_(std::move(reports)) {
  items_ = serviceReports();
  visible_ = items_;
  // A load that ends after the page has opened (a busy machine, a slow service) shows when it ends.
  if (service_.listen) {
    serviceChanges_ = service_.listen([this] {
      // Until the first getAll or getAllFromDevice, changes are ignored and the list stays as the
      // constructor took it.
      if (listing_) relist();
    });
  }
}

void ReportCubit::relist() {
  if (_reportListMode == ReportListModeEnum::deviceLocal) {
    getAllFromDevice();
  } else {
    getAll();
  }
}

bool ReportCubit::stillLoading() const { return items_.empty() && load().loading; }

// Loading takes precedence over failure, so a retry under way hides the previous reason.
QString ReportCubit::notice() const {
  const ReportListLoad now = load();
  const auto& texts = t().views.reports;
  if (now.loading) return texts.loading;
  if (now.failed) return texts.loadFailed({.reason = now.reason});
  return {};
}

ReportCubit::~ReportCubit() { *alive_ = false; }

std::vector<ReportModel> ReportCubit::serviceReports() const {
  return service_.reports ? service_.reports() : std::vector<ReportModel>{};
}

void ReportCubit::getAll() {
  listing_ = true;
  _reportListMode = ReportListModeEnum::all;
  items_ = serviceReports();
  process();
}

void ReportCubit::getAllFromDevice() {
  listing_ = true;
  _reportListMode = ReportListModeEnum::deviceLocal;
  items_ = serviceReports();
  const QString id = deviceId();
  // A report without a device id compares as an empty string, so it is kept only when id is empty
  // too.
  std::erase_if(items_, [&id](const ReportModel& r) { return r.deviceId.value_or(QString()) != id; });
  process();
}

void ReportCubit::handleOrderByName() {
  sortBy(&ReportOrderModel::orderByName, [](const ReportModel& r) { return r.name; });
}

void ReportCubit::handleOrderByCompany() {
  sortBy(&ReportOrderModel::orderByCompany, ReportListTraits::companyOf);
}

void ReportCubit::selectDeviceReport(const ReportModel& report) {
  setCurrentDevice(report.deviceId);
  if (report.deviceType == DeviceTypeEnum::kavel) {
    NavigationController::to(kReportRoute, QVariant::fromValue(report));
  }
  emitList();
}

// The report is taken by value, so the coroutine's own copy survives the suspension and the
// relisting.
QCoro::Task<void> ReportCubit::deleteReport(ReportModel report) {
  const auto alive = alive_;
  if (service_.deleteReport) {
    co_await service_.deleteReport(report.id);
    // The holder may be destroyed during the wait; the copied flag outlives it and must be checked
    // before any member is touched.
    if (!*alive) co_return;
  }
  relist();
}
