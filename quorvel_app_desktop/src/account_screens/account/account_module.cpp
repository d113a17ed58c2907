/*
 * Wires the account pages together: it registers one AccountCubit and one SupportServiceHolder,
 * and builds the routes whose pages all receive that cubit. The cubit's services come from the
 * function given to the module, or from the process-wide ones, and gaps are filled with lookups in
 * the module. AccountWrapView is the frame with the side bar and the outlet, and the pages are its
 * child routes.
 */
#include "account_screens/account/account_module.h"

#include "account_screens/account/pages/account_pages.h"
#include "account_screens/account/pages/account_table_pages.h"
#include "account_screens/account/pages/settings_page.h"
#include "cloud/firebase_helper.h"
#include "cloud/services/support_service.h"
#include "framework/router_outlet.h"
#include "shared_ui/components/side_bar/custom_side_bar.h"
#include "shared_ui/components/side_bar/side_bar_cubit.h"
#include "shared_ui/constants/sidebar_routes_constants.h"

#include <QHBoxLayout>

std::shared_ptr<SupportService> SupportServiceHolder::current() {
  if (!CloudServices::hasInstance()) return nullptr;
  // The document client is made anew at every token hand-over: a service over an older one would write
  // for a sign-in that has ended. The older client stays while a request through it runs.
  std::shared_ptr<quorvel::cloud::DocumentClient> documents = CloudServices::instance().sharedDocuments();
  // The first call builds a service, later calls return the same one while the client is
  // unchanged, and a new client pointer leads to a new service.
  if (!service_ || documents != documents_) {
    // The service is replaced before documents_ is, so the holder lets go of the old service while
    // it still holds that service's client.
    service_ = std::make_shared<SupportService>(*documents);
    documents_ = std::move(documents);
  }
  return service_;
}

AccountWrapView::AccountWrapView(QWidget* parent)
    : QWidget(parent),
      sideBar_(std::make_shared<SideBarCubit>(SideBarCubit::Table(&SidebarRoutesConstants::kAccountRoutes))) {
  setObjectName(QStringLiteral("accountWrapView"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addWidget(new CustomSideBar(sideBar_, false, this));
  // The stretch of 1 gives the outlet the width that the side bar leaves.
  row->addWidget(new framework::RouterOutlet(this), 1);
}

AccountWrapView::~AccountWrapView() = default;

AccountModule::AccountModule(std::function<AccountServices(const framework::ModuleInstance&)> services)
    : services_(std::move(services)) {}

void AccountModule::binds(framework::Bindings& bindings) {
  // The factory captures this copy and not the module object, so it does not depend on that
  // object's lifetime.
  auto services = services_;
  bindings.singleton<AccountCubit>(
      [services](const framework::ModuleInstance& m) {
        AccountServices s = services ? services(m) : AccountServices::fromProcessServices();
        // The list services are the application module's (a missing one is a wiring fault); the support
        // service is this module's.
        const framework::ModuleInstance* module = &m;
        // The cubit's constructor already reads both lists, so these lookups first run while the
        // cubit is being built. They keep a bare pointer to the module instance, which must
        // outlive the cubit.
        if (!s.evaluators) s.evaluators = [module] { return module->get<EvaluatorsService>().get(); };
        if (!s.analyzedCompanies)
          s.analyzedCompanies = [module] { return module->get<AnalyzedCompaniesService>().get(); };
        if (!s.createSupportRequest)
          s.createSupportRequest = [module](SupportRequestModel request) -> QCoro::Task<ResponseStatusModel> {
            auto holder = module->tryGet<SupportServiceHolder>();
            // Held in this coroutine's frame, the service stays alive across the wait even if a
            // token hand-over makes the holder replace it. A missing holder or service becomes a
            // failed status, not an exception.
            std::shared_ptr<SupportService> support = holder ? holder->current() : nullptr;
            if (!support) co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault);
            co_return co_await support->create(std::move(request));
          };
        return std::make_shared<AccountCubit>(std::move(s));
      },
      [](AccountCubit& cubit) { cubit.dispose(); });
  bindings.singleton<SupportServiceHolder>(
      [](const framework::ModuleInstance&) { return std::make_shared<SupportServiceHolder>(); });
}

std::vector<framework::Route> AccountModule::routes() const {
  using framework::Route;
  using framework::RouteContext;
  // Turns a page maker into a route builder that fetches the cubit from the route's context, so
  // edits marked unsaved on one page are still known when another is shown.
  auto page = [](auto make) {
    return [make](const RouteContext& c) -> QWidget* { return make(c.get<AccountCubit>()); };
  };
  return {
      Route::view("/", [](const RouteContext&) -> QWidget* { return new AccountWrapView; })
          .transition(framework::Transition::none)
          .children({
              Route::view("/settings", page([](auto c) { return new SettingsPage(c); })),
              Route::view("/registered-devices", page([](auto c) { return new RegisteredDevicesPage(c); })),
              Route::view("/evaluators", page([](auto c) { return new EvaluatorsPage(c); })),
              Route::view("/analyzed-companies", page([](auto c) { return new AnalyzedCompaniesPage(c); })),
              Route::view("/permissions", page([](auto c) { return new PermissionsPage(c); })),
              Route::view("/notifications", page([](auto c) { return new NotificationPage(c); })),
              Route::view("/support", page([](auto c) { return new SupportPage(c); })),
              Route::view("/authorization", page([](auto c) { return new AuthorizationPage(c); })),
              Route::view("/delete", page([](auto c) { return new DeletePage(c); })),
          })};
}
