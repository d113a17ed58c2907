#pragma once

#include <vector>

#include "kavel_processing/constants/kavel_constants.h"
#include "kavel_processing/models/kavel_current_test_data_model.h"
#include "kavel_processing/models/kavel_test_model.h"

// The results of a Kavel test, derived from its one-second records. Every operation overwrites
// its results in the test it is given.
class KavelTestHelper {
 public:
  static void handleTestSize(KavelTestModel& test);
  // entire when a band of the channel's first record is exactly 0.0; a channel without records
  // keeps its mode.
  static void handleTestOctaveMode(KavelTestModel& test);
  static void processThresholdPeaks(KavelTestModel& test);
  static void processOverloads(KavelTestModel& test);
  // An enabled channel without records keeps its default metrics.
  static void handleDosimeterMetrics(KavelTestModel& test);
  static void handleChannelMetrics(KavelTestModel& test);
  // The peak of a recording: the largest level of the recording weighting over its mic records.
  static void processAudioRecordPeak(const KavelTestModel& test, KavelAudioRecordsLogModel& record);

  // Chart series: one point per record (elapsed time, level of the standard's weighting); the
  // 5-dB level histogram; the mean band levels of each enabled channel.
  static ChartSeries handleInstantChartDataUpdate(const KavelStandardModel& standard,
                                                  const KavelRecordList& records);
  // The same for the records at the positions [from, to) alone (a page).
  static ChartSeries handleInstantChartDataUpdate(const KavelStandardModel& standard,
                                                  const KavelRecordList& records, std::size_t from,
                                                  std::size_t to);
  static ChartSeries handleHistogramChartDataUpdate(const KavelStandardModel& standard,
                                                    const KavelRecordList& records);
  static void handleOctavesChartData(const KavelTestModel& test, KavelCurrentTestDataModel& data);

  static std::vector<double> getSingleListValueFromWeight(WeightCombinationEnum weight,
                                                          const KavelRecordList& records);

  // The event scan. An event opens at a level at or above `threshold` and closes at the first later
  // record at or below it; one still open after the last record is closed there.
  static void processAudioLogs(const KavelStandardModel& standard, KavelChartDosimetersEnum dosimeter,
                               std::vector<KavelAudioPeakLogModel>& events, const KavelRecordList& records,
                               int threshold = KavelConstants::kOverloadThreshold);

  // Formulas, with T the test duration in whole seconds.
  static constexpr double kLog2 = 0.30102999566398114;  // ln 2 / ln 10
  static constexpr double kP0Squared = 2e-5 * 2e-5;
  static double calculateDoseProjected(double dose, double seconds);
  static double calculateLeq(double dose, int doublingRate, int criterion, double seconds);
  static double calculateTwa(double dose, int doublingRate, int criterion);
  static double calculateLaeq(double seconds, double exposure);
  static double calculateSel(double laeq, double seconds);
  static double testSeconds(const KavelTestModel& test);
};
