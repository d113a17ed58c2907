#pragma once

#include <functional>

#include <qcoro/qcorotask.h>

#include "framework/module.h"
#include "modules/kavel/reports/kavel_reports_cubit.h"

// What the instrument module needs to mount the report screens: its report list holder and its report
// holder, one each for the module's life, the page of "/devices/kavel/report", whose route argument is
// the ReportModel, and the report list of "/devices/kavel/reports".
namespace KavelReportsRoute {

// The user reports service's save and full read, set by start-up once the cloud is there; while unset
// a save fails and a stored report cannot be opened.
struct CloudReports {
  std::function<QCoro::Task<ResponseStatusModel>(KavelReportModel& report)> createReport;
  std::function<QCoro::Task<KavelReportsServices::ReportRead>(QString id)> getReport;
};
CloudReports& cloud();

void binds(framework::Bindings& bindings);
framework::ViewBuilder reportPage();
framework::ViewBuilder reportsPage();

}  // namespace KavelReportsRoute
