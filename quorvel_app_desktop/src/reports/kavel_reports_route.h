#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

#include "framework/module.h"
#include "reports/kavel_reports_cubit.h"

// What the instrument module needs to mount the report screens: its report list holder and its report
// holder, one each for the module's life, the page of "/devices/kavel/report", whose route argument is
// the ReportModel, and the report list of "/devices/kavel/reports".
namespace KavelReportsRoute {

// The user reports service's save and full read of a Kavel report, bound by the composition root above
// the instrument module; while it is not bound a save fails and a stored report cannot be opened.
class CloudReports {
 public:
  virtual ~CloudReports() = default;
  virtual QCoro::Task<ResponseStatusModel> createReport(KavelReportModel& report) = 0;
  virtual QCoro::Task<KavelReportsServices::ReportRead> getReport(QString id) = 0;
};

void binds(framework::Bindings& bindings);
framework::ViewBuilder reportPage();
framework::ViewBuilder reportsPage();

}  // namespace KavelReportsRoute
