/*
 * Gathers what belongs to a test as a whole: event lists, recordings, cuts, and the metrics, peak
 * counts, dosimeters and calibrations of the two channels. The JSON pair converts the nested
 * records with their own converters, and the dosimeter accessors map an enumeration value to one
 * of the six members.
 */
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "kavel_processing/models/kavel_audio_peak_log_model.h"
#include "kavel_processing/models/kavel_audio_records_log_model.h"
#include "kavel_processing/models/kavel_channel_metric_model.h"
#include "kavel_processing/models/kavel_chart_cut_log_model.h"
#include "kavel_processing/models/kavel_dosimeter_model.h"
#include "kavel_processing/models/kavel_peak_count_model.h"
#include "kavel_processing/models/kavel_test_calibration_model.h"

// Test-wide settings from the log header and the results computed from the records.
struct KavelGeneralInfoModel {
  // Peaks and overloads share one record type; the list an event stands in tells which it is.
  std::vector<KavelAudioPeakLogModel> peaks;
  std::vector<KavelAudioPeakLogModel> overloads;
  std::vector<KavelAudioRecordsLogModel> records;
  std::vector<KavelChartCutLogModel> cuts;
  KavelChannelMetricModel micMetric;
  KavelChannelMetricModel mireMetric;
  KavelPeakCountModel peakCountMic;
  KavelPeakCountModel peakCountMire;
  KavelDosimeterModel dosimeterMicOne;
  KavelDosimeterModel dosimeterMicTwo;
  KavelDosimeterModel dosimeterMicThree;
  KavelDosimeterModel dosimeterMireOne;
  KavelDosimeterModel dosimeterMireTwo;
  KavelDosimeterModel dosimeterMireThree;
  KavelTestCalibrationModel micCalibration;
  KavelTestCalibrationModel mireCalibration;

  // The reference points into this model, so writing through it changes the stored result.
  KavelDosimeterModel& dosimeter(KavelChartDosimetersEnum which);
  const KavelDosimeterModel& dosimeter(KavelChartDosimetersEnum which) const;

  nlohmann::ordered_json toJson() const;
  static KavelGeneralInfoModel fromJson(const nlohmann::ordered_json& map);
};
