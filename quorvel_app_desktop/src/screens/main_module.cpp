/*
 * Sets up the top of the route tree: the status pages, the sign-in pages and the signed-in part.
 * The constructor registers the progress panels, so they are in place before these routes build a
 * shell page. binds() passes the root bindings on to RootServices, and the callbacks in routes()
 * ask RootServices for what they need when they run.
 */
#include "screens/main_module.h"

#include "auth_screens/app_status/app_status_module.h"
#include "auth_screens/auth/auth_module.h"
#include "device_screens/device/task_progress_modals.h"
#include "screens/app_module.h"
#include "screens/app_wrap_page.h"
#include "screens/guards/auth_guard.h"
#include "screens/guards/cloud_services_guard.h"
#include "screens/guards/update_guard.h"

using framework::Route;
using framework::RouteContext;

std::vector<std::shared_ptr<framework::RouteGuard>> statusGuards() {
  // Required update, then cloud maintenance; both flags count as false until their reads succeed.
  return {std::make_shared<UpdateGuard>(), std::make_shared<CloudServicesGuard>()};
}

MainModule::MainModule(RootServices& services) : services_(services) {
  // The progress panels of test downloads and firmware updates on every shell page.
  AppWrapView::setTaskOverlays(
      [](AppWrapCubit& cubit, QWidget* parent) -> QWidget* {
        return new CustomAppTestDownloadModal(cubit, parent);
      },
      [](AppWrapCubit& cubit, QWidget* parent) -> QWidget* {
        return new CustomAppUpdateFirmwareModal(cubit, parent);
      });
}

void MainModule::binds(framework::Bindings& bindings) { services_.bindRoot(bindings); }

std::vector<Route> MainModule::routes() const {
  auto guarded = statusGuards();
  // A second list with its own guard objects, so the sign-in check added below does not reach the
  // "/auth" routes, which must open for a user who is not signed in.
  auto appGuards = statusGuards();
  // The lambdas hold this pointer instead of the module, so they depend only on the services,
  // which outlive it.
  RootServices* services = &services_;
  // isSignedIn() is asked at each check, not once here.
  appGuards.push_back(std::make_shared<AuthGuard>([services] { return services->isSignedIn(); }));
  // The status route is given no guards here: they redirect to "/status/notice", which has to stay
  // reachable.
  return {
      appStatusModuleRoute({.services = [services] { return services->appStatusServices(); },
                            .shell = [](const RouteContext&) -> QWidget* {
                              return new AppWrapPage(CustomAppBarTypeEnum::empty);
                            }}),
      authModuleRoute({.services = [services] { return services->authServices(); },
                       .shell = [](const RouteContext&) -> QWidget* {
                         return new AppWrapPage(CustomAppBarTypeEnum::auth);
                       },
                       .guards = guarded,
                       .login = {}}),
      Route::module("/", [appGuards, services] { return std::make_unique<AppModule>(appGuards, *services); }),
  };
}
