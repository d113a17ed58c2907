/*
 * Keeps one filled Translations object per locale, the chosen locale and the listeners told when
 * it changes. The constructor fills each text set before applying the settings to it, and
 * setSettingLookup() applies them again to all of them with the new lookup.
 */
#include "i18n/locale_settings.h"

#include "i18n/translations.h"

namespace {

// The enum value is the array index (en 0, br 1, es 2), so the order of AppLocale decides which
// slot a locale uses.
std::size_t indexOf(AppLocale locale) { return static_cast<std::size_t>(locale); }

}  // namespace

LocaleSettings& LocaleSettings::instance() {
  static LocaleSettings settings;
  return settings;
}

LocaleSettings::LocaleSettings() {
  for (auto& tr : translations_) tr = std::make_unique<Translations>();
  fillTranslationsEn(*translations_[indexOf(AppLocale::en)]);
  fillTranslationsBr(*translations_[indexOf(AppLocale::br)]);
  fillTranslationsEs(*translations_[indexOf(AppLocale::es)]);
  for (AppLocale l : AppLocaleUtils::instance().supportedLocales()) {
    applyTranslationSettings(*translations_[indexOf(l)], l, settingLookup_);
  }
}

AppLocale LocaleSettings::currentLocale() const {
  // A negative value means that no locale has been set yet.
  const int held = locale_.load(std::memory_order_acquire);
  if (held >= 0) return static_cast<AppLocale>(held);
  // The undefined locale has no codes, which resolves to the base locale.
  return utils().parse(QStringView());
}

AppLocale LocaleSettings::setLocale(AppLocale locale) {
  // The exchange stores the new locale before listeners run, so they already read it from
  // currentLocale(). Setting the held locale again notifies nobody.
  if (locale_.exchange(static_cast<int>(locale), std::memory_order_acq_rel) != static_cast<int>(locale)) {
    // Copy: a listener may remove itself.
    const auto listeners = listeners_;
    for (const auto& [id, listener] : listeners) listener(locale);
  }
  return locale;
}

const Translations& LocaleSettings::translations(AppLocale locale) const {
  return *translations_[indexOf(locale)];
}

int LocaleSettings::addListener(Listener listener) {
  const int id = nextListenerId_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void LocaleSettings::removeListener(int id) { listeners_.erase(id); }

void LocaleSettings::setSettingLookup(TranslationSettingLookup lookup) {
  settingLookup_ = std::move(lookup);
  for (AppLocale l : AppLocaleUtils::instance().supportedLocales()) {
    applyTranslationSettings(*translations_[indexOf(l)], l, settingLookup_);
  }
}

const Translations& t() { return LocaleSettings::instance().current(); }
