/*
 * Checks the KavelTestHelper steps that turn decoded channel records into events, sizes, octave
 * modes and metrics. The tests build small models in memory, run one or more steps and compare the
 * outcome with hand-worked values; the formula tests also cover zero time, zero dose and negative
 * dose, where results become infinite or NaN. The steps share one KavelTestModel: sizing sets the
 * record count and may shorten the lists and the duration, which the metric steps then read, so a
 * test that combines them sizes first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kavel_processing/helpers/kavel_test_helper.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives one record per second, with index and duration both equal to the position from 0. The fast
// level sits 1 below the slow one, so a helper that picks the wrong time weighting yields a
// different number.
std::vector<KavelChannelDataModel> records(std::initializer_list<double> aSlow) {
  std::vector<KavelChannelDataModel> out;
  std::int64_t i = 0;
  for (double l : aSlow) {
    KavelChannelDataModel r;
    r.index = i;
    r.duration = std::chrono::seconds(i);
    r.aSlow = l;
    r.aFast = l - 1;
    out.push_back(r);
    ++i;
  }
  return out;
}

KavelStandardModel aSlowStandard(int peakThreshold = 115) {
  KavelStandardModel s;
  s.weight = WeightCombinationEnum::aSlow;
  s.peakThreshold = peakThreshold;
  return s;
}

// NaN compares unequal even to itself, and the difference of two equal infinities is NaN, so a
// plain tolerance check would fail on both. The infinite branch also tells plus from minus
// infinity.
void expectValue(double actual, double expected) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected);
  } else {
    EXPECT_NEAR(actual, expected, 1e-9);
  }
}

}  // namespace

TEST(KavelTestHelper, EventScanTable) {
  // startAt and endAt are record positions, and endAt is the record that closed the event. Since
  // record i is stamped i seconds, timeS equals startAt and durationS equals endAt - startAt.
  struct Event {
    std::int64_t startAt, endAt, timeS, durationS;
    double peak;
  };
  struct Case {
    std::vector<double> levels;
    int threshold;
    std::vector<Event> events;
  };
  // A level at or above the threshold opens an event, and a later level at or below it closes the
  // event. With 80, 120, 115 at threshold 115, record 1 opens, record 2 closes although it only
  // equals the threshold, and the event lasts 1 second with peak 120.
  const Case cases[] = {
      {{80, 116, 118, 114, 90}, 115, {{1, 3, 1, 2, 118}}},
      {{80, 120, 115}, 115, {{1, 2, 1, 1, 120}}},
      // Still open at the last record: closed there and reported.
      {{80, 120, 121}, 115, {{1, 2, 1, 1, 121}}},
      {{131.9, 132.5, 131.0}, 132, {{1, 2, 1, 1, 132.5}}},
      // Opened exactly at the threshold: the opening record does not close it.
      {{80, 115, 116, 100}, 115, {{1, 3, 1, 2, 116}}},
      // The closing record does not reopen; the next one can.
      {{120, 100, 120, 90}, 115, {{0, 1, 0, 1, 120}, {2, 3, 2, 1, 120}}},
      // NaN never opens, and inside an event it keeps it open and makes the peak NaN.
      {{kNaN, 120, kNaN, 100}, 115, {{1, 3, 1, 2, kNaN}}},
      {{}, 115, {}},
      {{120}, 115, {{0, 0, 0, 0, 120}}},
  };
  for (const auto& c : cases) {
    std::vector<KavelChannelDataModel> recs;
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      KavelChannelDataModel r;
      // Only the time stamp tells the records apart here; index keeps its default, so the expected
      // positions cannot come from that field.
      r.duration = std::chrono::seconds(i);
      r.aSlow = c.levels[i];
      recs.push_back(r);
    }
    std::vector<KavelAudioPeakLogModel> events;
    KavelTestHelper::processAudioLogs(aSlowStandard(), KavelChartDosimetersEnum::mireTwo, events, recs,
                                      c.threshold);
    // Stops the test on a wrong count, because the loop below indexes the expected events by the
    // position of the found ones.
    ASSERT_EQ(events.size(), c.events.size()) << "case with " << c.levels.size() << " levels";
    for (std::size_t k = 0; k < events.size(); ++k) {
      EXPECT_EQ(events[k].startAt, c.events[k].startAt);
      EXPECT_EQ(events[k].endAt, c.events[k].endAt);
      EXPECT_EQ(events[k].time, std::chrono::seconds(c.events[k].timeS));
      EXPECT_EQ(events[k].duration, std::chrono::seconds(c.events[k].durationS));
      expectValue(events[k].peak, c.events[k].peak);
      EXPECT_EQ(events[k].dosimeter, KavelChartDosimetersEnum::mireTwo);
      EXPECT_EQ(events[k].combinationWeight, WeightCombinationEnum::aSlow);
      EXPECT_EQ(events[k].channel, ActiveChannelEnum::mic);  // not set by the scan
    }
  }
}

TEST(KavelTestHelper, PeaksAndOverloadsPerDosimeterStandard) {
  KavelTestModel t;
  t.enabledChannels = ActiveChannelEnum::mire;
  t.mireData = records({100, 118, 125, 133, 100});
  t.generalInfo.dosimeterMireOne.standard = aSlowStandard(115);
  t.generalInfo.dosimeterMireTwo.standard = aSlowStandard(120);
  t.generalInfo.dosimeterMireThree.standard = aSlowStandard(140);
  t.micData = records({200, 200, 100});  // not enabled: never scanned
  // Both steps must replace their earlier results: if they appended, the second run would leave 4
  // peaks and 6 overloads.
  for (int run = 0; run < 2; ++run) {
    KavelTestHelper::processThresholdPeaks(t);
    KavelTestHelper::processOverloads(t);
  }
  // Threshold 115 is first reached by 118 at record 1 and threshold 120 by 125 at record 2, while
  // 140 is never reached, so the third dosimeter adds no peak.
  ASSERT_EQ(t.generalInfo.peaks.size(), 2u);
  EXPECT_EQ(t.generalInfo.peaks[0].dosimeter, KavelChartDosimetersEnum::mireOne);
  EXPECT_EQ(t.generalInfo.peaks[0].startAt, 1);
  EXPECT_EQ(t.generalInfo.peaks[1].dosimeter, KavelChartDosimetersEnum::mireTwo);
  EXPECT_EQ(t.generalInfo.peaks[1].startAt, 2);
  ASSERT_EQ(t.generalInfo.overloads.size(), 3u);  // one per dosimeter, all at 132 dB
  for (const auto& o : t.generalInfo.overloads) {
    EXPECT_EQ(o.startAt, 3);
    EXPECT_DOUBLE_EQ(o.peak, 133);
  }
}

TEST(KavelTestHelper, SizeRule) {
  KavelTestModel t;
  t.enabledChannels = ActiveChannelEnum::micAndMire;
  t.duration = std::chrono::seconds(100);
  t.micData = records({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  t.mireData = records({1, 2, 3, 4, 5, 6, 7, 8});
  // Both lists are cut to the shorter one, 8 records. The duration becomes that count, not the
  // stamp of the last kept record, which is 7 seconds.
  KavelTestHelper::handleTestSize(t);
  EXPECT_EQ(t.micData.size(), 8u);
  EXPECT_EQ(t.length, 8);
  EXPECT_EQ(t.duration, std::chrono::seconds(8));

  // Lists of equal size leave the duration alone, even though 100 seconds does not match the 2
  // records.
  t.micData = records({1, 2});
  t.mireData = records({1, 2});
  t.duration = std::chrono::seconds(100);
  KavelTestHelper::handleTestSize(t);
  EXPECT_EQ(t.duration, std::chrono::seconds(100));
  EXPECT_EQ(t.length, 2);

  // With one channel enabled, its own count gives the length, and the other list keeps the 2
  // records left from the step above.
  t.enabledChannels = ActiveChannelEnum::mic;
  t.micData = records({1, 2, 3});
  KavelTestHelper::handleTestSize(t);
  EXPECT_EQ(t.length, 3);
  EXPECT_EQ(t.mireData.size(), 2u);
}

TEST(KavelTestHelper, OctaveModeFromTheFirstRecord) {
  KavelTestModel t;
  t.enabledChannels = ActiveChannelEnum::micAndMire;
  t.micData = records({1, 2});
  // Records read from a list are const, so changes go through edit().
  t.micData.edit()[0].octaves.fill(40.0);
  // A zero in this band of the first record gives the entire mode; the second record, with no
  // zero, has no say. The NaN in the mire record is not taken for a zero, so that channel stays
  // oneThird.
  t.micData.edit()[0].octaves[9] = 0.0;
  t.micData.edit()[1].octaves.fill(40.0);
  t.mireData = records({1});
  t.mireData.edit()[0].octaves.fill(40.0);
  t.mireData.edit()[0].octaves[3] = kNaN;
  KavelTestHelper::handleTestOctaveMode(t);
  EXPECT_EQ(t.micOctaveMode, OctaveTypesEnum::entire);
  EXPECT_EQ(t.mireOctaveMode, OctaveTypesEnum::oneThird);
}

TEST(KavelTestHelper, DosimeterFormulaTable) {
  struct Case {
    double T, D;
    int q, Lc;
    double projected, leq, twa;
  };
  // The projected dose is D * 28800 / T, so 50 over 14400 s projects to 100. Leq is Lc + q / kLog2
  // * log10(projected / 100), and TWA uses the same form with the unprojected D. Hence T = 0 gives
  // infinity or, with D = 0, NaN; a zero dose gives minus infinity and a negative one NaN.
  const Case cases[] = {
      {28800, 100, 5, 85, 100, 85, 85},
      {14400, 50, 3, 85, 100, 85, 85 + 3 / KavelTestHelper::kLog2 * std::log10(0.5)},
      {0, 50, 5, 85, kInf, kInf, 85 + 5 / KavelTestHelper::kLog2 * std::log10(0.5)},
      {0, 0, 5, 85, kNaN, kNaN, -kInf},
      {3600, 0, 5, 85, 0, -kInf, -kInf},
      {3600, -1, 5, 85, -8, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    KavelTestModel t;
    t.enabledChannels = ActiveChannelEnum::mic;
    // The extra 999 microseconds must be dropped: in the rows with T = 0 they would otherwise make
    // the divisor nonzero and the projection finite.
    t.duration =
        std::chrono::microseconds(static_cast<std::int64_t>(c.T * 1e6) + 999);  // truncated to seconds
    t.micData = records({80});
    t.micData.edit()[0].doseTwo = c.D;
    t.micData.edit()[0].peaksDosTwo = 7;
    t.generalInfo.dosimeterMicTwo.standard.doublingRate = c.q;
    t.generalInfo.dosimeterMicTwo.standard.criterion = c.Lc;
    KavelTestHelper::handleDosimeterMetrics(t);
    const auto& d = t.generalInfo.dosimeterMicTwo;
    SCOPED_TRACE(testing::Message() << "T=" << c.T << " D=" << c.D);
    expectValue(d.dose, c.D);
    expectValue(d.doseProjected, c.projected);
    expectValue(d.leq, c.leq);
    expectValue(d.twa, c.twa);
    // The projected TWA is expected to equal Leq in each row.
    expectValue(d.twaProjected, c.leq);
    EXPECT_EQ(d.peaks, 7);
  }
}

TEST(KavelTestHelper, ChannelFormulaTable) {
  struct Case {
    double T, E, projected, laeq, sel;
  };
  // Exposure is projected like a dose: -0.1 over 3600 s becomes -0.8. At T = 0 with a positive
  // exposure LAeq is infinite and 10 lg T is minus infinity, so their sum, the SEL, is NaN.
  const Case cases[] = {
      // SEL refers to one second: LAeq + 10 lg T.
      {28800, 0.32, 0.32, 80.0, 80.0 + 10 * std::log10(28800.0)},
      {0, 0.32, kInf, kInf, kNaN},
      {0, 0, kNaN, kNaN, kNaN},
      {3600, 0, 0, -kInf, -kInf},
      {3600, -0.1, -0.8, kNaN, kNaN},
  };
  for (const auto& c : cases) {
    KavelTestModel t;
    t.enabledChannels = ActiveChannelEnum::mire;
    t.duration = std::chrono::seconds(static_cast<std::int64_t>(c.T));
    t.mireData = records({80, 81});
    // The exposure is set on the last record alone, so a helper that read the first one would miss
    // it.
    t.mireData.edit().back().exposure = c.E;
    KavelTestHelper::handleChannelMetrics(t);
    const auto& m = t.generalInfo.mireMetric;
    SCOPED_TRACE(testing::Message() << "T=" << c.T << " E=" << c.E);
    expectValue(m.exposure, c.E);
    expectValue(m.exposureProjected, c.projected);
    expectValue(m.laeq, c.laeq);
    expectValue(m.sel, c.sel);
    EXPECT_EQ(t.generalInfo.micMetric, KavelChannelMetricModel{});
  }
  EXPECT_NEAR(KavelTestHelper::calculateSel(80.0, 28800), 124.59, 0.01);
}

TEST(KavelTestHelper, EnabledChannelWithoutRecordsKeepsDefaultMetrics) {
  KavelTestModel t;
  t.enabledChannels = ActiveChannelEnum::micAndMire;
  t.duration = std::chrono::seconds(10);
  t.micData = records({80});
  t.micData.edit()[0].exposure = 0.01;
  // The mire list has no records, so the mic list is cut to 0 as well and its exposure of 0.01 is
  // gone. The steps after it must cope with having no first or last record.
  KavelTestHelper::handleTestSize(t);  // empties both lists
  EXPECT_NO_THROW(KavelTestHelper::handleTestOctaveMode(t));
  KavelTestHelper::handleDosimeterMetrics(t);
  KavelTestHelper::handleChannelMetrics(t);
  EXPECT_EQ(t.generalInfo.micMetric, KavelChannelMetricModel{});
  EXPECT_EQ(t.generalInfo.dosimeterMireOne, KavelDosimeterModel{});
}

TEST(KavelTestHelper, RecordingPeakUsesTheRecordingWeightingOverMicRecords) {
  KavelTestModel t;
  t.recordSettings.timeWeight = TimeWeightEnum::slow;
  // A recording covers the records from its start up to, but not including, start plus duration.
  // From 1 for 2 seconds that is 95 and 90, so the 99 at record 3 does not count.
  t.micData = records({80, 95, 90, 99, 70});
  KavelAudioRecordsLogModel r;
  r.time = std::chrono::seconds(1);
  r.duration = std::chrono::seconds(2);
  KavelTestHelper::processAudioRecordPeak(t, r);
  EXPECT_DOUBLE_EQ(r.peak, 95);

  r.duration = std::chrono::seconds(100);  // runs past the last record
  KavelTestHelper::processAudioRecordPeak(t, r);
  EXPECT_DOUBLE_EQ(r.peak, 99);

  // A recording that starts after the 5 records has nothing to scan, and its peak is 0.
  KavelAudioRecordsLogModel late;
  late.time = std::chrono::seconds(9);
  late.duration = std::chrono::seconds(2);
  KavelTestHelper::processAudioRecordPeak(t, late);
  EXPECT_DOUBLE_EQ(late.peak, 0.0);
}
