/*
 * Derives a test's results from its one-second records and writes them back into the test or the
 * recording it is given. Both kinds of event go through one scan, which turns levels into runs of
 * positions that are then turned into log entries. The dose and exposure metrics read a channel's
 * last record alone, so its values have to cover the whole test. handleTestSize can shorten the
 * channels and change the duration, so it has to run before the metrics, which divide by that
 * duration.
 */
#include "kavel_processing/helpers/kavel_test_helper.h"

#include <cmath>
#include <span>

#include "kavel_processing/enums/kavel_enum_support.h"
#include "kavel_processing/helpers/memory_pages.h"

namespace ke = kavel_enums;
using Dos = KavelChartDosimetersEnum;

// Fractions of a second are dropped: 59.9 s counts as 59. The formulas that take seconds divide by
// them or take their logarithm, so they need a result above zero.
double KavelTestHelper::testSeconds(const KavelTestModel& test) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(test.duration).count());
}

void KavelTestHelper::handleTestSize(KavelTestModel& test) {
  switch (test.enabledChannels) {
    case ActiveChannelEnum::mic:
      test.length = static_cast<std::int64_t>(test.micData.size());
      break;
    case ActiveChannelEnum::mire:
      test.length = static_cast<std::int64_t>(test.mireData.size());
      break;
    case ActiveChannelEnum::micAndMire: {
      const std::size_t n = std::min(test.micData.size(), test.mireData.size());
      // Both channels are cut to the shorter one so that a position means the same second in each.
      // With one record per second the count is the duration too: 3600 mic and 3598 mire records
      // become 3598 each and 3598 s. Equal sizes leave the duration as it was.
      if (test.micData.size() != test.mireData.size()) {
        test.micData.resize(n);
        test.mireData.resize(n);
        test.duration = std::chrono::seconds(static_cast<std::int64_t>(n));
      }
      test.length = static_cast<std::int64_t>(n);
      break;
    }
    // Without a channel there is nothing to count, and length keeps its earlier value.
    case ActiveChannelEnum::none:
      break;
  }
}

void KavelTestHelper::handleTestOctaveMode(KavelTestModel& test) {
  // The mode is only ever changed to entire, never back, so an earlier mode survives when no band
  // is zero.
  auto rule = [](const KavelRecordList& records, OctaveTypesEnum& mode) {
    if (records.empty()) return;
    const KavelChannelDataModel first = records.front();
    for (double b : first.octaves) {
      if (b == 0.0) {
        mode = OctaveTypesEnum::entire;
        return;
      }
    }
  };
  if (ke::hasMic(test.enabledChannels)) rule(test.micData, test.micOctaveMode);
  if (ke::hasMire(test.enabledChannels)) rule(test.mireData, test.mireOctaveMode);
}

std::vector<double> KavelTestHelper::getSingleListValueFromWeight(WeightCombinationEnum weight,
                                                                  const KavelRecordList& records) {
  return records.levels(weight);
}

namespace {

// One event as the scan finds it: the positions that open and close it and its peak.
struct EventRun {
  std::size_t startAt;
  // The closing record itself, not one past it; startAt equals endAt when an event opens at the
  // last record.
  std::size_t endAt;
  double peak;
};

// The event scan itself, over levels of any floating type (read as doubles). With `runs` null it
// only counts them.
template <typename T>
std::size_t walkEvents(std::span<const T> levels, int threshold, std::vector<EventRun>* runs) {
  if (levels.empty()) return 0;
  const auto thr = static_cast<double>(threshold);
  std::size_t count = 0;
  bool open = false;
  std::size_t startAt = 0;
  double peak = 0.0;
  bool peakNaN = false;
  auto close = [&](std::size_t endAt) {
    if (runs) runs->push_back({startAt, endAt, peakNaN ? std::nan("") : peak});
    ++count;
    open = false;
  };
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto level = static_cast<double>(levels[i]);
    if (!open) {
      // With threshold 115 the levels 114, 115, 118, 115, 116 give two events: positions 1 to 3
      // with peak 118, and 4 to 4 with peak 116, closed by the end of the list. The closing record
      // does not open the next event even though it is at the threshold.
      if (level >= thr) {  // NaN never opens
        open = true;
        startAt = i;
        peak = level;
        peakNaN = false;
      }
      continue;
    }
    // The opening record is never its own closing record.
    if (level <= thr) {
      close(i);
      continue;
    }
    // NaN fails the closing comparison as well, so the event stays open across it. The flag makes
    // the whole event's peak NaN, whatever levels follow.
    if (std::isnan(level)) {
      peakNaN = true;
    } else if (level > peak) {
      peak = level;
    }
  }
  // Closed at the last record so that an event running to the end of the test is reported.
  if (open) close(levels.size() - 1);
  return count;
}

