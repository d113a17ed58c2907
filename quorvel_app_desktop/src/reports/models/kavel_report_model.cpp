/*
 * Maps a Kavel report and its sections to and from JSON. Reading works inside out: the sections
 * present in the map are parsed first and handed to the constructor, which fills the absent ones
 * with defaults, and then the header fields overwrite the fresh values the constructor gave.
 * Writing starts from the base report's map and adds the sections to it. clone() is a write
 * followed by a read, so a field missing from either side would be lost in a copy.
 */
#include "reports/models/kavel_report_model.h"

#include "domain/models/json_fields.h"
#include "reports/constants/kavel_hearing_protection_constants.h"

namespace jf = json_fields;
using Json = nlohmann::ordered_json;

namespace {

// toStdString yields UTF-8, the encoding the JSON library expects. An empty list is written as an
// empty array rather than null, because the value starts as an array.
Json strList(const QStringList& list) {
  Json out = Json::array();
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// A string that is none when null.
Json optName(const QString& text) { return text.isNull() ? Json(nullptr) : Json(text.toStdString()); }

}  // namespace

Json KavelReportInformationModel::toJson() const {
  return Json{{"showEvaluator", showEvaluator}, {"workHours", jf::str(workHours)}};
}
KavelReportInformationModel KavelReportInformationModel::fromJson(const Json& map) {
  jf::requireObject(map, "information");
  return {.showEvaluator = jf::readBool(map, "showEvaluator", false),
          .workHours = jf::readString(map, "workHours")};
}

Json KavelReportCalibrationModel::toJson() const {
  return Json{{"showMicInChart", showMicInChart},
              {"showMireInChart", showMireInChart},
              {"showLabCalibration", showLabCalibration}};
}
KavelReportCalibrationModel KavelReportCalibrationModel::fromJson(const Json& map) {
  jf::requireObject(map, "calibration");
  return {.showMicInChart = jf::readBool(map, "showMicInChart", false),
          .showMireInChart = jf::readBool(map, "showMireInChart", false),
          .showLabCalibration = jf::readBool(map, "showLabCalibration", false)};
}

// Starts from the first catalogue row, so the catalogue must hold at least one entry. The row is
// cloned into the section, and levels later written to this report's equipment leave the catalogue
// untouched.
KavelReportHearingProtectionModel::KavelReportHearingProtectionModel()
    : equipment(KavelConstants::kHearingProtection()[0].clone()) {}

Json KavelReportHearingProtectionModel::toJson() const {
  return Json{{"showHearingProtection", showHearingProtection}, {"equipment", equipment.toJson()}};
}
KavelReportHearingProtectionModel KavelReportHearingProtectionModel::fromJson(const Json& map) {
  jf::requireObject(map, "hearingProtection");
  // The section is built with its default equipment first, so a map without "equipment" keeps the
  // None row while a present one replaces it whole.
  KavelReportHearingProtectionModel out;
  out.showHearingProtection = jf::readBool(map, "showHearingProtection", false);
  if (const Json* e = jf::readMap(map, "equipment")) out.equipment = KavelHearingEquipmentModel::fromJson(*e);
  return out;
}

Json KavelReportOthersModel::toJson() const {
  return Json{{"showHistogram", showHistogram},
              {"showPeaksLog", showPeaksLog},
              {"showOverloadsLog", showOverloadsLog},
              {"showNotes", showNotes},
              {"notes", jf::str(notes)},
              {"mireSerialNumber", jf::str(mireSerialNumber)}};
}
KavelReportOthersModel KavelReportOthersModel::fromJson(const Json& map) {
  jf::requireObject(map, "others");
  // The "N/A" default for the MIRE serial number is a marker, not just display text: the PDF
  // compares against it and leaves that cell blank.
  return {.showHistogram = jf::readBool(map, "showHistogram", false),
          .showPeaksLog = jf::readBool(map, "showPeaksLog", false),
          .showOverloadsLog = jf::readBool(map, "showOverloadsLog", false),
          .showNotes = jf::readBool(map, "showNotes", false),
          .notes = jf::readString(map, "notes"),
          .mireSerialNumber = jf::readString(map, "mireSerialNumber", QStringLiteral("N/A"))};
}

Json KavelReportDosimeterOptionModel::toJson() const {
  return Json{{"isMicEnable", isMicEnable},           {"isMireEnable", isMireEnable},
              {"isMicOneActive", isMicOneActive},     {"isMicTwoActive", isMicTwoActive},
              {"isMicThreeActive", isMicThreeActive}, {"isMireOneActive", isMireOneActive},
              {"isMireTwoActive", isMireTwoActive},   {"isMireThreeActive", isMireThreeActive}};
}
KavelReportDosimeterOptionModel KavelReportDosimeterOptionModel::fromJson(const Json& map) {
  jf::requireObject(map, "dosimeter option");
  // Flags that are absent read as false, so a channel or dosimeter the map does not mention stays
  // hidden in the report.
  return {.isMicEnable = jf::readBool(map, "isMicEnable", false),
          .isMireEnable = jf::readBool(map, "isMireEnable", false),
          .isMicOneActive = jf::readBool(map, "isMicOneActive", false),
          .isMicTwoActive = jf::readBool(map, "isMicTwoActive", false),
          .isMicThreeActive = jf::readBool(map, "isMicThreeActive", false),
          .isMireOneActive = jf::readBool(map, "isMireOneActive", false),
          .isMireTwoActive = jf::readBool(map, "isMireTwoActive", false),
          .isMireThreeActive = jf::readBool(map, "isMireThreeActive", false)};
}

Json KavelReportStringsConversionModel::toJson() const {
  return Json{{"emails", strList(emails)},
              {"names", strList(names)},
              {"companies", strList(companies)},
              {"evaluators", strList(evaluators)},
              {"manufacturers", strList(manufacturers)},
              {"cAs", strList(cAs)},
              {"models", strList(models)},
              {"standards", strList(standards)}};
}

// An absent section gets its default here, which is why the reader can pass nullopt on. value_or
// builds its argument even when the section is given, so the catalogue row is cloned on each
// construction.
KavelReportModel::KavelReportModel(KavelReportSections sections)
    : ReportModel(ReportModelArgs{.deviceType = DeviceTypeEnum::kavel}),
      information(sections.information.value_or(KavelReportInformationModel{})),
      calibration(sections.calibration.value_or(KavelReportCalibrationModel{})),
      hearingProtection(sections.hearingProtection.value_or(KavelReportHearingProtectionModel{})),
      others(sections.others.value_or(KavelReportOthersModel{})),
      instantNoise(sections.instantNoise.value_or(KavelReportDosimeterOptionModel{})),
      dosimeter(sections.dosimeter.value_or(KavelReportDosimeterOptionModel{})),
      octave(sections.octave.value_or(KavelReportDosimeterOptionModel{})) {}

Json KavelReportModel::toJson() const {
  // The base map comes first because "name" is then written over it: a null QString becomes JSON
  // null, while an empty but non-null one stays an empty string. fromJson restores that
  // difference.
  Json map = ReportModel::toJson();
  map["name"] = optName(name);
  map["information"] = information.toJson();
  map["calibration"] = calibration.toJson();
  map["hearingProtection"] = hearingProtection.toJson();
  map["others"] = others.toJson();
  map["instantNoise"] = instantNoise.toJson();
  map["dosimeter"] = dosimeter.toJson();
  map["octave"] = octave.toJson();
  return map;
}

namespace {

// Tells an absent section from a present one: absent gives nullopt and leaves the default to the
// constructor, present goes to the section's own reader, which throws on a wrong shape.
template <typename Section>
std::optional<Section> readSection(const Json& map, const char* key) {
  const Json* v = jf::readMap(map, key);
  if (!v) return std::nullopt;
  return Section::fromJson(*v);
}

}  // namespace

KavelReportModel KavelReportModel::fromJson(const Json& map) {
  jf::requireObject(map, "KavelReportModel");
  // Construction produces a new id, code and creation time. The assignments below must therefore
  // come after it and cover these fields, or a stored report would come back under a new identity.
  KavelReportModel report(KavelReportSections{
      .information = readSection<KavelReportInformationModel>(map, "information"),
      .calibration = readSection<KavelReportCalibrationModel>(map, "calibration"),
      .hearingProtection = readSection<KavelReportHearingProtectionModel>(map, "hearingProtection"),
      .others = readSection<KavelReportOthersModel>(map, "others"),
      .instantNoise = readSection<KavelReportDosimeterOptionModel>(map, "instantNoise"),
      .dosimeter = readSection<KavelReportDosimeterOptionModel>(map, "dosimeter"),
      .octave = readSection<KavelReportDosimeterOptionModel>(map, "octave"),
  });
  report.id = jf::requireString(map, "id");
  report.userId = jf::readOptString(map, "userId");
  // A missing name becomes a null QString, which toJson writes as null again, so the round trip
  // keeps it as none.
  report.name = jf::readOptString(map, "name").value_or(QString());
  report.deviceName = jf::readOptString(map, "deviceName");
  report.deviceId = jf::readOptString(map, "deviceId");
  report.deviceSerialNumber = jf::readOptString(map, "deviceSerialNumber");
  // These texts are required: a map without one of them makes the read throw instead of giving a
  // partly filled report.
  report.evaluatedCompany = jf::requireString(map, "evaluatedCompany");
  report.evaluatedEmployee = jf::requireString(map, "evaluatedEmployee");
  report.department = jf::requireString(map, "department");
  report.evaluatorCompany = jf::requireString(map, "evaluatorCompany");
  report.evaluatorRegister = jf::requireString(map, "evaluatorRegister");
  report.evaluatorName = jf::requireString(map, "evaluatorName");
  report.testId = jf::readOptString(map, "testId");
  report.testPath = jf::readOptString(map, "testPath");
  report.code = jf::requireString(map, "code");
  report.createdAt = jf::requireInt(map, "createdAt");
  report.updatedAt = jf::readOptInt(map, "updatedAt");
  report.status = jf::requireEnum<ReportStatusEnum>(map, "status");
  // The type is optional in the map, and an absent one replaces the kavel value set by the
  // constructor with none. The PDF then prints an empty model cell.
  report.deviceType = jf::readOptEnum<DeviceTypeEnum>(map, "deviceType");
  // A report without images gets an empty list, so code that walks the images needs no separate
  // check for none.
  report.images = jf::readOptStringList(map, "images").value_or(QStringList());
  return report;
}
