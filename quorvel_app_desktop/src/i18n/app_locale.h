#pragma once

#include <array>

#include <QString>
#include <QStringView>

// The interface locales, in this order. "br" is our own code for Brazilian Portuguese (not a QLocale).
enum class AppLocale { en, br, es };

// The supported locales and the resolution of a locale given by its codes.
class AppLocaleUtils {
 public:
  static const AppLocaleUtils& instance();

  AppLocale baseLocale() const { return AppLocale::en; }
  const std::array<AppLocale, 3>& supportedLocales() const { return supported_; }

  // First exact match, then the only one with the language, then by country; otherwise the base locale.
  AppLocale parse(QStringView languageCode, QStringView scriptCode = {}, QStringView countryCode = {}) const;

  static QString languageCode(AppLocale locale);

 private:
  std::array<AppLocale, 3> supported_{AppLocale::en, AppLocale::br, AppLocale::es};
};
