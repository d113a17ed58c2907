#include "app_module.h"

#include "app_wrap_page.h"
#include "modules/analysis/analysis_module.h"
#include "pending_page.h"

using framework::Route;
using framework::RouteContext;

AppModule::AppModule(std::vector<std::shared_ptr<framework::RouteGuard>> guards) : guards_(std::move(guards)) {}

void AppModule::binds(framework::Bindings& bindings) {
  // Slots, in this order, each one instance per module life: AnalyzedCompaniesService and
  // EvaluatorsService (loaded at once), NewsService, BannerNewsService, the process-wide
  // DeviceUpdateService, and DeviceService (whose disposal goes with all of them).
  (void)bindings;
}

std::vector<Route> AppModule::routes() const {
  const QStringList kavelPages = {"/main", "/tests", "/test", "/charts", "/settings-system", "/settings-test",
                                  "/settings-update", "/settings-warnings", "/report", "/reports"};
  const QStringList accountPages = {"/settings", "/registered-devices", "/evaluators", "/analyzed-companies",
                                    "/permissions", "/notifications", "/support", "/authorization", "/delete"};
  return {Route::view("/", [](const RouteContext&) { return new AppWrapPage(CustomAppBarTypeEnum::routes); })
              .transition(framework::Transition::none)
              .guards(guards_)
              .children({
                  // Slot: HomePage.
                  Route::view("/home", [](const RouteContext& c) { return new PendingPage(c.path); }),
                  // Slot: DeviceModule ("/main" and the KavelModule at "/kavel").
                  Route::module(kDevices, [kavelPages] {
                    struct DeviceSlot : framework::Module {
                      QStringList kavel;
                      std::vector<Route> routes() const override {
                        const QStringList pages = kavel;
                        return {Route::view("/main", [](const RouteContext& c) { return new PendingPage(c.path); }),
                                Route::module("/kavel", [pages] { return std::make_unique<PendingModule>(QStringList{}, pages); })};
                      }
                    };
                    auto m = std::make_unique<DeviceSlot>();
                    m->kavel = kavelPages;
                    return m;
                  }),
                  Route::module(kAnalysis, [] { return std::make_unique<AnalysisModule>(); }),
                  // Slot: UniversityModule (its frame holds "/main").
                  Route::module(kUniversity,
                                [] { return std::make_unique<PendingModule>(QStringList{}, QStringList{"/main"}); }),
                  // Slot: AccountModule (its frame holds the account pages).
                  Route::module(kAccount, [accountPages] { return std::make_unique<PendingModule>(QStringList{}, accountPages); }),
              })};
}
