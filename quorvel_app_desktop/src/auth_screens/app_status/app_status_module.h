#pragma once

#include "auth_screens/app_status/app_status_cubit.h"
#include "framework/module.h"

#include <functional>

// What the root module hands to the status module when it mounts it at "/status".
struct AppStatusModuleConfig {
  std::function<std::shared_ptr<AppStatusServices>()> services;
  // The application shell with the empty bar kind, holding a router outlet; without one a bare outlet.
  std::function<QWidget*(const framework::RouteContext&)> shell;
};

// "/status": the loading page (full window) and the notice page inside the shell, sharing one holder.
class AppStatusModule : public framework::Module {
 public:
  explicit AppStatusModule(AppStatusModuleConfig config);

  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

 private:
  AppStatusModuleConfig config_;
};

// The route the root module mounts: Route::module("/status", ...).
framework::Route appStatusModuleRoute(AppStatusModuleConfig config);