// Counted first, then stored in memory of the exact size mapped at once: a list grown doubling by
// doubling costs a page fault every 4 KiB of fresh memory, more than the counting pass.
template <typename T>
std::vector<EventRun> scanEvents(std::span<const T> levels, int threshold) {
  std::vector<EventRun> runs;
  const std::size_t count = walkEvents(levels, threshold, nullptr);
  if (count == 0) return runs;
  runs.reserve(count);
  memory_pages::prefault(runs.data(), count * sizeof(EventRun));
  // This pass has to see the same levels and threshold as the counting pass: then the pushes fit
  // the reserved memory and the list never moves off the pages just mapped.
  walkEvents(levels, threshold, &runs);
  return runs;
}

// The events of one weighting's levels: from the levels the decoder took out of the log when it
// has them, else from the records.
std::vector<EventRun> eventRuns(const KavelRecordList& records, WeightCombinationEnum weight, int threshold) {
  // The decoded levels have to hold one float per record, since the span takes its length from the
  // records.
  if (const float* taken = records.decodedLevels(weight)) {
    return scanEvents(std::span<const float>(taken, records.size()), threshold);
  }
  // The span only points into this list, so it needs a name that outlives the scan.
  const std::vector<double> levels = records.levels(weight);
  return scanEvents(std::span<const double>(levels), threshold);
}

// Appends one entry per run and leaves earlier entries in place. The scan knows only positions;
// times come from the records here, so runs shared by several dosimeters can be stamped with each
// one's number and weighting.
void takeEvents(const KavelStandardModel& standard, KavelChartDosimetersEnum dosimeter,
                std::vector<KavelAudioPeakLogModel>& events, const KavelRecordList& records,
                const std::vector<EventRun>& runs) {
  for (const EventRun& run : runs) {
    KavelAudioPeakLogModel e;
    e.startAt = static_cast<std::int64_t>(run.startAt);
    e.endAt = static_cast<std::int64_t>(run.endAt);
    e.combinationWeight = standard.weight;
    e.dosimeter = dosimeter;
    e.time = records.duration(run.startAt);
    // Measured from the opening record to the closing one, so a run from position 1 to 3 lasts two
    // seconds, and one that opens at the last record lasts zero.
    e.duration = records.duration(run.endAt) - e.time;
    e.peak = run.peak;
    events.push_back(e);
  }
}

}  // namespace

void KavelTestHelper::processAudioLogs(const KavelStandardModel& standard, KavelChartDosimetersEnum dosimeter,
                                       std::vector<KavelAudioPeakLogModel>& events,
                                       const KavelRecordList& records, int threshold) {
  // Adds to the list without clearing it, so a caller can gather several dosimeters in one list.
  takeEvents(standard, dosimeter, events, records, eventRuns(records, standard.weight, threshold));
}

