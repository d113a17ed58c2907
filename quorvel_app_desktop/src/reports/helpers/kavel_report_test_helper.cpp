/*
 * Turns a test's records into the chart series of a report and into band levels with and without a
 * hearing protector. Time series are computed per record and then thinned to bucket maxima; octave
 * series are band sums divided by the test's length. fillReportSeries() collects these passes as
 * jobs and runs them together, so a job may write only its own members of the result.
 * hearingProtectionData() starts from the octave means, adds the A-weighting and takes off the
 * protector's attenuation.
 */
#include "reports/helpers/kavel_report_test_helper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "domain/enums/octave_types_enum.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "quorvel_async/fan_out.h"

namespace {

// Needs one value per record, in record order, because values is indexed by record position
// without a check. No records give an empty series.
ChartSeries bucketed(const std::vector<double>& values, const KavelRecordList& records) {
  ChartSeries out;
  const std::size_t n = records.size();
  const auto b = static_cast<std::size_t>(KavelReportTestHelper::bucketSize(n));
  out.reserve(n / b + 1);
  for (std::size_t d = 0; d < n; d += b) {
    // The last bucket may be shorter: 7199 records in buckets of 2 end with a bucket of one.
    const std::size_t end = std::min(d + b, n);
    // An undefined level is left out wherever it stands in the bucket; only a bucket of nothing but
    // undefined levels gives an undefined point.
    double top = std::nan("");
    for (std::size_t i = d; i < end; ++i) {
      // A comparison with NaN is false, so the first defined value needs the isnan(top) test to
      // replace the NaN start.
      if (!std::isnan(values[i]) && (std::isnan(top) || values[i] > top)) top = values[i];
    }
    out.emplace_back(records.duration(d), top);
  }
  return out;
}

std::vector<double> bandMeans(const KavelRecordList& records, std::int64_t length, int bands) {
  // A negative length is read as 0 records, since the cast to an unsigned type would otherwise
  // make it huge.
  const auto all = records.bandSums(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), bands);
  // The clamp keeps the copied range inside the band array whatever count the caller passes.
  std::vector<double> sums(all.begin(),
                           all.begin() + std::clamp(bands, 0, KavelChannelDataModel::kBandCount));
  // No records: the means are 0 rather than a division by zero.
  for (double& s : sums) s = length > 0 ? s / static_cast<double>(length) : 0.0;
  return sums;
}

// Gives ten times the base-10 logarithm, despite the name: 100 gives 20. An input of 0 gives minus
// infinity.
double log10Of(double x) { return std::log(x) / std::log(10.0) * 10.0; }

}  // namespace

std::int64_t KavelReportTestHelper::bucketSize(std::size_t records) {
  // Integer division: 3600 to 7197 records still give 1, and 7198 give 2. Without the lower
  // branch, fewer than 3599 records would give 0 and the loop in bucketed() would never advance.
  return records >= 3600 ? static_cast<std::int64_t>(records / 3599) : 1;
}

ChartSeries KavelReportTestHelper::handleReportInstantChartData(const KavelStandardModel& standard,
                                                                const KavelRecordList& records) {
  return bucketed(KavelTestHelper::getSingleListValueFromWeight(standard.weight, records), records);
}

ChartSeries KavelReportTestHelper::handleReportDosimeterChartData(KavelChartDosimetersEnum dosimeter,
                                                                  const KavelRecordList& records) {
  return bucketed(_getSingleListValueFromDose(records, dosimeter), records);
}

std::vector<double> KavelReportTestHelper::_getSingleListValueFromDose(const KavelRecordList& records,
                                                                       KavelChartDosimetersEnum dosimeter) {
  return records.doses(dosimeter.number());
}

ChartSeries KavelReportTestHelper::handleOctavesMicChartData(const KavelTestModel& test) {
  ChartSeries out;
  if (!test.enabledChannels.hasMic()) return out;
  const OctaveTypesEnum mode = test.micOctaveMode;
  const auto means = bandMeans(test.micData, test.length, mode.bandCount());
  const QStringList& labels = mode.bands();
  for (int k = 0; k < mode.bandCount(); ++k) out.emplace_back(labels[k], means[static_cast<std::size_t>(k)]);
  return out;
}

