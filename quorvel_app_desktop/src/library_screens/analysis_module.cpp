/*
 * Registers the tests, tab and report holders as singletons of the library module and builds the
 * page of its one route over all three. A source function set in the configuration wins; otherwise
 * tests come from the process services and reports from processReportPort, which asks the
 * process-wide provider before it falls back to the user reports service.
 */
#include "library_screens/analysis_module.h"

#include "cloud/services/user_reports_service.h"
#include "device_link_app/services/device_service.h"
#include "library_screens/cubits/analysis_cubit.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/pages/analysis_page.h"

namespace {
// Built on the first call, so setting a provider does not depend on static initialisation order.
std::function<ReportLibraryPort()>& reportProvider() {
  static std::function<ReportLibraryPort()> provider;
  return provider;
}
}  // namespace

void AnalysisModule::setProcessReportPort(std::function<ReportLibraryPort()> provider) {
  reportProvider() = std::move(provider);
}

ReportLibraryPort AnalysisModule::processReportPort() {
  return reportProvider() ? reportProvider()() : ReportLibraryPort::from(UserReportsService::instance());
}

AnalysisModule::AnalysisModule(AnalysisModuleConfig config) : config_(std::move(config)) {}

void AnalysisModule::binds(framework::Bindings& bindings) {
  // Copies let the factories below run without reaching back into this module object.
  const auto tests = config_.tests;
  const auto reports = config_.reports;
  bindings.singleton<TestCubit>(
      [tests](const framework::ModuleInstance& m) {
        return std::make_shared<TestCubit>(tests ? tests() : TestLibraryPort::fromProcessServices(),
                                           LibraryDevicePort::from(m.tryGet<DeviceService>().get()));
      },
      [](TestCubit& cubit) { cubit.dispose(); });
  bindings.singleton<AnalysisCubit>([](const framework::ModuleInstance& m) {
    // The lookup runs when the reports tab's filter is first toggled, after this factory has
    // returned, so the module instance must still be alive then.
    const framework::ModuleInstance* module = &m;
    return std::make_shared<AnalysisCubit>(m.get<TestCubit>(),
                                           [module] { return module->tryGet<ReportCubit>(); });
  });
  bindings.singleton<ReportCubit>([reports](const framework::ModuleInstance& m) {
    return std::make_shared<ReportCubit>(reports ? reports() : processReportPort(),
                                         LibraryDevicePort::from(m.tryGet<DeviceService>().get()));
  });
}

std::vector<framework::Route> AnalysisModule::routes() const {
  using framework::Route;
  using framework::RouteContext;
  return {Route::view("/main", [](const RouteContext& c) -> QWidget* {
    return new AnalysisPage(c.get<AnalysisCubit>(), c.get<TestCubit>(), c.get<ReportCubit>());
  })};
}
