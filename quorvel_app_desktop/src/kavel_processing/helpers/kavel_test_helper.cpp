#include "kavel_processing/helpers/kavel_test_helper.h"

#include <cmath>

#include "kavel_processing/helpers/memory_pages.h"
#include "kavel_processing/enums/kavel_enum_support.h"

namespace ke = kavel_enums;
using Dos = KavelChartDosimetersEnum;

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
      if (test.micData.size() != test.mireData.size()) {
        test.micData.resize(n);
        test.mireData.resize(n);
        test.duration = std::chrono::seconds(static_cast<std::int64_t>(n));
      }
      test.length = static_cast<std::int64_t>(n);
      break;
    }
    case ActiveChannelEnum::none:
      break;
  }
}

void KavelTestHelper::handleTestOctaveMode(KavelTestModel& test) {
  auto rule = [](const std::vector<KavelChannelDataModel>& records, OctaveTypesEnum& mode) {
    if (records.empty()) return;
    for (double b : records.front().octaves) {
      if (b == 0.0) {
        mode = OctaveTypesEnum::entire;
        return;
      }
    }
  };
  if (ke::hasMic(test.enabledChannels)) rule(test.micData, test.micOctaveMode);
  if (ke::hasMire(test.enabledChannels)) rule(test.mireData, test.mireOctaveMode);
}

std::vector<double> KavelTestHelper::getSingleListValueFromWeight(
    WeightCombinationEnum weight, const std::vector<KavelChannelDataModel>& records) {
  std::vector<double> out;
  out.reserve(records.size());
  for (const auto& r : records) out.push_back(r.level(weight));
  return out;
}

namespace {

// One weighting's levels of a channel side by side: the scans below walk them a dozen times, and a
// walk over whole records would read a cache line per record each time.
std::vector<double> levelColumn(WeightCombinationEnum weight, const std::vector<KavelChannelDataModel>& records) {
  std::vector<double> out(records.size());
  const auto gather = [&](double KavelChannelDataModel::*field) {
    for (std::size_t i = 0; i < records.size(); ++i) out[i] = records[i].*field;
  };
  switch (weight) {
    case WeightCombinationEnum::aFast: gather(&KavelChannelDataModel::aFast); break;
    case WeightCombinationEnum::aSlow: gather(&KavelChannelDataModel::aSlow); break;
    case WeightCombinationEnum::aImpulse: gather(&KavelChannelDataModel::aImpulse); break;
    case WeightCombinationEnum::cFast: gather(&KavelChannelDataModel::cFast); break;
    case WeightCombinationEnum::cSlow: gather(&KavelChannelDataModel::cSlow); break;
    case WeightCombinationEnum::cImpulse: gather(&KavelChannelDataModel::cImpulse); break;
    case WeightCombinationEnum::zFast: gather(&KavelChannelDataModel::zFast); break;
    case WeightCombinationEnum::zSlow: gather(&KavelChannelDataModel::zSlow); break;
    case WeightCombinationEnum::zImpulse: gather(&KavelChannelDataModel::zImpulse); break;
  }
  return out;
}

// The event scan itself; `take(startAt, endAt, peak)` takes each event, so that the events can be
// counted before they are stored.
template <typename Take>
void scanEvents(const std::vector<double>& levels, int threshold, Take&& take) {
  if (levels.empty()) return;
  const auto thr = static_cast<double>(threshold);
  bool open = false;
  std::size_t startAt = 0;
  double peak = 0.0;
  bool peakNaN = false;
  auto close = [&](std::size_t endAt) {
    take(startAt, endAt, peakNaN ? std::nan("") : peak);
    open = false;
  };
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const double level = levels[i];
    if (!open) {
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
    if (std::isnan(level)) {
      peakNaN = true;
    } else if (level > peak) {
      peak = level;
    }
  }
  // Closed at the last record so that an event running to the end of the test is reported.
  if (open) close(levels.size() - 1);
}

std::size_t countEvents(const std::vector<double>& levels, int threshold) {
  std::size_t n = 0;
  scanEvents(levels, threshold, [&n](std::size_t, std::size_t, double) { ++n; });
  return n;
}

void takeEvents(const KavelStandardModel& standard, KavelChartDosimetersEnum dosimeter,
                std::vector<KavelAudioPeakLogModel>& events, const std::vector<KavelChannelDataModel>& records,
                const std::vector<double>& levels, int threshold) {
  const WeightCombinationEnum weight = standard.weight;
  scanEvents(levels, threshold, [&](std::size_t startAt, std::size_t endAt, double peak) {
    KavelAudioPeakLogModel e;
    e.startAt = static_cast<std::int64_t>(startAt);
    e.endAt = static_cast<std::int64_t>(endAt);
    e.combinationWeight = weight;
    e.dosimeter = dosimeter;
    e.time = records[startAt].duration;
    e.duration = records[endAt].duration - records[startAt].duration;
    e.peak = peak;
    events.push_back(e);
  });
}

}  // namespace

void KavelTestHelper::processAudioLogs(const KavelStandardModel& standard, KavelChartDosimetersEnum dosimeter,
                                       std::vector<KavelAudioPeakLogModel>& events,
                                       const std::vector<KavelChannelDataModel>& records, int threshold) {
  takeEvents(standard, dosimeter, events, records, levelColumn(standard.weight, records), threshold);
}

