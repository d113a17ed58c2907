#pragma once

#include <vector>

#include "kavel_processing/enums/kavel_chart_dosimeters_enum.h"
#include "kavel_processing/models/kavel_current_test_data_model.h"
#include "kavel_processing/models/kavel_standard_model.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "reports/models/kavel_hearing_equipment_model.h"
#include "reports/models/kavel_report_model.h"

// The series and the hearing-protection values of a report, computed from its test.
class KavelReportTestHelper {
 public:
  // A test of n records is cut into buckets of b = n / 3599 records (1 below 3600 records); each bucket
  // gives one point at its first record's elapsed time with the bucket's largest value.
  static std::int64_t bucketSize(std::size_t records);
  static ChartSeries handleReportInstantChartData(const KavelStandardModel& standard,
                                                  const KavelRecordList& records);
  static ChartSeries handleReportDosimeterChartData(KavelChartDosimetersEnum dosimeter,
                                                    const KavelRecordList& records);
  static std::vector<double> _getSingleListValueFromDose(const KavelRecordList& records,
                                                         KavelChartDosimetersEnum dosimeter);

  // Mean band levels over the first `length` records; empty when the channel is off. The MIRE series
  // always runs over the 28 third-octave labels, a band its mode lacks at 0.
  static ChartSeries handleOctavesMicChartData(const KavelTestModel& test);
  static ChartSeries handleOctavesMireChartData(const KavelTestModel& test);

  // The A-weighting corrections of the seven bands 125 Hz to 8 kHz.
  static const std::array<double, 7>& aWeighting();
  // 10 log10 of the summed energies of the levels.
  static double npsTotalCalculate(const std::vector<double>& levels);
  // The same over the seven protected levels (reads exactly seven items of each list).
  static double npsPTotalCalculate(const std::vector<double>& nps, const std::vector<double>& noiseReduction,
                                   const std::vector<double>& standardDeviation);
  // nps less (attenuation - 2 deviations) when that attenuation is above 0 or not a number.
  static double protectedLevel(double nps, double noiseReduction, double standardDeviation);

  // Fills the protector's nps and npsP from the octave band means of the channel the octave section picks;
  // leaves them when it picks none. Does not touch the totals.
  static void hearingProtectionData(KavelReportModel& report, const KavelTestModel& test);

  // The five series kinds of a report, written for each channel the test has (a channel it lacks keeps
  // its series). Returns nothing; `data.length` ends as the point count of the last series written.
  static void fillReportSeries(const KavelTestModel& test, KavelCurrentTestDataModel& data);
};