namespace {
constexpr Dos kMicDos[] = {Dos::micOne, Dos::micTwo, Dos::micThree};
constexpr Dos kMireDos[] = {Dos::mireOne, Dos::mireTwo, Dos::mireThree};

// Calls `scan(standard, dosimeter, records, threshold)` for each dosimeter of the enabled channels.
template <typename Threshold, typename Scan>
void forEachDosimeter(const KavelTestModel& test, Threshold threshold, Scan&& scan) {
  // Both blocks run when both channels are enabled. Events therefore come out grouped by
  // dosimeter, mic before mire, and in time order only within a dosimeter.
  if (ke::hasMic(test.enabledChannels)) {
    for (Dos d : kMicDos) {
      const auto& s = test.generalInfo.dosimeter(d).standard;
      scan(s, d, test.micData, threshold(s));
    }
  }
  if (ke::hasMire(test.enabledChannels)) {
    for (Dos d : kMireDos) {
      const auto& s = test.generalInfo.dosimeter(d).standard;
      scan(s, d, test.mireData, threshold(s));
    }
  }
}

template <typename Threshold>
void scanAll(KavelTestModel& test, std::vector<KavelAudioPeakLogModel>& events, Threshold threshold) {
  events.clear();
  // Dosimeters of a channel that share a weighting and a threshold share their events too: each
  // such scan runs once.
  struct Scan {
    // Compared by address, which keeps mic and mire scans apart even when weighting and threshold
    // agree.
    const KavelRecordList* records;
    WeightCombinationEnum weight;
    int threshold;
    std::vector<EventRun> runs;
  };
  std::vector<Scan> scans;
  // Two channels of three dosimeters need at most six different scans, so push_back never
  // reallocates and the returned references hold.
  scans.reserve(6);  // references stay valid
  const auto runs = [&](const KavelRecordList& records, WeightCombinationEnum weight,
                        int thr) -> const std::vector<EventRun>& {
    for (const auto& scan : scans)
      if (scan.records == &records && scan.weight == weight && scan.threshold == thr) return scan.runs;
    scans.push_back({&records, weight, thr, eventRuns(records, weight, thr)});
    return scans.back().runs;
  };
  // Counted first and stored in memory of the exact size, mapped at once: growing the list
  // doubling by doubling cost more than the scan (copies and thousands of page faults).
  std::size_t count = 0;
  // This pass does the scanning and fills the cache; the second pass only looks the runs up.
  // Shared runs count once per dosimeter: four events common to three dosimeters need room for
  // twelve entries.
  forEachDosimeter(test, threshold, [&](const KavelStandardModel& s, Dos, const auto& records, int thr) {
    count += runs(records, s.weight, thr).size();
  });
  // The list is empty at this point, and the caller still stores it, which removes the events of
  // an earlier run.
  if (count == 0) return;  // the usual case for overloads
  events.reserve(count);
  memory_pages::prefault(events.data(), count * sizeof(KavelAudioPeakLogModel));
  forEachDosimeter(test, threshold, [&](const KavelStandardModel& s, Dos d, const auto& records, int thr) {
    takeEvents(s, d, events, records, runs(records, s.weight, thr));
  });
}
}  // namespace

void KavelTestHelper::processThresholdPeaks(KavelTestModel& test) {
  std::vector<KavelAudioPeakLogModel> events;
  // Each standard brings its own threshold here, so dosimeters share a scan only when these agree
  // as well as their weightings.
  scanAll(test, events, [](const KavelStandardModel& s) { return s.peakThreshold; });
  test.generalInfo.peaks = std::move(events);
}

void KavelTestHelper::processOverloads(KavelTestModel& test) {
  std::vector<KavelAudioPeakLogModel> events;
  // One threshold serves every standard, so dosimeters of a channel with the same weighting always
  // share a scan.
  scanAll(test, events, [](const KavelStandardModel&) { return KavelConstants::kOverloadThreshold; });
  test.generalInfo.overloads = std::move(events);
}

double KavelTestHelper::calculateDoseProjected(double dose, double seconds) {
  // Scales the dose to eight hours: 50 % in 14400 s is 50 / 0.5, or 100 %.
  return dose / (seconds / KavelConstants::kCriterionSeconds);
}

double KavelTestHelper::calculateLeq(double dose, int doublingRate, int criterion, double seconds) {
  const double q = doublingRate;
  // The dose is first scaled to eight hours, then each doubling adds doublingRate decibels to the
  // criterion. A dose of 50 in 14400 s gives a ratio of 1, whose logarithm is 0, so the result is
  // the criterion itself. A dose of 0 gives minus infinity.
  return (q / kLog2) * std::log10((KavelConstants::kCriterionSeconds / seconds) * (dose / 100.0)) + criterion;
}

double KavelTestHelper::calculateTwa(double dose, int doublingRate, int criterion) {
  const double q = doublingRate;
  // The same as calculateLeq without scaling for time: a dose of 200 with rate 5 and criterion 85
  // gives about 90.
  return (q / kLog2) * std::log10(dose / 100.0) + criterion;
}

double KavelTestHelper::calculateLaeq(double seconds, double exposure) {
  // Seconds are turned into hours, so exposure has to be in squared pascal hours. An exposure of 1
  // over 28800 s gives 10 log10(1 / 3.2e-9), about 84.95 dB.
  return 10.0 * std::log10(exposure / (kP0Squared * (seconds / 3600.0)));
}