namespace {
constexpr Dos kMicDos[] = {Dos::micOne, Dos::micTwo, Dos::micThree};
constexpr Dos kMireDos[] = {Dos::mireOne, Dos::mireTwo, Dos::mireThree};

// Calls `scan(standard, dosimeter, records, threshold)` for each dosimeter of the enabled channels.
template <typename Threshold, typename Scan>
void forEachDosimeter(const KavelTestModel& test, Threshold threshold, Scan&& scan) {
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
  // Each channel's levels of a weighting gathered once, for all its dosimeters and both passes.
  std::vector<std::pair<std::pair<const void*, int>, std::vector<double>>> columns;
  columns.reserve(18);  // two channels, nine weightings: references stay valid
  const auto column = [&](const std::vector<KavelChannelDataModel>& records,
                          WeightCombinationEnum weight) -> const std::vector<double>& {
    const std::pair<const void*, int> key{&records, static_cast<int>(weight)};
    for (const auto& [k, levels] : columns)
      if (k == key) return levels;
    columns.emplace_back(key, levelColumn(weight, records));
    return columns.back().second;
  };
  // Counted first and stored in memory of the exact size, mapped at once: growing the list
  // doubling by doubling cost more than the scan (copies and thousands of page faults).
  std::size_t count = 0;
  forEachDosimeter(test, threshold, [&](const KavelStandardModel& s, Dos, const auto& records, int thr) {
    count += countEvents(column(records, s.weight), thr);
  });
  if (count == 0) return;  // the usual case for overloads
  events.reserve(count);
  memory_pages::prefault(events.data(), count * sizeof(KavelAudioPeakLogModel));
  forEachDosimeter(test, threshold, [&](const KavelStandardModel& s, Dos d, const auto& records, int thr) {
    takeEvents(s, d, events, records, column(records, s.weight), thr);
  });
}
}  // namespace

void KavelTestHelper::processThresholdPeaks(KavelTestModel& test) {
  std::vector<KavelAudioPeakLogModel> events;
  scanAll(test, events, [](const KavelStandardModel& s) { return s.peakThreshold; });
  test.generalInfo.peaks = std::move(events);
}

void KavelTestHelper::processOverloads(KavelTestModel& test) {
  std::vector<KavelAudioPeakLogModel> events;
  scanAll(test, events, [](const KavelStandardModel&) { return KavelConstants::kOverloadThreshold; });
  test.generalInfo.overloads = std::move(events);
}

double KavelTestHelper::calculateDoseProjected(double dose, double seconds) {
  return dose / (seconds / KavelConstants::kCriterionSeconds);
}

double KavelTestHelper::calculateLeq(double dose, int doublingRate, int criterion, double seconds) {
  const double q = doublingRate;
  return (q / kLog2) * std::log10((KavelConstants::kCriterionSeconds / seconds) * (dose / 100.0)) + criterion;
}

double KavelTestHelper::calculateTwa(double dose, int doublingRate, int criterion) {
  const double q = doublingRate;
  return (q / kLog2) * std::log10(dose / 100.0) + criterion;
}

double KavelTestHelper::calculateLaeq(double seconds, double exposure) {
  return 10.0 * std::log10(exposure / (kP0Squared * (seconds / 3600.0)));
}

// The sound exposure level refers to one second.
double KavelTestHelper::calculateSel(double laeq, double seconds) { return laeq + 10.0 * std::log10(seconds); }

void KavelTestHelper::handleDosimeterMetrics(KavelTestModel& test) {
  const double T = testSeconds(test);
  auto channel = [T](const std::vector<KavelChannelDataModel>& records, KavelDosimeterModel* d[3]) {
    if (records.empty()) return;
    const auto& last = records.back();
    const double doses[3] = {last.doseOne, last.doseTwo, last.doseThree};
    const std::int64_t peaks[3] = {last.peaksDosOne, last.peaksDosTwo, last.peaksDosThree};
    for (int k = 0; k < 3; ++k) {
      KavelDosimeterModel& dm = *d[k];
      dm.dose = doses[k];
      dm.doseProjected = calculateDoseProjected(dm.dose, T);
      dm.leq = calculateLeq(dm.dose, dm.standard.doublingRate, dm.standard.criterion, T);
      dm.twa = calculateTwa(dm.dose, dm.standard.doublingRate, dm.standard.criterion);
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
  auto channel = [T](const std::vector<KavelChannelDataModel>& records, KavelChannelMetricModel& m) {
    if (records.empty()) return;
    const double E = records.back().exposure;
    m.exposure = E;
    m.exposureProjected = E / (T / 3600.0) * 8.0;
    m.laeq = calculateLaeq(T, E);
    m.sel = calculateSel(m.laeq, T);
  };
  if (ke::hasMic(test.enabledChannels)) channel(test.micData, test.generalInfo.micMetric);
  if (ke::hasMire(test.enabledChannels)) channel(test.mireData, test.generalInfo.mireMetric);
}

void KavelTestHelper::processAudioRecordPeak(const KavelTestModel& test, KavelAudioRecordsLogModel& record) {
  const auto weight = ke::weightFrom(test.recordSettings.timeWeight, test.recordSettings.frequencyWeight);
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const std::int64_t start = duration_cast<seconds>(record.time).count();
  const std::int64_t end = std::min<std::int64_t>(start + duration_cast<seconds>(record.duration).count(),
                                                  static_cast<std::int64_t>(test.micData.size()));
  if (start < 0 || start >= end) return;
  double peak = test.micData[static_cast<std::size_t>(start)].level(weight);
  for (std::int64_t i = start + 1; i < end; ++i) {
    const double v = test.micData[static_cast<std::size_t>(i)].level(weight);
    if (v > peak) peak = v;
  }
  record.peak = peak;
}
