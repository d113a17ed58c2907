#pragma once

#include "framework/module.h"
#include "modules/app_status/app_status_cubit.h"
#include "modules/auth/auth_cubit.h"

#include <functional>
#include <memory>
#include <vector>

// What the root module needs from the services above the frame; start-up fills it.
struct FrameHooks {
  // A user is signed in (the authentication service's state).
  std::function<bool()> isSignedIn;
  // Bindings of the root module for the life of the process (authentication and user services).
  std::function<void(framework::Bindings&)> rootBindings;
  // What the sign-in pages and the status pages call, made anew for each life of their module. Empty:
  // the sign-in calls fail with the default failure; the status pages read the application service.
  std::function<AuthServices()> authServices;
  std::function<AppStatusServices()> appStatusServices;
  // The last bindings of the application module "/", for each life of it (the device link's services).
  std::function<void(framework::Bindings&)> appBindings;
};

// The guards of every route group below "/status": the required update, then the cloud maintenance,
// both to "/status/notice".
std::vector<std::shared_ptr<framework::RouteGuard>> statusGuards();

// The root module: "/status", "/auth" and "/".
class MainModule : public framework::Module {
 public:
  explicit MainModule(FrameHooks hooks);
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

  static inline const QString kAuth = QStringLiteral("/auth");
  static inline const QString kStatus = QStringLiteral("/status");

 private:
  FrameHooks hooks_;
};
