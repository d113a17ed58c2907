#pragma once

#include <memory>

#include "domain/enums/language_enum.h"
#include "platform/models/app_settings_model.h"

class SharedPrefService;

// The global application settings (the interface language): loaded at start, applied, changed by the
// user and kept under the global "applicationSettings" entry.
class AppSettingsService {
 public:
  // Without a settings service, SharedPrefService::instance().
  explicit AppSettingsService(SharedPrefService* prefs = nullptr);

  static AppSettingsService& instance();
  static std::unique_ptr<AppSettingsService> replaceInstance(std::unique_ptr<AppSettingsService> service);
  // Once per process: loads the settings and applies the language.
  static void init();

  // Loads (first start: the language from the system locale, saved) and applies the language. A stored
  // entry that cannot be read goes to the error package and the settings stay at their default.
  void load();
  // Saves the language globally, then applies it and shows the language-change message; a change that
  // cannot be saved is said as not made, and the language stays the stored one.
  void changeLanguage(LanguageEnum language);

  const AppSettingsModel& appSettings() const { return appSettings_; }

 private:
  void handleDefaultSettings();
  void save();
  SharedPrefService& prefs() const;

  SharedPrefService* prefs_;
  AppSettingsModel appSettings_;
};
