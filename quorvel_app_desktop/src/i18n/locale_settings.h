#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "i18n/app_locale.h"
#include "i18n/translations_generated.h"

// The process-wide locale state and the three translation objects (all built when it is created).
// It never follows the operating system's locale: the user's choice is applied through setLocale.
// Lives on the UI thread.
class LocaleSettings {
 public:
  using Listener = std::function<void(AppLocale)>;

  // The process instance, created on first use and kept until the process ends.
  static LocaleSettings& instance();

  LocaleSettings();
  LocaleSettings(const LocaleSettings&) = delete;
  LocaleSettings& operator=(const LocaleSettings&) = delete;

  // The locale in force; before the first setLocale the undefined locale resolves to en.
  AppLocale currentLocale() const;
  // Makes the locale current, notifying the listeners only when it changes; returns it.
  AppLocale setLocale(AppLocale locale);

  const Translations& translations(AppLocale locale) const;
  const Translations& current() const { return translations(currentLocale()); }
  const AppLocaleUtils& utils() const { return AppLocaleUtils::instance(); }
  bool followsSystemLocale() const { return false; }

  int addListener(Listener listener);
  void removeListener(int id);

  // Supplies the settings shown inside texts (see Translations::settingNames()) and refills those texts.
  void setSettingLookup(TranslationSettingLookup lookup);

 private:
  // -1 until the first setLocale. Atomic so that a worker thread reading t() never races a switch.
  std::atomic<int> locale_{-1};
  std::array<std::unique_ptr<Translations>, 3> translations_;
  std::map<int, Listener> listeners_;
  int nextListenerId_ = 1;
  TranslationSettingLookup settingLookup_;
};
