// Titles of the enumerations that take them from the translations, read at the moment of the call.
#include "domain/enums/active_channel_enum.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/language_enum.h"
#include "domain/enums/octave_types_enum.h"
#include "domain/enums/reasons_to_delete_account_enum.h"
#include "domain/enums/support_request_type_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "domain/enums/weight_combination_enum.h"
#include "i18n/translations.h"

// The two single channels have fixed texts, the same in every language; only micAndMire and none
// come from the translations.
QString ActiveChannelEnum::title() const {
  const auto& texts = t().enums.activeChannelEnum;
  // There is no default, so a compiler that checks switches over enumerations can report a value
  // added without a title.
  switch (value_) {
    case mic:
      return QStringLiteral("MIC");
    case mire:
      return QStringLiteral("MIRE");
    case micAndMire:
      return texts.micAndMire;
    // The last value leaves by break and shares the return after the switch, so each path through
    // the function yields a text.
    case none:
      break;
  }
  return texts.none;
}

QString TimeWeightEnum::title() const {
  const auto& texts = t().enums.timeWeightEnum;
  switch (value_) {
    case impulse:
      return texts.impulse;
    case fast:
      return texts.fast;
    case slow:
      // slow is merely the value handled after the switch; the fallback for unknown bytes is fast,
      // in fromByte.
      break;
  }
  return texts.slow;
}

QString FrequencyWeightEnum::title() const {
  const auto& texts = t().enums.frequencyWeightEnum;
  switch (value_) {
    case zWeight:
      return texts.zWeight;
    case cWeight:
      return texts.cWeight;
    case aWeight:
      break;
  }
  return texts.aWeight;
}

// Each pair has its own text; nothing is joined from the TimeWeightEnum and FrequencyWeightEnum
// titles, so changing those does not change these.
QString WeightCombinationEnum::title() const {
  const auto& texts = t().enums.weightCombinationEnum;
  switch (value_) {
    case aFast:
      return texts.aFast;
    case aSlow:
      return texts.aSlow;
    case aImpulse:
      return texts.aImpulse;
    case cFast:
      return texts.cFast;
    case cSlow:
      return texts.cSlow;
    case cImpulse:
      return texts.cImpulse;
    case zFast:
      return texts.zFast;
    case zSlow:
      return texts.zSlow;
    case zImpulse:
      break;
  }
  return texts.zImpulse;
}

QString OctaveTypesEnum::title() const {
  const auto& texts = t().enums.octaveTypesEnum;
  // One comparison serves two values; a third would take the oneThird text without a compiler
  // warning.
  return value_ == entire ? texts.entire : texts.oneThird;
}

QString LanguageEnum::title() const {
  const auto& texts = t().enums.languageEnum;
  switch (value_) {
    case english:
      return texts.english;
    case portuguese:
      return texts.portuguese;
    // spanish takes the return after the switch, although fromByte and fromLocale fall back to
    // english.
    case spanish:
      break;
  }
  return texts.spanish;
}

QString SupportRequestTypeEnum::title() const {
  const auto& texts = t().enums.supportRequestTypeEnum;
  switch (value_) {
    case general:
      return texts.general;
    case account:
      return texts.account;
    case device:
      return texts.device;
    // A value added to SupportRequestTypeEnum needs its own case here, or it gets the text of
    // others.
    case others:
      break;
  }
  return texts.others;
}

QString ReasonsToDeleteAccountEnum::title() const {
  const auto& texts = t().enums.reasonsToDeleteAccountEnum;
  switch (value_) {
    case useless:
      return texts.useless;
    case dontNeed:
      return texts.dontNeed;
    case dontUseDeviceAnymore:
      return texts.dontUseDeviceAnymore;
    case other:
      break;
  }
  return texts.other;
}
