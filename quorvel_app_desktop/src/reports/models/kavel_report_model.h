#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include <nlohmann/json.hpp>

#include "domain/models/report_model.h"
#include "reports/models/kavel_hearing_equipment_model.h"

// The sections of a Kavel report. Readers are lenient inside a section (a missing or null key takes its
// default) and strict about types (a value of another type throws).
struct KavelReportInformationModel {
  bool showEvaluator = false;
  QString workHours;

  nlohmann::ordered_json toJson() const;
  static KavelReportInformationModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelReportInformationModel&) const = default;
};

struct KavelReportCalibrationModel {
  bool showMicInChart = false;
  bool showMireInChart = false;
  bool showLabCalibration = false;

  nlohmann::ordered_json toJson() const;
  static KavelReportCalibrationModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelReportCalibrationModel&) const = default;
};

struct KavelReportHearingProtectionModel {
  // A copy of the catalogue's None row.
  KavelReportHearingProtectionModel();

  bool showHearingProtection = false;
  KavelHearingEquipmentModel equipment;

  nlohmann::ordered_json toJson() const;
  static KavelReportHearingProtectionModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelReportHearingProtectionModel&) const = default;
};

struct KavelReportOthersModel {
  bool showHistogram = false;
  bool showPeaksLog = false;
  bool showOverloadsLog = false;
  bool showNotes = false;
  QString notes;
  QString mireSerialNumber = QStringLiteral("N/A");

  nlohmann::ordered_json toJson() const;
  static KavelReportOthersModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelReportOthersModel&) const = default;
};

// Which channels and dosimeters of one chart kind a report shows.
struct KavelReportDosimeterOptionModel {
  bool isMicEnable = false;
  bool isMireEnable = false;
  bool isMicOneActive = false;
  bool isMicTwoActive = false;
  bool isMicThreeActive = false;
  bool isMireOneActive = false;
  bool isMireTwoActive = false;
  bool isMireThreeActive = false;

  bool anyMicActive() const { return isMicOneActive || isMicTwoActive || isMicThreeActive; }
  bool anyMireActive() const { return isMireOneActive || isMireTwoActive || isMireThreeActive; }
  // The channel is switched on and one of its dosimeters is picked.
  bool micShown() const { return isMicEnable && anyMicActive(); }
  bool mireShown() const { return isMireEnable && anyMireActive(); }

  nlohmann::ordered_json toJson() const;
  static KavelReportDosimeterOptionModel fromJson(const nlohmann::ordered_json& map);
  bool operator==(const KavelReportDosimeterOptionModel&) const = default;
};

// The wizard's auto-complete suggestions; never stored.
struct KavelReportStringsConversionModel {
  QStringList emails, names, companies, evaluators, manufacturers, cAs, models, standards;

  nlohmann::ordered_json toJson() const;
  bool operator==(const KavelReportStringsConversionModel&) const = default;
};

struct KavelReportSections {
  std::optional<KavelReportInformationModel> information;
  std::optional<KavelReportCalibrationModel> calibration;
  std::optional<KavelReportHearingProtectionModel> hearingProtection;
  std::optional<KavelReportOthersModel> others;
  std::optional<KavelReportDosimeterOptionModel> instantNoise;
  std::optional<KavelReportDosimeterOptionModel> dosimeter;
  std::optional<KavelReportDosimeterOptionModel> octave;
};

// The report of one Kavel test: the common report header and seven sections. A new one always gets a
// fresh id, code and creation time, status created and device type kavel.
struct KavelReportModel : ReportModel {
  explicit KavelReportModel(KavelReportSections sections = {});

  KavelReportInformationModel information;
  KavelReportCalibrationModel calibration;
  KavelReportHearingProtectionModel hearingProtection;
  KavelReportOthersModel others;
  KavelReportDosimeterOptionModel instantNoise;
  KavelReportDosimeterOptionModel dosimeter;
  KavelReportDosimeterOptionModel octave;

  // The document of collection "reports": every key written, a field that is none as null. A name that
  // is none is a null QString.
  nlohmann::ordered_json toJson() const;
  // Throws (zorp::TypeError, zorp::ArgumentError) on a required key that is missing or of the wrong
  // type, an unknown status or device type, a non-text image or a section of the wrong shape.
  static KavelReportModel fromJson(const nlohmann::ordered_json& map);
  KavelReportModel clone() const { return fromJson(toJson()); }

  bool operator==(const KavelReportModel&) const = default;
};
