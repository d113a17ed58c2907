/*
 * Builds the top of the route tree and passes the start-up hooks down to the modules below it.
 * binds() hands the root bindings to their hook, and routes() puts the status, sign-in and
 * application groups together from the callbacks kept in hooks_. The status group falls back to
 * live reads of the application service and the network monitor when no hook supplies its
 * services.
 */
#include "main_module.h"

#include "app_module.h"
#include "app_wrap_page.h"
#include "core/guards/auth_guard.h"
#include "core/guards/cloud_services_guard.h"
#include "core/guards/update_guard.h"
#include "core/services/app_service.h"
#include "core/controllers/network_controller.h"
#include "modules/app_status/app_status_module.h"
#include "modules/auth/auth_module.h"
#include "pending_page.h"
#include "shared/device/task_progress_modals.h"

using framework::Route;
using framework::RouteContext;

std::vector<std::shared_ptr<framework::RouteGuard>> statusGuards() {
  // Required update, then cloud maintenance; both flags count as false until their reads succeed.
  return {std::make_shared<UpdateGuard>(), std::make_shared<CloudServicesGuard>()};
}

namespace {

// The status pages' reads of the application service and the network monitor.
AppStatusServices appServiceStatus() {
  // The members are callbacks, not values, so a page sees each flag as it stands when it asks.
  AppStatusServices s;
  s.hasRequiredUpdate = [] { return AppService::instance().hasRequiredUpdate(); };
  s.hasCloudMaintenance = [] { return AppService::instance().hasCloudMaintenance(); };
  s.isOffline = [] { return NetworkController::instance().status() == NetworkStatusEnum::offline; };
  s.appNotice = [] { return AppService::instance().appNotice(); };
  return s;
}

}  // namespace

MainModule::MainModule(FrameHooks hooks) : hooks_(std::move(hooks)) {
  // The progress panels of test downloads and firmware updates on every shell page.
  AppWrapView::setTaskOverlays(
      [](AppWrapCubit& cubit, QWidget* parent) -> QWidget* { return new CustomAppTestDownloadModal(cubit, parent); },
      [](AppWrapCubit& cubit, QWidget* parent) -> QWidget* { return new CustomAppUpdateFirmwareModal(cubit, parent); });
}

void MainModule::binds(framework::Bindings& bindings) {
  if (hooks_.rootBindings) hooks_.rootBindings(bindings);
}

std::vector<Route> MainModule::routes() const {
  auto guarded = statusGuards();
  auto appGuards = statusGuards();
  // The sign-in check stands behind the status checks and goes to the application group alone;
  // "/auth" must stay reachable while nobody is signed in.
  appGuards.push_back(std::make_shared<AuthGuard>(hooks_.isSignedIn));
  // The status group gets no guards: statusGuards() leads to "/status/notice", which lies inside
  // it, so a guard there would redirect to its own group.
  return {
      appStatusModuleRoute({.services = hooks_.appStatusServices ? hooks_.appStatusServices : appServiceStatus,
                            .shell = [](const RouteContext&) -> QWidget* {
                              return new AppWrapPage(CustomAppBarTypeEnum::empty);
                            }}),
      authModuleRoute({.services = hooks_.authServices,
                       .shell = [](const RouteContext&) -> QWidget* {
                         return new AppWrapPage(CustomAppBarTypeEnum::auth);
                       },
                       .guards = guarded,
                       .login = {}}),
      Route::module("/", [appGuards, extra = hooks_.appBindings] { return std::make_unique<AppModule>(appGuards, extra); }),
  };
}