ChartSeries KavelReportTestHelper::handleOctavesMireChartData(const KavelTestModel& test) {
  ChartSeries out;
  if (!test.enabledChannels.hasMire()) return out;
  const OctaveTypesEnum mode = test.mireOctaveMode;
  const auto means = bandMeans(test.mireData, test.length, mode.bandCount());
  const QStringList& own = mode.bands();
  const QStringList& all = OctaveTypesEnum(OctaveTypesEnum::oneThird).bands();
  // Moves on only when a label belongs to the test's mode, so the means must stand in label order.
  // If the mode has the second and fifth labels with means 70 and 72, the series starts 0, 70, 0,
  // 0, 72.
  std::size_t next = 0;
  for (const QString& label : all) {
    if (own.contains(label) && next < means.size()) {
      out.emplace_back(label, means[next++]);
    } else {
      out.emplace_back(label, 0.0);
    }
  }
  return out;
}

const std::array<double, 7>& KavelReportTestHelper::aWeighting() {
  // Added to the level of the band: 80 at 125 Hz becomes 63.9, and 80 at 1 kHz stays 80.
  static const std::array<double, 7> a = {-16.1, -8.6, -3.2, 0.0, 1.2, 1.0, -1.1};
  return a;
}

double KavelReportTestHelper::npsTotalCalculate(const std::vector<double>& levels) {
  double sum = 0.0;
  // Levels add as energies, not as numbers: two levels of 80 give about 83. An empty list leaves
  // the sum at 0 and the result at minus infinity.
  for (double l : levels) sum += std::pow(10.0, l / 10.0);
  return log10Of(sum);
}

double KavelReportTestHelper::protectedLevel(double nps, double noiseReduction, double standardDeviation) {
  const double attenuation = noiseReduction - 2.0 * standardDeviation;
  // Level 90 with reduction 24 and deviation 5 gives 90 - 14 = 76; with reduction 6 and deviation
  // 7 the attenuation is -8 and the level stays 90. The isnan test lets an undefined attenuation
  // show in the result instead of passing for no protection.
  return (attenuation > 0 || std::isnan(attenuation)) ? nps - attenuation : nps;
}

double KavelReportTestHelper::npsPTotalCalculate(const std::vector<double>& nps,
                                                 const std::vector<double>& noiseReduction,
                                                 const std::vector<double>& standardDeviation) {
  double sum = 0.0;
  for (std::size_t k = 0; k < KavelHearingEquipmentModel::kBandCount; ++k) {
    // A short stored list counts its missing bands as 0 rather than reading past its end.
    const double level = k < nps.size() ? nps[k] : 0.0;
    const double reduction = k < noiseReduction.size() ? noiseReduction[k] : 0.0;
    const double deviation = k < standardDeviation.size() ? standardDeviation[k] : 0.0;
    // A band with level 0 and no attenuation still adds an energy of 1, so three empty lists give
    // 10 log10(7), about 8.45.
    sum += std::pow(10.0, 0.1 * protectedLevel(level, reduction, deviation));
  }
  return log10Of(sum);
}

