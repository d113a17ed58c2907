/*
 * Mounts the status pages under "/status". The module binds one cubit made from the configured
 * services, and the notice page fetches it through its route context. The loading page is a
 * sibling of the shell route, so it fills the window and needs no cubit.
 */
#include "auth_screens/app_status/app_status_module.h"

#include "auth_screens/app_status/pages/app_status_loading_page.h"
#include "auth_screens/app_status/pages/app_status_notice_page.h"
#include "framework/router_outlet.h"

#include <QVBoxLayout>

AppStatusModule::AppStatusModule(AppStatusModuleConfig config) : config_(std::move(config)) {}

void AppStatusModule::binds(framework::Bindings& bindings) {
  // The factory runs when the cubit is made, not here; without one the cubit gets null and falls
  // back to its defaults.
  auto services = config_.services;
  bindings.singleton<AppStatusCubit>(
      [services](const framework::ModuleInstance&) {
        return std::make_shared<AppStatusCubit>(services ? services() : nullptr);
      },
      [](AppStatusCubit& cubit) { cubit.dispose(); });
}

std::vector<framework::Route> AppStatusModule::routes() const {
  using framework::Route;
  using framework::RouteContext;
  auto shell = config_.shell;
  return {Route::view("/loading", [](const RouteContext&) -> QWidget* { return new AppStatusLoadingView; }),
          Route::view("/",
                      [shell](const RouteContext& c) -> QWidget* {
                        if (shell) return shell(c);
                        auto* w = new QWidget;
                        auto* l = new QVBoxLayout(w);
                        l->setContentsMargins(0, 0, 0, 0);
                        // The child route "/notice" appears in this outlet.
                        l->addWidget(new framework::RouterOutlet(w));
                        return w;
                      })
              .transition(framework::Transition::none)
              .children({Route::view("/notice", [](const RouteContext& c) -> QWidget* {
                return new AppStatusNoticeView(c.get<AppStatusCubit>());
              })})};
}

framework::Route appStatusModuleRoute(AppStatusModuleConfig config) {
  // The config is copied into each module, so this factory can run again.
  return framework::Route::module(
      "/status", [config = std::move(config)] { return std::make_unique<AppStatusModule>(config); });
}
