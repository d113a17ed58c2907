#include "main_module.h"

#include "app_module.h"
#include "app_wrap_page.h"
#include "core/guards/auth_guard.h"
#include "core/services/app_service.h"
#include "pending_page.h"

using framework::Route;
using framework::RouteContext;

std::vector<std::shared_ptr<framework::RouteGuard>> statusGuards() {
  // Required update, then cloud maintenance; both flags count as false until their reads succeed.
  return {std::make_shared<framework::PredicateGuard>(
              "/status/notice", [](const QString&) { return !AppService::instance().hasRequiredUpdate(); }),
          std::make_shared<framework::PredicateGuard>(
              "/status/notice", [](const QString&) { return !AppService::instance().hasCloudMaintenance(); })};
}

MainModule::MainModule(FrameHooks hooks) : hooks_(std::move(hooks)) {}

void MainModule::binds(framework::Bindings& bindings) {
  if (hooks_.rootBindings) hooks_.rootBindings(bindings);
}

std::vector<Route> MainModule::routes() const {
  auto guarded = statusGuards();
  auto appGuards = statusGuards();
  appGuards.push_back(std::make_shared<AuthGuard>(hooks_.isSignedIn));
  return {
      // Slot: AppStatusModule ("/loading" without the shell, "/notice" in the shell with the empty bar).
      Route::module(kStatus,
                    [] {
                      return std::make_unique<PendingModule>(
                          QStringList{"/loading"}, QStringList{"/notice"},
                          [](const RouteContext&) { return new AppWrapPage(CustomAppBarTypeEnum::empty); });
                    }),
      // Slot: AuthModule, its shell guarded by the update and maintenance guards.
      Route::module(kAuth,
                    [guarded] {
                      return std::make_unique<PendingModule>(
                          QStringList{}, QStringList{"/login", "/forgot-password", "/complete-data", "/notice"},
                          [](const RouteContext&) { return new AppWrapPage(CustomAppBarTypeEnum::auth); }, guarded);
                    }),
      Route::module("/", [appGuards] { return std::make_unique<AppModule>(appGuards); }),
  };
}
