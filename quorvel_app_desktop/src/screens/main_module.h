#pragma once

#include "auth_screens/app_status/app_status_cubit.h"
#include "auth_screens/auth/auth_cubit.h"
#include "framework/module.h"

#include <functional>
#include <memory>
#include <vector>

// What the root module asks of the program's composition root, which makes and binds every service.
class RootServices {
 public:
  virtual ~RootServices() = default;
  // A user is signed in (the authentication service's state).
  virtual bool isSignedIn() const = 0;
  // The root module's bindings for the life of the process (authentication and user services).
  virtual void bindRoot(framework::Bindings& bindings) = 0;
  // The application module's bindings in their order, for each life of "/".
  virtual void bindApp(framework::Bindings& bindings) = 0;
  // What the sign-in pages and the status pages call, made anew for each life of their module.
  virtual std::shared_ptr<AuthServices> authServices() = 0;
  virtual std::shared_ptr<AppStatusServices> appStatusServices() = 0;
};

// The guards of every route group below "/status": the required update, then the cloud maintenance,
// both to "/status/notice".
std::vector<std::shared_ptr<framework::RouteGuard>> statusGuards();

// The root module: "/status", "/auth" and "/".
class MainModule : public framework::Module {
 public:
  // `services` outlives the module.
  explicit MainModule(RootServices& services);
  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

  static inline const QString kAuth = QStringLiteral("/auth");
  static inline const QString kStatus = QStringLiteral("/status");

 private:
  RootServices& services_;
};