void KavelReportTestHelper::hearingProtectionData(KavelReportModel& report, const KavelTestModel& test) {
  const KavelReportDosimeterOptionModel& octave = report.octave;
  KavelHearingEquipmentModel& equipment = report.hearingProtection.equipment;
  ChartSeries bands;
  // The microphone wins when both channels are shown.
  if (octave.micShown()) {
    bands = handleOctavesMicChartData(test);
  } else if (octave.mireShown()) {
    bands = handleOctavesMireChartData(test);
  } else {
    return;
  }
  static const QStringList centres = {
      QStringLiteral("125 Hz"), QStringLiteral("250 Hz"), QStringLiteral("500 Hz"), QStringLiteral("1 kHz"),
      QStringLiteral("2 kHz"),  QStringLiteral("4 kHz"),  QStringLiteral("8 kHz")};
  // The lists are refilled by appending, so without clearing a second call would add to the old
  // values. The return above comes first, which keeps them when no channel is picked.
  equipment.nps.clear();
  equipment.npsP.clear();
  std::size_t k = 0;
  for (const ChartDataModel& point : bands) {
    // k counts matched centres, not positions in the series, so it lines up with the seven-item
    // lists even when the series holds many more bands. This relies on the bands coming in
    // ascending order.
    if (!centres.contains(point.category()) || k >= KavelHearingEquipmentModel::kBandCount) continue;
    const double nps = point.y + aWeighting()[k];
    const double reduction = k < equipment.noiseReduction.size() ? equipment.noiseReduction[k] : 0.0;
    const double deviation = k < equipment.standardDeviation.size() ? equipment.standardDeviation[k] : 0.0;
    equipment.nps.push_back(nps);
    equipment.npsP.push_back(protectedLevel(nps, reduction, deviation));
    ++k;
  }
  // A channel that is off gives no bands; seven zeros then stand in, so the lists still have one
  // item per band.
  if (equipment.nps.empty()) equipment.nps.assign(KavelHearingEquipmentModel::kBandCount, 0.0);
  if (equipment.npsP.empty()) equipment.npsP.assign(KavelHearingEquipmentModel::kBandCount, 0.0);
}

void KavelReportTestHelper::fillReportSeries(const KavelTestModel& test, KavelCurrentTestDataModel& data) {
  // Every series is this test's: a channel the test did not use keeps none from an earlier run.
  data = KavelCurrentTestDataModel{};
  const auto& info = test.generalInfo;
  const bool mic = test.enabledChannels.hasMic();
  const bool mire = test.enabledChannels.hasMire();
  using D = KavelChartDosimetersEnum;
  // Each series is one read-only pass over one channel's records into a series of its own, so the
  // passes run side by side on every core; `length` is then set as the passes' order gives it.
  std::vector<std::function<void()>> jobs;
  for (const auto& [on, records, dosimeters] :
       {std::tuple{mic, &test.micData, std::array{D::micOne, D::micTwo, D::micThree}},
        std::tuple{mire, &test.mireData, std::array{D::mireOne, D::mireTwo, D::mireThree}}}) {
    if (!on) continue;
    for (D d : dosimeters) {
      const KavelRecordList* list = records;
      const KavelStandardModel& standard = info.dosimeter(d).standard;
      // list and d are copied into the jobs, which run after this loop pass has ended.
      jobs.emplace_back([&data, &standard, list, d] {
        data.histogram(d) = KavelTestHelper::handleHistogramChartDataUpdate(standard, *list);
      });
      jobs.emplace_back(
          [&data, &standard, list, d] { data.instant(d) = handleReportInstantChartData(standard, *list); });
    }
    // The three dose series of a channel from one read of its records.
    jobs.emplace_back([&data, list = records, dosimeters] {
      const auto doses = list->allDoses();
      // Item k of the doses goes to the k-th dosimeter of the channel, so the arrays above must
      // keep the order one, two, three.
      for (std::size_t k = 0; k < 3; ++k) data.dosimeter(dosimeters[k]) = bucketed(doses[k], *list);
    });
  }
  if (mic) jobs.emplace_back([&] { data.octavesMic = handleOctavesMicChartData(test); });
  if (mire) jobs.emplace_back([&] { data.octavesMire = handleOctavesMireChartData(test); });
  // Jobs have no fixed order among themselves, so anything that depends on a finished series has
  // to come after this call, as the length below does. With both channels off the list is empty.
  quorvel::fanOut(jobs.size(), [&jobs](std::size_t i) { jobs[i](); });
  // The point count of the last series written: the octaves', else the last dose series'.
  if (mire)
    data.length = static_cast<std::int64_t>(data.octavesMire.size());
  else if (mic)
    data.length = static_cast<std::int64_t>(data.octavesMic.size());
}