// The sound exposure level refers to one second.
double KavelTestHelper::calculateSel(double laeq, double seconds) {
  // A level of 85 held for 100 s gives 105, and one second leaves the level unchanged.
  return laeq + 10.0 * std::log10(seconds);
}

void KavelTestHelper::handleDosimeterMetrics(KavelTestModel& test) {
  const double T = testSeconds(test);
  auto channel = [T](const KavelRecordList& records, KavelDosimeterModel* d[3]) {
    if (records.empty()) return;
    const auto last = records.back();
    // The order here has to match the pointers the caller passes, since index k ties a dose and a
    // peak count to its dosimeter.
    const double doses[3] = {last.doseOne, last.doseTwo, last.doseThree};
    const std::int64_t peaks[3] = {last.peaksDosOne, last.peaksDosTwo, last.peaksDosThree};
    for (int k = 0; k < 3; ++k) {
      KavelDosimeterModel& dm = *d[k];
      dm.dose = doses[k];
      dm.doseProjected = calculateDoseProjected(dm.dose, T);
      dm.leq = calculateLeq(dm.dose, dm.standard.doublingRate, dm.standard.criterion, T);
      dm.twa = calculateTwa(dm.dose, dm.standard.doublingRate, dm.standard.criterion);
      // The TWA of the projected dose works out to the same formula as the Leq, so the value is
      // reused; leq has to be set first.
      dm.twaProjected = dm.leq;
      dm.peaks = peaks[k];
    }
  };
  auto& gi = test.generalInfo;
  if (ke::hasMic(test.enabledChannels)) {
    KavelDosimeterModel* d[3] = {&gi.dosimeterMicOne, &gi.dosimeterMicTwo, &gi.dosimeterMicThree};
    channel(test.micData, d);
  }
  if (ke::hasMire(test.enabledChannels)) {
    KavelDosimeterModel* d[3] = {&gi.dosimeterMireOne, &gi.dosimeterMireTwo, &gi.dosimeterMireThree};
    channel(test.mireData, d);
  }
}

void KavelTestHelper::handleChannelMetrics(KavelTestModel& test) {
  const double T = testSeconds(test);
  auto channel = [T](const KavelRecordList& records, KavelChannelMetricModel& m) {
    if (records.empty()) return;
    const double E = records.back().exposure;
    m.exposure = E;
    // Average exposure per hour times eight hours: 0.5 gathered in four hours projects to 1.0.
    m.exposureProjected = E / (T / 3600.0) * 8.0;
    m.laeq = calculateLaeq(T, E);
    // Built on the laeq stored just above, so the two lines cannot change places.
    m.sel = calculateSel(m.laeq, T);
  };
  if (ke::hasMic(test.enabledChannels)) channel(test.micData, test.generalInfo.micMetric);
  if (ke::hasMire(test.enabledChannels)) channel(test.mireData, test.generalInfo.mireMetric);
}

void KavelTestHelper::processAudioRecordPeak(const KavelTestModel& test, KavelAudioRecordsLogModel& record) {
  // The weighting comes from the recording settings, not from a dosimeter's standard, so this peak
  // can differ from an event's peak over the same seconds.
  const auto weight = ke::weightFrom(test.recordSettings.timeWeight, test.recordSettings.frequencyWeight);
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const std::int64_t start = duration_cast<seconds>(record.time).count();
  // Seconds serve as record positions, and the end is exclusive: a recording at 10 s lasting 5 s
  // reads positions 10 to 14. A recording that runs past the last mic record is cut there.
  const std::int64_t end = std::min<std::int64_t>(start + duration_cast<seconds>(record.duration).count(),
                                                  static_cast<std::int64_t>(test.micData.size()));
  // A negative start or an empty range leaves the recording's peak as it was.
  if (start < 0 || start >= end) return;
  // Starting from the first level rather than from zero keeps the result right when all levels are
  // negative.
  double peak = test.micData.level(static_cast<std::size_t>(start), weight);
  for (std::int64_t i = start + 1; i < end; ++i) {
    const double v = test.micData.level(static_cast<std::size_t>(i), weight);
    if (v > peak) peak = v;
  }
  record.peak = peak;
}
