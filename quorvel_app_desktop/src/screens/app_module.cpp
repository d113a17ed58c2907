/*
 * Builds the route tree of the signed-in part: a guarded frame route "/" with the application bar,
 * and under it the home page and four feature modules. routes() only describes the tree; pages and
 * modules are made when its lambdas run. Services reach the bindings through binds() and
 * RootServices, and the page lambdas look them up in the RouteContext they are given. The device
 * module also receives its test and report pages from here, as callbacks in its options.
 */
#include "screens/app_module.h"

#include "account_screens/account/account_module.h"
#include "account_screens/university/university_module.h"
#include "device_link_app/services/device_service.h"
#include "device_screens/devices/device_module.h"
#include "device_screens/home_module/home_page.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "library_screens/analysis_module.h"
#include "library_screens/cubits/test_cubit.h"
#include "reports/kavel_reports_route.h"
#include "screens/app_wrap_page.h"
#include "screens/kavel/test_list/kavel_test_list_page.h"
#include "screens/kavel/test_saved/kavel_test_saved_page.h"
#include "screens/main_module.h"
#include "screens/pending_page.h"

using framework::Route;
using framework::RouteContext;

AppModule::AppModule(std::vector<std::shared_ptr<framework::RouteGuard>> guards, RootServices& services)
    : guards_(std::move(guards)), services_(services) {}

// One instance each per life of the module, made anew after each sign-in: the analysed companies and
// the evaluators (loaded at once), the news and the banners, the firmware updates and the device link.
void AppModule::binds(framework::Bindings& bindings) { services_.bindApp(bindings); }

// guards_ is copied into the frame route and stays with the module, so a second call gives the
// same full list. None of the lambdas captures the module.
std::vector<Route> AppModule::routes() const {
  return {Route::view("/", [](const RouteContext&) { return new AppWrapPage(CustomAppBarTypeEnum::routes); })
              .transition(framework::Transition::none)
              .guards(guards_)
              .children({
                  Route::view("/home",
                              [](const RouteContext& c) -> QWidget* {
                                return new HomePage(c.tryGet<HomeSources>());
                              }),
                  Route::module(kDevices,
                                [] {
                                  // Filled afresh on each call of this factory, so it can be moved
                                  // into DeviceModule at the end.
                                  KavelModule::Options kavel;
                                  kavel.fallback = [](const RouteContext& c) -> QWidget* {
                                    return new PendingPage(c.path);
                                  };
                                  kavel.testBindings = [](framework::Bindings& b) {
                                    // Both test pages below ask for this cubit, so they share one
                                    // holder of the test list. The second lambda disposes of it.
                                    b.singleton<TestCubit>(
                                        [](const framework::ModuleInstance& m) {
                                          // LibraryDevicePort::from receives a raw pointer, which
                                          // by itself does not keep the device service alive.
                                          return std::make_shared<TestCubit>(
                                              TestLibraryPort::fromProcessServices(),
                                              LibraryDevicePort::from(m.tryGet<DeviceService>().get()));
                                        },
                                        [](TestCubit& cubit) { cubit.dispose(); });
                                  };
                                  kavel.tests = [](const RouteContext& c) -> QWidget* {
                                    return new KavelTestListPage(c.get<KavelCubit>(), c.get<TestCubit>());
                                  };
                                  kavel.testSaved = [](const RouteContext& c) -> QWidget* {
                                    return new KavelTestSavedPage(c.get<KavelCubit>(), c.get<TestCubit>());
                                  };
                                  // binds is handed over as a function to be called later, while
                                  // reportPage() and reportsPage() run now and their results are
                                  // stored.
                                  kavel.moreBindings = KavelReportsRoute::binds;
                                  kavel.report = KavelReportsRoute::reportPage();
                                  kavel.reports = KavelReportsRoute::reportsPage();
                                  return std::make_unique<DeviceModule>(std::move(kavel));
                                }),
                  Route::module(kAnalysis, [] { return std::make_unique<AnalysisModule>(); }),
                  Route::module(kUniversity, [] { return std::make_unique<UniversityModule>(); }),
                  Route::module(kAccount, [] { return std::make_unique<AccountModule>(); }),
              })};
}
