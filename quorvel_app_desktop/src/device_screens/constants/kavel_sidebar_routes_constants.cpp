/*
 * Builds the side-bar table as an ordered JSON array: two plain page entries, then two groups
 * whose own url is empty and whose pages sit in a nested "tiles" array. The titles are copied out
 * of the translations on each call, so a table built earlier keeps its language after a switch.
 */
#include "device_screens/constants/kavel_sidebar_routes_constants.h"

#include "i18n/translations.h"

namespace {

nlohmann::ordered_json entry(const QString& title, const char* url, const char* icon) {
  // Each inner pair starts with a string, so the list becomes an object; ordered_json keeps the
  // keys in this order.
  return {{"title", title.toStdString()}, {"url", url}, {"icon", icon}};
}

nlohmann::ordered_json tile(const QString& title, const char* url, const char* icon, bool withTooltip) {
  auto e = entry(title, url, icon);
  // Without a tooltip the key is absent, not empty.
  if (withTooltip) e["tooltip"] = title.toStdString();
  return e;
}

}  // namespace

nlohmann::ordered_json KavelSidebarRoutesConstants::kKavelRoutes() {
  const auto& d = t().components.customSideBar.devices;
  auto tests = entry(d.deviceTests.deviceTests, "", "sideMenuTests");
  tests["tiles"] = nlohmann::ordered_json::array({
      tile(d.deviceTests.listed, "/devices/kavel/tests", "sideMenuTestsList", true),
      tile(d.deviceTests.saved, "/devices/kavel/test", "sideMenuTestsSaved", true),
  });
  auto settings = entry(d.deviceSettings.deviceSettings, "", "sideMenuSettings");
  settings["tiles"] = nlohmann::ordered_json::array({
      tile(d.deviceSettings.system, "/devices/kavel/settings-system", "settingsGeneral", true),
      tile(d.deviceSettings.tests, "/devices/kavel/settings-test", "settingsTestSelected", true),
      tile(d.deviceSettings.update, "/devices/kavel/settings-update", "settingsUpdate", false),
      tile(d.deviceSettings.warnings, "/devices/kavel/settings-warnings", "warningGrey", false),
  });
  return nlohmann::ordered_json::array({
      entry(d.information, "/devices/kavel/main", "sideMenuInformation"),
      entry(d.reports, "/devices/kavel/reports", "sideMenuReports"),
      tests,
      settings,
  });
}
