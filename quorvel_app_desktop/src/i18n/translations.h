#pragma once

// The typed texts of the interface, one member per dotted key of the locale tables (strings_<locale>.txt):
//   t().components.customAppBar.home
//   t().components.customAppUpdateFirmware.step({.taskStep = 2, .totalSteps = 3})
// Template arguments are named and required, in the order their placeholders appear in the English text;
// each takes a text or a whole number. Keys that are C++ keywords end with '_' (delete_, register_).
//
// Texts that show settings (the support e-mail and telephones, see Translations::settingNames()) are empty
// until the platform supplies them: LocaleSettings::instance().setSettingLookup(...).

#include "i18n/app_locale.h"
#include "i18n/locale_settings.h"
#include "i18n/translation_support.h"
#include "i18n/translations_generated.h"

// The translation object of the current locale (English before any locale has been set).
const Translations& t();
