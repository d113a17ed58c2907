// Must not compile: a template called without one of its named arguments.
#include "i18n/translations.h"

QString missingArgument() { return t().components.customAppUpdateFirmware.step({.taskStep = 2}); }
