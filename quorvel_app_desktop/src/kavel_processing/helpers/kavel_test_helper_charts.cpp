/*
 * Turns a test's records into chart series: levels over time, a histogram of levels and the mean
 * level of each octave band. The level charts return their points, while the octave chart writes
 * into the current test data. Its means are taken over test.length, not the size of the record
 * list, so handleTestSize has to set that length first.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "kavel_processing/helpers/kavel_test_helper.h"

ChartSeries KavelTestHelper::handleInstantChartDataUpdate(const KavelStandardModel& standard,
                                                          const KavelRecordList& records) {
  return handleInstantChartDataUpdate(standard, records, 0, records.size());
}

ChartSeries KavelTestHelper::handleInstantChartDataUpdate(const KavelStandardModel& standard,
                                                          const KavelRecordList& records, std::size_t from,
                                                          std::size_t to) {
  ChartSeries points;
  // An end past the last record is cut back, so the last page may be short; a start past it gives
  // an empty series.
  to = std::min(to, records.size());
  if (from >= to) return points;
  points.reserve(to - from);
  for (std::size_t i = from; i < to; ++i)
    points.emplace_back(records.duration(i), records.level(i, standard.weight));
  return points;
}

ChartSeries KavelTestHelper::handleHistogramChartDataUpdate(const KavelStandardModel& standard,
                                                            const KavelRecordList& records) {
  constexpr int kBins = 28;  // upper edges 5, 10, ..., 140 dB
  std::array<std::int64_t, kBins> counts{};
  for (const double level : records.levels(standard.weight)) {
    // Levels at or below 0 dB, above 140 dB and not-a-number fall outside every bin.
    if (!(level > 0.0) || level > 140.0) continue;
    // Upper edges belong to their bin: 85.0 gives 17 - 1 = 16, labelled 80 @ 85 dB, while 85.1
    // gives 17, labelled 85 @ 90 dB. The max catches a level so tiny that the division rounds to
    // zero.
    const int bin = std::max(0, static_cast<int>(std::ceil(level / 5.0)) - 1);
    ++counts[static_cast<std::size_t>(bin)];
  }
  ChartSeries points;
  for (int i = 0; i < kBins; ++i) {
    // Empty bins are left out, so neighbouring points need not be neighbouring ranges.
    if (counts[static_cast<std::size_t>(i)] == 0) continue;
    const int edge = (i + 1) * 5;
    points.emplace_back(
        QString::number(edge - 5) + QStringLiteral(" @ ") + QString::number(edge) + QStringLiteral(" dB"),
        static_cast<double>(counts[static_cast<std::size_t>(i)]));
  }
  return points;
}

namespace {

ChartSeries bandMeans(const KavelRecordList& records, std::size_t count, OctaveTypesEnum mode) {
  const int bands = mode.bandCount();
  const auto sums = records.bandSums(count, bands);
  ChartSeries points;
  const QStringList& labels = mode.bands();
  for (int j = 0; j < bands; ++j) {
    // The caller rules out a count of zero, which would make this division meaningless.
    const double mean = sums[static_cast<std::size_t>(j)] / static_cast<double>(count);
    points.emplace_back(j < labels.size() ? labels[j] : QString(), mean);
  }
  return points;
}

}  // namespace

void KavelTestHelper::handleOctavesChartData(const KavelTestModel& test, KavelCurrentTestDataModel& data) {
  // A negative length is raised to zero before the cast, which would otherwise turn it into a huge
  // count.
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, test.length));
  // Cleared before the early return, so an empty test or a disabled channel shows no means from an
  // earlier test.
  data.octavesMic.clear();
  data.octavesMire.clear();
  if (count == 0) return;  // no mean of nothing
  if (test.enabledChannels.hasMic()) data.octavesMic = bandMeans(test.micData, count, test.micOctaveMode);
  if (test.enabledChannels.hasMire()) data.octavesMire = bandMeans(test.mireData, count, test.mireOctaveMode);
}
