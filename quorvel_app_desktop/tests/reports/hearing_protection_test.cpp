/*
 * Checks the hearing protector evaluation and the chart series of a report against values worked
 * out by hand. Tests build a recording with flatTest, overwrite the few records that matter, and
 * pass it to KavelReportTestHelper. The first group covers the levels per band with and without a
 * protector, and their totals. The second covers how long recordings are cut into buckets, how
 * octave bands are averaged, and how fillReportSeries assembles the series of six dosimeters on
 * two channels.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kavel_processing/helpers/kavel_test_helper.h"
#include "reports/constants/kavel_hearing_protection_constants.h"
#include "reports/helpers/kavel_report_test_helper.h"

namespace {

// A test whose every band of every record is `level`; `channels` recorded.
KavelTestModel flatTest(ActiveChannelEnum channels, OctaveTypesEnum mode, double level, int records = 10) {
  KavelTestModel t;
  t.enabledChannels = channels;
  t.micOctaveMode = mode;
  t.mireOctaveMode = mode;
  t.length = records;
  KavelChannelDataModel r;
  r.octaves.fill(level);
  t.micData.assign(static_cast<std::size_t>(records), r);
  t.mireData.assign(static_cast<std::size_t>(records), r);
  return t;
}

// Takes a clone of the catalogue row, because the evaluation writes its results into the
// equipment. A channel counts as chosen when its octave switch is on and a dosimeter is picked, so
// both flags are set together.
KavelReportModel reportWith(int catalogueRow, bool micOctave, bool mireOctave) {
  KavelReportModel r;
  r.hearingProtection.equipment =
      KavelConstants::kHearingProtection()[static_cast<std::size_t>(catalogueRow)].clone();
  r.octave.isMicEnable = micOctave;
  r.octave.isMicOneActive = micOctave;
  r.octave.isMireEnable = mireOctave;
  r.octave.isMireOneActive = mireOctave;
  return r;
}

void expectBands(const std::vector<double>& actual, const std::vector<double>& expected) {
  // Guards the indexing below; on a mismatch it leaves only this helper, not the calling test.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_NEAR(actual[k], expected[k], 1e-9) << "band " << k;
}

}  // namespace

// Hand-computed: 80 dB in every band, row "3M 1426" (reduction 8 14 22 32 33 29 27, deviation 2 2 4 4 2 4 4).
TEST(HearingProtection, EvaluationAgainstHandValues) {
  struct Case {
    const char* what;
    OctaveTypesEnum mode;
    ActiveChannelEnum channels;
    bool mic, mire;
  };
  const Case cases[] = {
      {"mic octaves", OctaveTypesEnum::entire, ActiveChannelEnum::mic, true, false},
      {"mic thirds", OctaveTypesEnum::oneThird, ActiveChannelEnum::micAndMire, true, false},
      {"mire thirds", OctaveTypesEnum::oneThird, ActiveChannelEnum::mire, false, true},
      {"mire octaves", OctaveTypesEnum::entire, ActiveChannelEnum::micAndMire, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KavelReportModel r = reportWith(2, c.mic, c.mire);
    KavelReportTestHelper::hearingProtectionData(r, flatTest(c.channels, c.mode, 80.0));
    const auto& e = r.hearingProtection.equipment;
    expectBands(e.nps, {63.9, 71.4, 76.8, 80.0, 81.2, 81.0, 78.9});
    expectBands(e.npsP, {59.9, 61.4, 62.8, 56.0, 52.2, 60.0, 59.9});
    EXPECT_NEAR(KavelReportTestHelper::npsTotalCalculate(e.nps), 86.99, 0.005);
    EXPECT_NEAR(KavelReportTestHelper::npsPTotalCalculate(e.nps, e.noiseReduction, e.standardDeviation),
                68.33, 0.005);
  }
}

TEST(HearingProtection, EdgeRows) {
  // None row: nothing attenuates, both totals equal.
  KavelReportModel none = reportWith(0, true, false);
  KavelReportTestHelper::hearingProtectionData(none,
                                               flatTest(ActiveChannelEnum::mic, OctaveTypesEnum::entire, 80));
  const auto& n = none.hearingProtection.equipment;
  EXPECT_EQ(n.nps, n.npsP);
  EXPECT_DOUBLE_EQ(KavelReportTestHelper::npsTotalCalculate(n.nps),
                   KavelReportTestHelper::npsPTotalCalculate(n.nps, n.noiseReduction, n.standardDeviation));

  // Row 7 at 125 Hz: 6 - 2 x 7 = -8, the unprotected level stays.
  KavelReportModel cg = reportWith(7, true, false);
  KavelReportTestHelper::hearingProtectionData(cg,
                                               flatTest(ActiveChannelEnum::mic, OctaveTypesEnum::entire, 80));
  EXPECT_DOUBLE_EQ(cg.hearingProtection.equipment.npsP[0], cg.hearingProtection.equipment.nps[0]);
  EXPECT_NEAR(cg.hearingProtection.equipment.npsP[1], 71.4 - 1.0, 1e-9);  // 11 - 2 x 5 = 1

  // The chosen channel was not recorded: seven zeros; with nothing attenuating both totals are 10 log10 7.
  KavelReportModel missing = reportWith(0, false, true);
  KavelReportTestHelper::hearingProtectionData(missing,
                                               flatTest(ActiveChannelEnum::mic, OctaveTypesEnum::entire, 80));
  const auto& m = missing.hearingProtection.equipment;
  // The zeros carry no A-weighting, or the first band would be -16.1. A band at 0 dB still adds an
  // energy of 1 to the total, so seven of them give 10 log10 7 = 8.45.
  expectBands(m.nps, std::vector<double>(7, 0.0));
  expectBands(m.npsP, std::vector<double>(7, 0.0));
  EXPECT_NEAR(KavelReportTestHelper::npsTotalCalculate(m.nps), 8.45, 0.005);
  EXPECT_NEAR(KavelReportTestHelper::npsPTotalCalculate(m.nps, m.noiseReduction, m.standardDeviation), 8.45,
              0.005);

  // No channel picked in the octave section: the lists keep what they held.
  KavelReportModel keep = reportWith(2, false, false);
  keep.octave.isMicEnable = true;  // switched on, but no dosimeter picked
  keep.hearingProtection.equipment.nps = {1, 2, 3, 4, 5, 6, 7};
  KavelReportTestHelper::hearingProtectionData(keep,
                                               flatTest(ActiveChannelEnum::mic, OctaveTypesEnum::entire, 80));
  expectBands(keep.hearingProtection.equipment.nps, {1, 2, 3, 4, 5, 6, 7});
}

// The rows fit a whole division by 3599 with a least bucket of 1: 7197 records give 1, 7198 give
// 2. A last bucket that is not full still makes a point, so 10801 records in threes give 3600
// points and one more. No records give no points, yet the bucket is still 1.
TEST(ReportSeries, BucketSizes) {
  struct Case {
    std::size_t records;
    std::int64_t bucket;
    std::size_t points;
  };
  const Case cases[] = {{0, 1, 0},       {3599, 1, 3599},  {7197, 1, 7197},
                        {7198, 2, 3599}, {10800, 3, 3600}, {10801, 3, 3601}};
  for (const Case& c : cases) {
    std::vector<KavelChannelDataModel> records(c.records);
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i].index = static_cast<std::int64_t>(i);
      records[i].duration = std::chrono::seconds(static_cast<long>(i));
    }
    EXPECT_EQ(KavelReportTestHelper::bucketSize(c.records), c.bucket) << c.records;
    EXPECT_EQ(KavelReportTestHelper::handleReportDosimeterChartData(KavelChartDosimetersEnum::micOne, records)
                  .size(),
              c.points)
        << c.records;
  }
}

TEST(ReportSeries, BucketTakesLargestAtFirstRecordTime) {
  std::vector<KavelChannelDataModel> records(7198);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].duration = std::chrono::seconds(static_cast<long>(i));
    records[i].aSlow = 70;
    records[i].doseTwo = static_cast<double>(i);
  }
  // With 7198 records a bucket holds two, so records 4 and 5 form point 2. The larger level is in
  // the second record, while the point must carry the time of the first: 95 dB at 4 s.
  records[4].aSlow = 80;
  records[5].aSlow = 95;
  KavelStandardModel standard;
  standard.weight = WeightCombinationEnum::aSlow;
  const auto levels = KavelReportTestHelper::handleReportInstantChartData(standard, records);
  ASSERT_EQ(levels.size(), 3599u);
  EXPECT_EQ(levels[2].time(), std::chrono::seconds(4));
  EXPECT_EQ(levels[2].y, 95.0);
  const auto doses =
      KavelReportTestHelper::handleReportDosimeterChartData(KavelChartDosimetersEnum::mireTwo, records);
  // Point 1 covers records 2 and 3, whose second dose equals their index, so the larger is 3.
  EXPECT_EQ(doses[1].y, 3.0);
}

// Buckets of two records (7198 records): an undefined level is left out wherever it stands.
TEST(ReportSeries, UndefinedLevelsAreLeftOutOfTheirBucket) {
  const double nan = std::nan("");
  struct Case {
    double first, second;
    double point;  // NaN: the point is undefined
  };
  // Comparisons with NaN are false, so a plain running maximum would depend on which record holds
  // it. Both orders are therefore tried, and only a bucket with no defined value may give NaN.
  const Case cases[] = {{nan, 90, 90}, {90, nan, 90}, {nan, nan, nan}, {80, 95, 95}};
  for (const Case& c : cases) {
    std::vector<KavelChannelDataModel> records(7198);
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i].duration = std::chrono::seconds(static_cast<long>(i));
      records[i].aSlow = 70;
      records[i].doseOne = 1;
    }
    // Records 6 and 7 form point 3. Level and dose get the same values, so one expectation serves
    // both series.
    records[6].aSlow = records[6].doseOne = c.first;
    records[7].aSlow = records[7].doseOne = c.second;
    KavelStandardModel standard;
    standard.weight = WeightCombinationEnum::aSlow;
    const auto levels = KavelReportTestHelper::handleReportInstantChartData(standard, records);
    const auto doses =
        KavelReportTestHelper::handleReportDosimeterChartData(KavelChartDosimetersEnum::micOne, records);
    for (const auto* series : {&levels, &doses}) {
      ASSERT_EQ(series->size(), 3599u);
      const double y = (*series)[3].y;
      // NaN never equals itself, so it needs a check of its own.
      if (std::isnan(c.point)) {
        EXPECT_TRUE(std::isnan(y)) << c.first << " " << c.second;
      } else {
        EXPECT_EQ(y, c.point) << c.first << " " << c.second;
      }
      // The time comes from the first record even when its value was left out.
      EXPECT_EQ((*series)[3].time(), std::chrono::seconds(6));
    }
  }
}

TEST(ReportSeries, OctaveSeriesByMode) {
  KavelTestModel t = flatTest(ActiveChannelEnum::micAndMire, OctaveTypesEnum::entire, 60.0, 4);
  for (std::size_t r = 0; r < 4; ++r)
    t.micData.edit()[r].octaves[1] = static_cast<double>(r);  // 125 Hz: 0 1 2 3
  const auto mic = KavelReportTestHelper::handleOctavesMicChartData(t);
  ASSERT_EQ(mic.size(), 8u);
  EXPECT_EQ(mic.front().category(), QStringLiteral("63 Hz"));
  EXPECT_EQ(mic.back().category(), QStringLiteral("8 kHz"));
  // The plain mean of 0, 1, 2 and 3. An energy mean would be about 1.64.
  EXPECT_DOUBLE_EQ(mic[1].y, 1.5);
  const auto mire = KavelReportTestHelper::handleOctavesMireChartData(t);
  // The MIRE series has 28 third-octave places even for octave data. The eight octave bands sit at
  // their own places, 63 Hz being the fourth, and the other 20 stay 0.
  ASSERT_EQ(mire.size(), 28u);
  int zeros = 0;
  for (const auto& p : mire) zeros += p.y == 0.0 ? 1 : 0;
  EXPECT_EQ(zeros, 20);
  EXPECT_EQ(mire[3].category(), QStringLiteral("63 Hz"));
  EXPECT_EQ(mire[3].y, 60.0);
  // The records are still there; switching the channel off is enough to empty the series.
  t.enabledChannels = ActiveChannelEnum::mic;
  EXPECT_TRUE(KavelReportTestHelper::handleOctavesMireChartData(t).empty());
}

// The series are made side by side: each must still be its own dosimeter's, from its own channel.
TEST(ReportSeries, EverySeriesIsItsDosimetersOwnOnBothChannels) {
  KavelTestModel t = flatTest(ActiveChannelEnum::micAndMire, OctaveTypesEnum::oneThird, 70.0, 7200);
  using D = KavelChartDosimetersEnum;
  // Six different weightings, in the order of the enum: the first three dosimeters are on the mic
  // channel, the last three on the mire channel.
  const WeightCombinationEnum weights[] = {WeightCombinationEnum::aSlow,    WeightCombinationEnum::cFast,
                                           WeightCombinationEnum::zImpulse, WeightCombinationEnum::aFast,
                                           WeightCombinationEnum::zFast,    WeightCombinationEnum::cSlow};
  for (int i = 0; i < 6; ++i) t.generalInfo.dosimeter(static_cast<D::Value>(i)).standard.weight = weights[i];
  // Every level, dose and channel differs, so a series of another dosimeter or channel is seen.
  for (KavelRecordList* list : {&t.micData, &t.mireData}) {
    // Half a unit sets the channels apart: the first record has aSlow 40 on mic and 40.5 on mire.
    const double channel = list == &t.micData ? 0.0 : 0.5;
    std::size_t k = 0;
    for (auto& r : list->edit()) {
      // The step repeats after 97 records, so neighbouring points differ. k has already moved on
      // when the duration is set, so times start at 1 s.
      const double x = static_cast<double>(k++ % 97) + channel;
      r.duration = std::chrono::seconds(static_cast<long>(k));
      r.aSlow = 40 + x, r.cFast = 50 + x, r.zImpulse = 60 + x, r.aFast = 70 + x, r.zFast = 80 + x;
      r.cSlow = 90 + x, r.doseOne = x, r.doseTwo = 2 * x, r.doseThree = 3 * x;
    }
  }
  KavelCurrentTestDataModel data;
  KavelReportTestHelper::fillReportSeries(t, data);
  for (int i = 0; i < 6; ++i) {
    const D d = static_cast<D::Value>(i);
    const KavelRecordList& records = i < 3 ? t.micData : t.mireData;
    const auto& standard = t.generalInfo.dosimeter(d).standard;
    SCOPED_TRACE(i);
    // The expected series are made one at a time by the single-series functions, so a mix-up in
    // fillReportSeries shows as a difference.
    EXPECT_EQ(data.instant(d), KavelReportTestHelper::handleReportInstantChartData(standard, records));
    EXPECT_EQ(data.dosimeter(d), KavelReportTestHelper::handleReportDosimeterChartData(d, records));
    EXPECT_EQ(data.histogram(d), KavelTestHelper::handleHistogramChartDataUpdate(standard, records));
    EXPECT_EQ(data.dosimeter(d).size(), 3600u);  // 7200 records: buckets of 2
  }
  EXPECT_EQ(data.octavesMic, KavelReportTestHelper::handleOctavesMicChartData(t));
  // The number of third-octave bands, not of records.
  EXPECT_EQ(data.length, 28);
}

TEST(ReportSeries, OnlyRecordedChannelsAreWrittenAndNothingOfAnEarlierRunStays) {
  KavelTestModel t = flatTest(ActiveChannelEnum::mire, OctaveTypesEnum::oneThird, 70.0, 5);
  t.generalInfo.dosimeterMireTwo.standard.weight = WeightCombinationEnum::zFast;
  for (auto& r : t.mireData.edit()) {
    r.zFast = 99;
    r.aFast = 80;
  }
  KavelCurrentTestDataModel data;
  // Stands for what an earlier run left behind.
  data.instantMicOne = {ChartDataModel(std::chrono::seconds(0), 1.0)};
  KavelReportTestHelper::fillReportSeries(t, data);
  // A series of an earlier run on a channel this test lacks must not reach this report.
  EXPECT_TRUE(data.instantMicOne.empty());
  EXPECT_EQ(data.instantMireTwo.size(), 5u);
  // Every other level differs from 99, so this shows that the weighting set for this dosimeter was
  // used. Five records fall below the bucket limit, so each is a point of its own.
  EXPECT_EQ(data.instantMireTwo[0].y, 99.0);
  EXPECT_EQ(data.octavesMire.size(), 28u);
  EXPECT_EQ(data.length, 28);
  // flatTest filled the mic records too, but the channel is not enabled, so nothing of them may
  // appear.
  EXPECT_TRUE(data.octavesMic.empty());
  EXPECT_FALSE(data.histogramMireThree.empty());
}
