/*
 * Wires the pages of one Kavel instrument into the program's routing: it registers the holders the
 * pages share and builds the tree of routes that leads to them. Five child paths show pages made
 * here around the one KavelCubit; the other five take a builder from the options or the fallback.
 * The builders look their holders up in the RouteContext when a page is built, not when the routes
 * are listed, so the bindings have to be in place by then.
 */
#include "device_screens/kavel/kavel_module.h"

#include "charts/kavel_chart_cubit.h"
#include "charts/views/kavel_charts_route.h"
#include "device_link_app/services/device_service.h"
#include "device_screens/kavel/kavel_cubit.h"
#include "device_screens/kavel/kavel_wrap_view.h"
#include "device_screens/kavel/main/kavel_main_page.h"
#include "device_screens/kavel/settings/kavel_settings_system_page.h"
#include "device_screens/kavel/settings/kavel_settings_test_page.h"
#include "device_screens/kavel/settings/kavel_settings_update_page.h"
#include "device_screens/kavel/settings/kavel_settings_warnings_page.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "platform/services/file_service.h"

#include <QLabel>

using framework::Route;
using framework::RouteContext;

namespace {

QWidget* blank(const RouteContext& c) {
  auto* label = new QLabel(c.path);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

KavelModule::KavelModule(Options options) : o_(std::move(options)) {
  // From here on o_.fallback is callable, and routes() and chartsPage() hand it out without
  // checking it again.
  if (!o_.fallback) o_.fallback = blank;
}

void KavelModule::binds(framework::Bindings& bindings) {
  if (o_.testBindings) o_.testBindings(bindings);
  // The test-file service needs the process's decoder and test library; tests without them go without it.
  if (TestFileIsolateService::instance() && TestFileService::instance()) {
    bindings.singleton<KavelTestFileService>(
        [](const framework::ModuleInstance&) {
          return std::make_shared<KavelTestFileService>(FileService::instance(), *TestFileService::instance(),
                                                        *TestFileIsolateService::instance());
        },
        [](KavelTestFileService& s) { s.dispose(); });
  }
  bindings.singleton<KavelCubit>([](const framework::ModuleInstance& m) {
    // The cubit gets a bare pointer, so it does not keep the device service alive.
    return std::make_shared<KavelCubit>(m.tryGet<DeviceService>().get());
  });
  // The same condition as for the test-file service above: the chart holders are bound only when
  // decoder and test library both exist, and chartsPage() relies on their absence to choose the
  // fallback.
  if (TestFileIsolateService::instance() && TestFileService::instance()) {
    KavelChartsRoute::binds(bindings);
  }
  if (o_.moreBindings) o_.moreBindings(bindings);
}

framework::ViewBuilder KavelModule::chartsPage() const {
  // Both builders are copied into the returned lambda, which therefore does not depend on this
  // module object when the page is built later.
  const framework::ViewBuilder fallback = o_.fallback;
  const framework::ViewBuilder charts = KavelChartsRoute::page();
  // Without the decoder there is no chart holder to show the test with.
  return [fallback, charts](const RouteContext& c) -> QWidget* {
    return c.tryGet<KavelChartCubit>() ? charts(c) : fallback(c);
  };
}

std::vector<Route> KavelModule::routes() const {
  const auto page = [this](const framework::ViewBuilder& given) { return given ? given : o_.fallback; };
  std::vector<Route> children;
  // The pages of this module take the module's one instrument holder.
  const auto withCubit = [](auto make) -> framework::ViewBuilder {
    return [make](const RouteContext& c) -> QWidget* { return make(c.get<KavelCubit>()); };
  };
  // Each path starts with the fallback and keeps it unless a line below matches. "/tests" without
  // o_.tests, for example, goes through page(), finds an empty builder and ends at the fallback
  // again. A path added to kChildPaths needs its own line here to show anything else.
  for (const QString& path : kChildPaths) {
    framework::ViewBuilder builder = o_.fallback;
    if (path == QLatin1String("/main")) builder = withCubit([](auto k) { return new KavelMainPage(k); });
    if (path == QLatin1String("/settings-system"))
      builder = withCubit([](auto k) { return new KavelSettingsSystemPage(k); });
    if (path == QLatin1String("/settings-test"))
      builder = withCubit([](auto k) { return new KavelSettingsTestPage(k); });
    if (path == QLatin1String("/settings-update"))
      builder = withCubit([](auto k) { return new KavelSettingsUpdatePage(k); });
    if (path == QLatin1String("/settings-warnings")) {
      builder = withCubit([](auto k) { return new KavelSettingsWarningsPage(k); });
    }
    if (path == QLatin1String("/tests")) builder = page(o_.tests);
    if (path == QLatin1String("/test")) builder = page(o_.testSaved);
    // A builder from the options wins over chartsPage(), which decides between charts and fallback
    // only when the page is built.
    if (path == QLatin1String("/charts")) builder = page(o_.charts ? o_.charts : chartsPage());
    if (path == QLatin1String("/report")) builder = page(o_.report);
    if (path == QLatin1String("/reports")) builder = page(o_.reports);
    children.push_back(Route::view(path, builder));
  }
  return {Route::view("/", [](const RouteContext&) { return new KavelWrapView(); })
              .transition(framework::Transition::none)
              .children(std::move(children))};
}
