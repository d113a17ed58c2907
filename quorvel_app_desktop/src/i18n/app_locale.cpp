/*
 * Maps language, script and country codes to one of the supported locales. parse() builds a table
 * from codesOf() in supported order and tries ever looser matches, ending at the base locale.
 */
#include "i18n/app_locale.h"

#include <vector>

namespace {

// None of our locales has a script or a country code.
struct LocaleCodes {
  AppLocale locale;
  QStringView language;
  QStringView script;
  QStringView country;
};

LocaleCodes codesOf(AppLocale locale) {
  switch (locale) {
    case AppLocale::en:
      return {locale, u"en", {}, {}};
    case AppLocale::br:
      return {locale, u"br", {}, {}};
    case AppLocale::es:
      return {locale, u"es", {}, {}};
  }
  return {AppLocale::en, u"en", {}, {}};
}

}  // namespace

const AppLocaleUtils& AppLocaleUtils::instance() {
  static const AppLocaleUtils utils;
  return utils;
}

QString AppLocaleUtils::languageCode(AppLocale locale) { return codesOf(locale).language.toString(); }

AppLocale AppLocaleUtils::parse(QStringView languageCode, QStringView scriptCode,
                                QStringView countryCode) const {
  std::vector<LocaleCodes> all;
  for (AppLocale l : supported_) all.push_back(codesOf(l));

  for (const auto& c : all) {
    if (c.language == languageCode && c.script == scriptCode && c.country == countryCode) return c.locale;
  }
  std::vector<LocaleCodes> sameLanguage;
  for (const auto& c : all) {
    if (c.language == languageCode) sameLanguage.push_back(c);
  }
  // A single language match is enough, whatever the script or country: "es" with country "MX"
  // gives es.
  if (sameLanguage.size() == 1) return sameLanguage.front().locale;
  if (countryCode.isEmpty()) {
    if (!sameLanguage.empty()) return sameLanguage.front().locale;
  } else if (sameLanguage.empty()) {
    // With an unknown language only the country can decide. The table's countries are all empty
    // and countryCode is not, so "fr" with "BR" ends at the base locale, en.
    for (const auto& c : all) {
      if (c.country == countryCode) return c.locale;
    }
  } else {
    for (const auto& c : sameLanguage) {
      if (c.country == countryCode) return c.locale;
    }
  }
  return baseLocale();
}
