/*
 * Mounts the sign-in pages under "/auth" inside one shell. The module binds a single AuthCubit,
 * and the four child pages fetch it from their route context, so input and user record carry over
 * from page to page. The login page also gets an opener for the Apple dialog, built from the same
 * services the cubit uses.
 */
#include "auth_screens/auth/auth_module.h"

#include "auth_screens/auth/pages/apple_login_view.h"
#include "auth_screens/auth/pages/complete_data_page.h"
#include "auth_screens/auth/pages/forgot_password_page.h"
#include "auth_screens/auth/pages/user_notice_page.h"
#include "framework/router_outlet.h"

#include <QVBoxLayout>

namespace {

// Stands in when no shell is configured: an outlet without margins, in which the child pages
// appear.
QWidget* bareShell() {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(new framework::RouterOutlet(w));
  return w;
}

// The Apple button's dialog over the sign-in services' page and hand-over.
LoginView::Options withAppleSignIn(LoginView::Options options,
                                   const std::shared_ptr<AuthServices>& services) {
  // An opener set in the configuration takes precedence, and without a sign-in page from the
  // services the options go back unchanged.
  if (options.openAppleSignIn || !services->appleSignInPage()) return options;
  // The opener shares ownership of the services, so they stay alive as long as the options or an
  // open dialog hold them.
  options.openAppleSignIn = [services](QWidget*, std::function<void()> done) {
    // Asked again at the press, since the earlier answer dates from when the login page was built.
    // With no page now, done is still called, so the caller is not left waiting.
    const auto page = services->appleSignInPage();
    if (!page) return done();
    AppleLoginView::openDialog(
        *page,
        [services](QString token, QString idToken, QString email) {
          return services->loginWithApple(std::move(token), std::move(idToken), std::move(email));
        },
        std::move(done));
  };
  return options;
}

}  // namespace

AuthModule::AuthModule(AuthModuleConfig config) : config_(std::move(config)) {}

void AuthModule::binds(framework::Bindings& bindings) {
  // Copied so that the binding does not depend on this module object. A missing factory leads to
  // null services, which the cubit replaces with its own defaults.
  auto services = config_.services;
  bindings.singleton<AuthCubit>([services](const framework::ModuleInstance&) {
    return std::make_shared<AuthCubit>(services ? services() : nullptr);
  });
}

std::vector<framework::Route> AuthModule::routes() const {
  using framework::Route;
  using framework::RouteContext;
  // Local copies let the page builders run without holding on to this.
  const AuthShellBuilder shell = config_.shell;
  const LoginView::Options login = config_.login;
  return {Route::view("/", [shell](const RouteContext& c) { return shell ? shell(c) : bareShell(); })
              .transition(framework::Transition::none)
              .guards(config_.guards)
              .children({
                  Route::view("/login",
                              [login](const RouteContext& c) -> QWidget* {
                                auto cubit = c.get<AuthCubit>();
                                // The Apple opener is added here and not in the configuration
                                // because the services are known once the cubit exists.
                                // sharedServices is not null, as the cubit's constructor fills in
                                // a default.
                                return new LoginView(cubit, withAppleSignIn(login, cubit->sharedServices()));
                              }),
                  Route::view("/forgot-password",
                              [](const RouteContext& c) -> QWidget* {
                                return new ForgotPasswordView(c.get<AuthCubit>());
                              }),
                  Route::view("/complete-data",
                              [](const RouteContext& c) -> QWidget* {
                                return new CompleteDataView(c.get<AuthCubit>());
                              }),
                  Route::view("/notice",
                              [](const RouteContext& c) -> QWidget* {
                                return new UserNoticeView(c.get<AuthCubit>());
                              }),
              })};
}

framework::Route authModuleRoute(AuthModuleConfig config) {
  // Each run of the factory copies the config, leaving the captured one intact for the next
  // module.
  return framework::Route::module(
      "/auth", [config = std::move(config)] { return std::make_unique<AuthModule>(config); });
}
