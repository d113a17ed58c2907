/*
 * Checks how the measurement enums turn numbers and names into values and values into texts.
 * Numeric lookups are tried with known and unknown codes, because some enums fall back to a
 * default value while the device type throws zorp::ArgumentError. Fixed texts are compared with
 * literals, and translated titles with the current translation table. The title checks run once
 * per locale through a parameterized fixture that changes the shared locale and puts it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include "domain/enums/active_channel_enum.h"
#include "domain/enums/calibration_reference_enum.h"
#include "domain/enums/device_type_enum.h"
#include "domain/enums/frequency_weight_enum.h"
#include "domain/enums/language_enum.h"
#include "domain/enums/octave_types_enum.h"
#include "domain/enums/time_weight_enum.h"
#include "domain/enums/weight_combination_enum.h"
#include "i18n/translations.h"
#include "kavel_processing/enums/report_file_type_enum.h"
#include "zorp_exception/errors.h"

TEST(MeasurementEnumsTest, ByteFindersFallBackAndCompareTheWholeInteger) {
  EXPECT_EQ(ActiveChannelEnum::fromByte(2), ActiveChannelEnum::micAndMire);
  EXPECT_EQ(ActiveChannelEnum::fromByte(3), ActiveChannelEnum::none);
  EXPECT_EQ(ActiveChannelEnum::fromByte(7), ActiveChannelEnum::mic);
  // 257 must end at the same fallback as 7, since neither is a known code.
  EXPECT_EQ(ActiveChannelEnum::fromByte(256 + 1), ActiveChannelEnum::mic);
  EXPECT_EQ(TimeWeightEnum::fromByte(0), TimeWeightEnum::impulse);
  EXPECT_EQ(TimeWeightEnum::fromByte(2), TimeWeightEnum::slow);
  EXPECT_EQ(TimeWeightEnum::fromByte(9), TimeWeightEnum::fast);
  // The low byte of 256 is 0, which would find impulse if the argument were cut to eight bits.
  // Getting the fallback, fast, shows that the whole integer is compared.
  EXPECT_EQ(TimeWeightEnum::fromByte(256), TimeWeightEnum::fast);
  EXPECT_EQ(FrequencyWeightEnum::fromByte(0), FrequencyWeightEnum::zWeight);
  EXPECT_EQ(FrequencyWeightEnum::fromByte(1), FrequencyWeightEnum::cWeight);
  EXPECT_EQ(FrequencyWeightEnum::fromByte(9), FrequencyWeightEnum::aWeight);
  // A negative code takes the fallback too instead of failing.
  EXPECT_EQ(FrequencyWeightEnum::fromByte(-1), FrequencyWeightEnum::aWeight);
  // The argument is the level itself, not a position in the enum. 100 is neither level and falls
  // back to 94.
  EXPECT_EQ(CalibrationReferenceEnum::fromValue(114), CalibrationReferenceEnum::oneHundredFourteen);
  EXPECT_EQ(CalibrationReferenceEnum::fromValue(94), CalibrationReferenceEnum::ninetyFour);
  EXPECT_EQ(CalibrationReferenceEnum::fromValue(100), CalibrationReferenceEnum::ninetyFour);
  EXPECT_EQ(LanguageEnum::fromByte(2), LanguageEnum::spanish);
  EXPECT_EQ(LanguageEnum::fromByte(1), LanguageEnum::portuguese);
  EXPECT_EQ(LanguageEnum::fromByte(9), LanguageEnum::english);
}

// One status integer holds three flags for each channel. Bits 0, 1 and 2 stand for mic enabled,
// pre-calibrated and post-calibrated, and bits 3, 4 and 5 for the same flags of mire.
TEST(MeasurementEnumsTest, ChannelStatusBits) {
  struct Case {
    int status;
    ActiveChannelEnum::Value enabled, pre, post;
  };
  using A = ActiveChannelEnum;
  // Worked row: 18 is 2 + 16, so bits 1 and 4 are set. Both are pre-calibration bits, one per
  // channel, which gives micAndMire for pre and none for the other two. 63 sets all six bits, and
  // 0xC0 sets only bits 6 and 7.
  const Case cases[] = {
      {0, A::none, A::none, A::none},
      {9, A::micAndMire, A::none, A::none},  // bits 0 and 3
      {8, A::mire, A::none, A::none},
      {6, A::none, A::mic, A::mic},           // bits 1 and 2
      {18, A::none, A::micAndMire, A::none},  // bits 1 and 4
      {4, A::none, A::none, A::mic},
      {32, A::none, A::none, A::mire},
      {63, A::micAndMire, A::micAndMire, A::micAndMire},
      {0xC0, A::none, A::none, A::none},  // other bits are ignored
  };
  // The status is streamed into each message so that a failure names its row.
  for (const auto& c : cases) {
    EXPECT_EQ(A::getEnabledChannelsFromByte(c.status), c.enabled) << c.status;
    EXPECT_EQ(A::getPreCalibratedChannelsFromByte(c.status), c.pre) << c.status;
    EXPECT_EQ(A::getPostCalibratedChannelsFromByte(c.status), c.post) << c.status;
  }
  // The combined value counts as having either channel, and none has neither.
  EXPECT_TRUE(A(A::micAndMire).hasMic());
  EXPECT_TRUE(A(A::micAndMire).hasMire());
  EXPECT_FALSE(A(A::mic).hasMire());
  EXPECT_FALSE(A(A::none).hasMic());
}

TEST(MeasurementEnumsTest, WeightCombinationsCoverEveryPair) {
  EXPECT_EQ(WeightCombinationEnum::fromWeight(TimeWeightEnum::slow, FrequencyWeightEnum::cWeight),
            WeightCombinationEnum::cSlow);
  // Splitting a combination into its two weights and joining them again must give the same value.
  // Two combinations sharing one pair would fail here, because fromWeight can return only one of
  // them.
  for (const auto combination : WeightCombinationEnum::values()) {
    EXPECT_EQ(WeightCombinationEnum::fromWeight(combination.timeWeight(), combination.frequencyWeight()),
              combination);
    // The abbreviation is the frequency letter and the time letter.
    EXPECT_EQ(combination.abbreviation().left(1), combination.frequencyWeight().abbreviation());
  }
  // The loop compares just the frequency letter, so these two literals also pin the time letter
  // and the order of the two.
  EXPECT_EQ(WeightCombinationEnum(WeightCombinationEnum::zImpulse).abbreviation(), QStringLiteral("ZI"));
  EXPECT_EQ(WeightCombinationEnum(WeightCombinationEnum::aSlow).abbreviation(), QStringLiteral("AS"));
}

TEST(MeasurementEnumsTest, OctaveBandsAndFixedTexts) {
  const OctaveTypesEnum entire = OctaveTypesEnum::entire;
  const OctaveTypesEnum third = OctaveTypesEnum::oneThird;
  EXPECT_EQ(entire.bands().size(), entire.bandCount());
  EXPECT_EQ(third.bands().size(), third.bandCount());
  // From 31,5 Hz to 16 kHz there are nine octaves of three steps each, plus the starting band: 9 *
  // 3 + 1 = 28.
  EXPECT_EQ(third.bandCount(), 28);
  EXPECT_EQ(third.bands().front(), QStringLiteral("31,5 Hz"));
  // Five octaves above 31,5 Hz is 1 kHz at index 15, so index 16 is the next third. The decimal
  // comma is part of the label.
  EXPECT_EQ(third.bands()[16], QStringLiteral("1,25 kHz"));
  EXPECT_EQ(third.bands().back(), QStringLiteral("16 kHz"));
  // Every octave label is also a third-octave label (the charts place values by label).
  for (const auto& band : entire.bands()) EXPECT_TRUE(third.bands().contains(band)) << band.toStdString();
  EXPECT_EQ(entire.abbreviation(), QStringLiteral("1/1"));
  EXPECT_EQ(CalibrationReferenceEnum(CalibrationReferenceEnum::oneHundredFourteen).title(),
            QStringLiteral("114 dB"));
  EXPECT_EQ(ReportFileTypeEnum(ReportFileTypeEnum::excel).extension(), QStringLiteral(".xlsx"));
  EXPECT_EQ(ReportFileTypeEnum(ReportFileTypeEnum::csv).title(), QStringLiteral("CSV"));
}

TEST(MeasurementEnumsTest, NamesReadBackAndUnknownNamesFail) {
  EXPECT_EQ(ActiveChannelEnum(ActiveChannelEnum::micAndMire).name(), QStringLiteral("micAndMire"));
  EXPECT_EQ(FrequencyWeightEnum::byName(QStringLiteral("aWeight")), FrequencyWeightEnum::aWeight);
  EXPECT_EQ(CalibrationReferenceEnum::byName(QStringLiteral("oneHundredFourteen")),
            CalibrationReferenceEnum::oneHundredFourteen);
  for (const auto c : WeightCombinationEnum::values()) EXPECT_EQ(WeightCombinationEnum::byName(c.name()), c);
  // Lookup by name has no fallback, unlike fromByte(9) above, and letter case counts.
  EXPECT_THROW(TimeWeightEnum::byName(QStringLiteral("Fast")), zorp::ArgumentError);
  // fromName reports a miss through an empty optional instead of an exception.
  EXPECT_FALSE(OctaveTypesEnum::fromName(QString()).has_value());
}

TEST(DeviceEnumsTest, DeviceTypeCodesAndPrefixes) {
  // 255 is a code of its own for unknown, not a fallback: 4 throws, and so does 511, although its
  // low byte is 255.
  EXPECT_EQ(DeviceTypeEnum::fromByte(255), DeviceTypeEnum::unknown);
  EXPECT_EQ(DeviceTypeEnum::fromByte(3), DeviceTypeEnum::dunmarl);
  EXPECT_THROW(DeviceTypeEnum::fromByte(4), zorp::ArgumentError);
  EXPECT_THROW(DeviceTypeEnum::fromByte(255 + 256), zorp::ArgumentError);
  EXPECT_EQ(DeviceTypeEnum::fromValue(QStringLiteral("kavel")), DeviceTypeEnum::kavel);
  // The stored value is lower case. The title "Kavel" is not accepted in its place.
  EXPECT_THROW(DeviceTypeEnum::fromValue(QStringLiteral("Kavel")), zorp::ArgumentError);
  EXPECT_EQ(DeviceTypeEnum(DeviceTypeEnum::kavel).title(), QStringLiteral("Kavel"));
  EXPECT_EQ(DeviceTypeEnum(DeviceTypeEnum::quillo).folderPrefix(), QStringLiteral("QUILLO"));
  EXPECT_EQ(LanguageEnum(LanguageEnum::portuguese).locale(), QStringLiteral("br"));
}

class EnumTitlesTest : public ::testing::TestWithParam<AppLocale> {
 protected:
  void SetUp() override {
    // The old locale has to be read before the new one is set, or TearDown would restore the
    // test's own locale.
    previous_ = LocaleSettings::instance().currentLocale();
    LocaleSettings::instance().setLocale(GetParam());
  }
  void TearDown() override { LocaleSettings::instance().setLocale(previous_); }

 private:
  AppLocale previous_ = AppLocale::en;
};

TEST_P(EnumTitlesTest, TitlesFollowTheCurrentLocale) {
  // The table is fetched in the test body, after SetUp has switched the locale, so the expected
  // texts belong to the locale under test.
  const auto& e = t().enums;
  EXPECT_EQ(ActiveChannelEnum(ActiveChannelEnum::mic).title(), QStringLiteral("MIC"));
  EXPECT_EQ(ActiveChannelEnum(ActiveChannelEnum::mire).title(), QStringLiteral("MIRE"));
  EXPECT_EQ(ActiveChannelEnum(ActiveChannelEnum::micAndMire).title(), e.activeChannelEnum.micAndMire);
  EXPECT_EQ(ActiveChannelEnum(ActiveChannelEnum::none).title(), e.activeChannelEnum.none);
  EXPECT_EQ(TimeWeightEnum(TimeWeightEnum::impulse).title(), e.timeWeightEnum.impulse);
  EXPECT_EQ(FrequencyWeightEnum(FrequencyWeightEnum::cWeight).title(), e.frequencyWeightEnum.cWeight);
  EXPECT_EQ(WeightCombinationEnum(WeightCombinationEnum::zSlow).title(), e.weightCombinationEnum.zSlow);
  EXPECT_EQ(OctaveTypesEnum(OctaveTypesEnum::oneThird).title(), e.octaveTypesEnum.oneThird);
  EXPECT_EQ(LanguageEnum(LanguageEnum::spanish).title(), e.languageEnum.spanish);
  // Distinct values have distinct titles.
  EXPECT_NE(WeightCombinationEnum(WeightCombinationEnum::aFast).title(),
            WeightCombinationEnum(WeightCombinationEnum::aSlow).title());
  // Comparing with the table would also pass if both sides were empty, so one title is checked for
  // content.
  EXPECT_FALSE(TimeWeightEnum(TimeWeightEnum::slow).title().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Locales, EnumTitlesTest,
                         ::testing::Values(AppLocale::en, AppLocale::br, AppLocale::es));
