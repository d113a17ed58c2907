#pragma once

#include "auth_screens/auth/auth_cubit.h"
#include "auth_screens/auth/pages/login_page.h"
#include "framework/module.h"

#include <functional>
#include <memory>
#include <vector>

// Builds the application shell page of a module: the shell of the given bar kind with a router outlet
// for the child page. The program's frame provides it; without one a bare outlet is used.
using AuthShellBuilder = std::function<QWidget*(const framework::RouteContext&)>;

// What the root module hands to the sign-in module when it mounts it at "/auth".
struct AuthModuleConfig {
  // Made anew for each life of the module, so each visit starts from an empty state holder.
  std::function<std::shared_ptr<AuthServices>()> services;
  AuthShellBuilder shell;
  // The update and maintenance guards; both send the user to "/status/notice".
  std::vector<std::shared_ptr<framework::RouteGuard>> guards;
  LoginView::Options login;
};

// "/auth": the sign-in pages under one shell page, sharing one AuthCubit.
class AuthModule : public framework::Module {
 public:
  explicit AuthModule(AuthModuleConfig config);

  void binds(framework::Bindings& bindings) override;
  std::vector<framework::Route> routes() const override;

 private:
  AuthModuleConfig config_;
};

// The route the root module mounts: Route::module("/auth", ...).
framework::Route authModuleRoute(AuthModuleConfig config);
