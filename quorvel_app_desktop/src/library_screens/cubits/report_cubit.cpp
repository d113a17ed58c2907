#include "library_screens/cubits/report_cubit.h"

#include "navigation/controllers/navigation_controller.h"

#include <QVariant>

ReportCubit::ReportCubit(ReportLibraryPort reports, LibraryDevicePort device)
    : LibraryListCubit(std::move(device)), service_(std::move(reports)) {
  items_ = serviceReports();
  visible_ = items_;
}

ReportCubit::~ReportCubit() { *alive_ = false; }

std::vector<ReportModel> ReportCubit::serviceReports() const {
  return service_.reports ? service_.reports() : std::vector<ReportModel>{};
}

void ReportCubit::getAll() {
  _reportListMode = ReportListModeEnum::all;
  items_ = serviceReports();
  process();
}

void ReportCubit::getAllFromDevice() {
  _reportListMode = ReportListModeEnum::deviceLocal;
  items_ = serviceReports();
  const QString id = deviceId();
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

QCoro::Task<void> ReportCubit::deleteReport(ReportModel report) {
  const auto alive = alive_;
  if (service_.deleteReport) {
    co_await service_.deleteReport(report.id);
    if (!*alive) co_return;
  }
  if (_reportListMode == ReportListModeEnum::deviceLocal) {
    getAllFromDevice();
  } else {
    getAll();
  }
}
