/*
 * Builds the side-bar tables as JSON arrays whose entries are section headings or links, in
 * display order. The account table is made anew on each call from the current translations, while
 * the university table is built once and shared.
 */
#include "shared_ui/constants/sidebar_routes_constants.h"

#include "i18n/translations.h"

namespace {

// Each inner pair starts with a string, so the braces make a JSON object and not an array of
// arrays.
nlohmann::ordered_json heading(const QString& title) {
  return {{"title", title.toStdString()}, {"isTitleOnly", true}};
}

nlohmann::ordered_json link(const QString& title, const char* url) {
  return {{"title", title.toStdString()}, {"url", url}};
}

}  // namespace

// Returned by value, so a caller's copy keeps its old titles after a language change until it
// calls again.
nlohmann::ordered_json SidebarRoutesConstants::kAccountRoutes() {
  const auto& a = t().components.customSideBar.accountSettings;
  // Built ahead of the list because it takes an extra key; ordered_json keeps that key after title
  // and url.
  nlohmann::ordered_json support = link(a.account.support, "/account/support");
  support["icon"] = "";
  return nlohmann::ordered_json::array({
      heading(a.account.account),
      link(a.account.settings, "/account/settings"),
      link(a.account.registeredDevices, "/account/registered-devices"),
      link(a.account.notifications, "/account/notifications"),
      support,
      link(a.account.authorizations, "/account/authorization"),
      link(a.account.deleteAccount, "/account/delete"),
      heading(a.generalSettings.generalSettings),
      link(a.generalSettings.application, "/account/permissions"),
      link(a.generalSettings.evaluators, "/account/evaluators"),
      link(a.generalSettings.analyzedCompanies, "/account/analyzed-companies"),
  });
}

// The titles are fixed text and do not follow the interface language. Entries differ in which keys
// they carry, so a reader must check that a key exists before using it.
const nlohmann::ordered_json& SidebarRoutesConstants::kUniversityRoutes() {
  static const nlohmann::ordered_json table = nlohmann::ordered_json::array({
      {{"title", "BY INTEREST"}, {"isTitleOnly", true}},
      {{"title", "Highlights"}, {"url", "/university/main"}, {"icon", "sideMenuTestsListSelected"}},
      {{"title", "Your courses"}, {"icon", "account"}, {"url", ""}},
      {{"title", "BY DEVICE"}, {"isTitleOnly", true}, {"url", ""}},
      {{"title", "Fendra"}, {"url", ""}},
      {{"title", "Tamsor"}, {"url", ""}},
      {{"title", "Quillo"}, {"url", ""}},
      {{"title", "Kavel"}, {"url", ""}},
      {{"title", "Quavin"}, {"url", ""}},
  });
  return table;
}
