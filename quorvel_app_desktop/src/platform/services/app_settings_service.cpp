/*
 * Keeps the language held in memory, in the stored preferences and in the running application in
 * step. A load fills appSettings_ from the stored map, or from the system locale when that map is
 * empty, and then hands the language to AppHelper. A change by the user is stored first and
 * reaches memory and AppHelper only when that write succeeds. Both paths get their storage from
 * prefs(), which chooses between the injected service and the shared one at each call.
 */
#include "platform/services/app_settings_service.h"

#include "i18n/translations.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/helpers/app_helper.h"
#include "platform/services/shared_pref_service.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/zorp_exception.h"

namespace {
std::unique_ptr<AppSettingsService> g_instance;
bool g_initDone = false;
}  // namespace

AppSettingsService::AppSettingsService(SharedPrefService* prefs) : prefs_(prefs) {}

AppSettingsService& AppSettingsService::instance() {
  if (!g_instance) g_instance = std::make_unique<AppSettingsService>();
  return *g_instance;
}

std::unique_ptr<AppSettingsService> AppSettingsService::replaceInstance(
    std::unique_ptr<AppSettingsService> service) {
  auto previous = std::move(g_instance);
  g_instance = std::move(service);
  return previous;
}

void AppSettingsService::init() {
  if (g_initDone) return;
  // Set before the load, so a load that throws is not tried again by a later init().
  g_initDone = true;
  instance().load();
}

SharedPrefService& AppSettingsService::prefs() const {
  return prefs_ ? *prefs_ : SharedPrefService::instance();
}

void AppSettingsService::load() {
  try {
    const auto map = prefs().getMap();
    if (map.empty())
      handleDefaultSettings();
    else
      appSettings_ = AppSettingsModel::fromJson(map);
  } catch (...) {
    // An earlier load may have filled the settings, so they are reset here rather than left at the
    // old values.
    appSettings_ = AppSettingsModel{};
    ZorpException::handle(std::current_exception());
  }
  AppHelper::setAppLanguage(appSettings_.language);
}

void AppSettingsService::handleDefaultSettings() {
  appSettings_.language = AppHelper::getLanguage();
  save();
}

void AppSettingsService::changeLanguage(LanguageEnum language) {
  // Works on a copy, so a failed write leaves appSettings_ untouched.
  AppSettingsModel next = appSettings_;
  next.language = language;
  if (ResponseStatusModel saved = prefs().saveMap(next.toJson(), false); !saved.isSuccess()) {
    // Not written, so not changed: the next start would come back in the stored language.
    const auto& texts = t().warnings.zorpException;
    QString reason = ZorpExceptionHelper::getMessage(saved);
    if (reason.isEmpty()) reason = texts.unexpectedError;
    saved.message = texts.languageNotSaved({.reason = reason});
    NotificationController::snackBar({.response = saved});
    return;
  }
  appSettings_ = std::move(next);
  AppHelper::setAppLanguage(language);
  NotificationController::snackBar({.code = AppResponseCodesEnum::appLanguageChange});
}

void AppSettingsService::save() { prefs().saveMap(appSettings_.toJson(), false); }
