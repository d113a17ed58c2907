// The chart series built from records: instant points, the level histogram and band means.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "chart_test_fixture.h"
#include "charts/enums/intervals_enum.h"
#include "charts/enums/kavel_chart_images_enum.h"
#include "kavel_processing/helpers/kavel_test_helper.h"

namespace {

// Builds one record per level. Record i has a duration of i seconds, with the level as aFast and
// the level plus 10 as cSlow, so a result shows which weighting it was read from.
std::vector<KavelChannelDataModel> withLevels(const std::vector<double>& levels) {
  std::vector<KavelChannelDataModel> records;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    KavelChannelDataModel r;
    r.duration = std::chrono::seconds(static_cast<int>(i));
    r.aFast = levels[i];
    r.cSlow = levels[i] + 10;
    records.push_back(r);
  }
  return records;
}

}  // namespace

TEST(ChartSeries, InstantPointsTakeTheStandardsWeighting) {
  KavelStandardModel s;
  s.weight = WeightCombinationEnum::cSlow;
  const auto points = KavelTestHelper::handleInstantChartDataUpdate(s, withLevels({50, 60.5}));
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].time(), std::chrono::seconds(1));
  // Record 1 has aFast 60.5 and cSlow 60.5 + 10 = 70.5; a helper that ignored the standard's
  // weight and read aFast would give 60.5.
  EXPECT_DOUBLE_EQ(points[1].y, 70.5);
}

TEST(ChartSeries, HistogramBinsAreUpperInclusiveAndSkipWhatLiesOutside) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  KavelStandardModel s;  // aFast
  const auto points = KavelTestHelper::handleHistogramChartDataUpdate(
      s, withLevels({5.0, 140.0, 140.01, 85.0, 85.01, 90.0, nan, 0.0, -3.0, 0.2}));
  std::vector<std::pair<QString, double>> got;
  for (const auto& p : points) got.emplace_back(p.category(), p.y);
  const std::vector<std::pair<QString, double>> expected = {
      {QStringLiteral("0 @ 5 dB"), 2},     // 5.0 and 0.2
      {QStringLiteral("80 @ 85 dB"), 1},   // 85.0
      {QStringLiteral("85 @ 90 dB"), 2},   // 85.01 and 90.0
      {QStringLiteral("135 @ 140 dB"), 1}  // 140.0; 140.01, NaN and levels at or below 0 are left out
  };
  // Comparing the whole list also fixes the ascending bin order and the absence of empty bins: ten
  // levels go in, six are counted, and only four bins come back.
  EXPECT_EQ(got, expected);
}

TEST(ChartSeries, OctaveMeansFollowEachChannelsBandMode) {
  KavelTestModel t = chart_fixture::makeTest(4);
  t.micOctaveMode = OctaveTypesEnum::entire;
  t.mireOctaveMode = OctaveTypesEnum::oneThird;
  // The mean is arithmetic over the four records, (44 + 3 * 40) / 4 = 41; averaging the sound
  // energy instead would give about 41.4.
  t.micData.edit()[0].octaves[0] = 44.0;  // others are 40: mean 41
  KavelCurrentTestDataModel data;
  KavelTestHelper::handleOctavesChartData(t, data);
  // These size checks must stop the test on failure, because indexes 0 and 27 are read below.
  ASSERT_EQ(data.octavesMic.size(), 8u);
  ASSERT_EQ(data.octavesMire.size(), 28u);
  EXPECT_EQ(data.octavesMic[0].category(), QStringLiteral("63 Hz"));
  EXPECT_DOUBLE_EQ(data.octavesMic[0].y, 41.0);
  EXPECT_EQ(data.octavesMire[0].category(), QStringLiteral("31,5 Hz"));
  EXPECT_DOUBLE_EQ(data.octavesMire[27].y, 40.0 + 27 + 1);

  // The same data object is passed again on purpose: the eight mic bands left by the first call
  // must be cleared, and the MIRE bands replaced, not appended to make 56.
  t.enabledChannels = ActiveChannelEnum::mire;
  KavelTestHelper::handleOctavesChartData(t, data);
  EXPECT_TRUE(data.octavesMic.empty());
  EXPECT_EQ(data.octavesMire.size(), 28u);
}

TEST(ChartEnums, IntervalsAndImages) {
  EXPECT_EQ(IntervalsEnum(IntervalsEnum::fifteen).seconds(), 900);
  EXPECT_EQ(IntervalsEnum(IntervalsEnum::one).title(), QStringLiteral("1 minute"));
  EXPECT_EQ(IntervalsEnum(IntervalsEnum::ten).title(), QStringLiteral("10 minutes"));
  EXPECT_EQ(IntervalsEnum::fifteenMultiples().size(), 3u);

  // Images are looked up by position, so inserting or reordering entries in values() shifts these
  // expectations.
  const auto images = KavelChartImagesEnum::values();
  EXPECT_EQ(images[12].imageName(), QStringLiteral("HistogramMicOne"));
  EXPECT_EQ(images[12].dosimeterNumber(), 1);
  EXPECT_EQ(images[10].dosimeterNumber(), 2);
  EXPECT_EQ(images[19].dosimeterNumber(), 0);
  EXPECT_EQ(images[5].title(), QStringLiteral("Dosimeter three"));
  EXPECT_EQ(images[19].title(), QStringLiteral("Octaves MIRE"));
}
