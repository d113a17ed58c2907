#pragma once

// The typed texts of the interface: t().components.customAppBar.home,
// t().components.customAppUpdateFirmware.step({.taskStep = 2, .totalSteps = 3}).

#include "i18n/app_locale.h"
#include "i18n/locale_settings.h"
#include "i18n/translation_support.h"
#include "i18n/translations_generated.h"

// The translation object of the current locale (English before any locale has been set).
const Translations& t();
