/*
 * Pins down what a report looks like when new, when written to JSON and when read back, along with
 * the hearing protector catalogue it draws on. Writing and reading are checked as a pair, so a
 * change to one side must be matched on the other. Reading is forgiving about absent sections but
 * throws on missing required header fields and on values of the wrong type. Catalogue rows are
 * addressed by position here, and row 0 doubles as a new report's default equipment, so inserting
 * or reordering rows breaks these tests.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "reports/constants/kavel_hearing_protection_constants.h"
#include "reports/models/kavel_report_model.h"

using Json = nlohmann::ordered_json;

TEST(KavelReportModel, NewReportDefaults) {
  const KavelReportModel r;
  EXPECT_EQ(r.status, ReportStatusEnum::created);
  EXPECT_EQ(r.deviceType, DeviceTypeEnum::kavel);
  EXPECT_TRUE(r.images.isEmpty());
  EXPECT_TRUE(r.hearingProtection.equipment.isNone());
  EXPECT_EQ(r.hearingProtection.equipment, KavelConstants::kHearingProtection()[0]);
  EXPECT_EQ(r.code.size(), 6);
  // Both times have to be equal, which two separate clock readings would not guarantee.
  EXPECT_EQ(r.updatedAt, r.createdAt);
  EXPECT_TRUE(r.name.startsWith(QStringLiteral("Report ")));
  EXPECT_EQ(r.others.mireSerialNumber, QStringLiteral("N/A"));
  EXPECT_NE(KavelReportModel().id, r.id);
}

TEST(KavelReportModel, WritesEveryKeyInOrderAndReadsBackEqual) {
  KavelReportModel r;
  r.userId = QStringLiteral("u1");
  // The backslash checks that the path survives the JSON round trip unchanged.
  r.testPath = QStringLiteral("KAVEL_12\\7_1");
  // The same image twice on purpose: the list must keep duplicates and their order.
  r.images = {QStringLiteral("a.png"), QStringLiteral("a.png")};
  r.information.workHours = QStringLiteral("8");
  r.octave.isMireEnable = true;
  // Row 2 is cloned before one of its values is changed, so the edit belongs to this report and
  // not to the catalogue.
  r.hearingProtection.equipment = KavelConstants::kHearingProtection()[2].clone();
  r.hearingProtection.equipment.nps[3] = 80.5;
  const Json map = r.toJson();
  std::vector<std::string> keys;
  // The ordered JSON type iterates in insertion order, so this records the order in which the
  // writer adds keys; the plain type would sort them and hide a change.
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"id",
                                             "userId",
                                             "name",
                                             "deviceName",
                                             "deviceId",
                                             "deviceSerialNumber",
                                             "evaluatedCompany",
                                             "evaluatedEmployee",
                                             "department",
                                             "evaluatorCompany",
                                             "evaluatorRegister",
                                             "evaluatorName",
                                             "testId",
                                             "testPath",
                                             "code",
                                             "createdAt",
                                             "updatedAt",
                                             "status",
                                             "deviceType",
                                             "images",
                                             "information",
                                             "calibration",
                                             "hearingProtection",
                                             "others",
                                             "instantNoise",
                                             "dosimeter",
                                             "octave"};
  EXPECT_EQ(keys, expected);
  // A field without a value is still written, as null, so the 27 keys do not depend on what is
  // filled in.
  EXPECT_TRUE(map["deviceName"].is_null());
  EXPECT_EQ(map["hearingProtection"]["equipment"]["ca"], "29176");
  EXPECT_EQ(KavelReportModel::fromJson(map), r);
}

TEST(KavelReportModel, LenientSectionsStrictHeader) {
  Json map = KavelReportModel().toJson();
  map.erase("information");
  // A section that is present but partial, in contrast to the one removed above: the given flag is
  // kept and the other fields fall back one by one.
  map["others"] = Json{{"showNotes", true}};
  map.erase("name");
  // An explicit null is read as no device type; it does not fall back to the default of a new
  // report.
  map["deviceType"] = nullptr;
  map["hearingProtection"] = Json{{"equipment", Json{{"manufacturer", "3M"}}}};
  const auto r = KavelReportModel::fromJson(map);
  EXPECT_FALSE(r.information.showEvaluator);
  EXPECT_EQ(r.information.workHours, QString());
  // Fallbacks differ by field: the serial number becomes "N/A", while the notes beside it become
  // empty text.
  EXPECT_EQ(r.others.mireSerialNumber, QStringLiteral("N/A"));
  EXPECT_EQ(r.others.notes, QString());
  EXPECT_TRUE(r.others.showNotes);
  EXPECT_TRUE(r.name.isEmpty());
  EXPECT_TRUE(r.toJson()["name"].is_null());
  EXPECT_FALSE(r.deviceType.has_value());
  EXPECT_EQ(r.hearingProtection.equipment.ca, QStringLiteral("0"));
  // Absent noise values become seven zeros, not an empty list, matching the length of the
  // catalogue's rows.
  EXPECT_EQ(r.hearingProtection.equipment.noiseReduction, std::vector<double>(7, 0.0));
  EXPECT_EQ(r.createdAt, map["createdAt"].get<std::int64_t>());
  EXPECT_EQ(r.id, QString::fromStdString(map["id"].get<std::string>()));
}

TEST(KavelReportModel, ReadFailures) {
  const Json good = KavelReportModel().toJson();
  // Every entry spoils one thing in an otherwise valid report. Compare with the lenient cases: a
  // missing name is accepted but a missing code is not, and a null device type is accepted but an
  // unknown one is not.
  const std::vector<std::function<void(Json&)>> breakers = {
      [](Json& m) { m["status"] = "archived"; },
      [](Json& m) { m.erase("status"); },
      [](Json& m) { m.erase("code"); },
      [](Json& m) { m["createdAt"] = "1700000000000"; },
      [](Json& m) { m["evaluatedCompany"] = nullptr; },
      [](Json& m) { m["deviceType"] = "toaster"; },
      [](Json& m) { m["images"] = Json::array({1}); },
      [](Json& m) { m["others"] = "notes"; },
      [](Json& m) {
        // A section may be absent, but a field that is present must have the right type; text is
        // not converted to a flag.
        m["calibration"] = Json{{"showMicInChart", "yes"}};
      },
      [](Json& m) {
        m["others"] = Json{{"notes", 5}};
      },
      [](Json& m) {
        // The check reaches nested lists: one text element among the numbers is enough to fail the
        // whole read.
        m["hearingProtection"] = Json{{"equipment", Json{{"nps", Json::array({"x"})}}}};
      },
  };
  for (std::size_t i = 0; i < breakers.size(); ++i) {
    // A fresh copy per case keeps the faults from adding up, so a throw can be put down to that
    // case alone. The index in the message names it: case 3 is the creation time given as text.
    Json m = good;
    breakers[i](m);
    EXPECT_ANY_THROW(KavelReportModel::fromJson(m)) << "case " << i;
  }
}

TEST(KavelReportModel, CloneIsDeepAndKeepsIdentity) {
  KavelReportModel r;
  r.images = {QStringLiteral("x.jpg")};
  KavelReportModel c = r.clone();
  EXPECT_EQ(c.id, r.id);
  EXPECT_EQ(c.code, r.code);
  EXPECT_EQ(c.createdAt, r.createdAt);
  // The three edits touch a list, a section's flag and a vector nested two levels down, so a clone
  // that shared any of these would show in the original.
  c.images.append(QStringLiteral("y.jpg"));
  c.calibration.showLabCalibration = true;
  c.hearingProtection.equipment.nps[0] = 1;
  EXPECT_EQ(r.images.size(), 1);
  EXPECT_FALSE(r.calibration.showLabCalibration);
  EXPECT_EQ(r.hearingProtection.equipment.nps[0], 0.0);
}

TEST(KavelReportModel, StringsConversionWriter) {
  KavelReportStringsConversionModel s;
  s.companies = {QStringLiteral("ACME")};
  const Json j = s.toJson();
  // One list is filled, yet eight keys are written.
  EXPECT_EQ(j.size(), 8u);
  EXPECT_EQ(j["companies"][0], "ACME");
  EXPECT_TRUE(j["cAs"].empty());
}

TEST(KavelHearingProtectors, Catalogue) {
  const auto& rows = KavelConstants::kHearingProtection();
  EXPECT_TRUE(rows[0].isNone());
  EXPECT_EQ(rows[0].standard, QStringLiteral("N/A"));
  EXPECT_EQ(rows[13].name, QStringLiteral("X5A"));
  EXPECT_EQ(rows[13].nRRsf, 29.0);
  EXPECT_EQ(rows[7].standardDeviation[0], 7.0);
  for (const auto& row : rows) {
    EXPECT_EQ(row.noiseReduction.size(), 7u);
    EXPECT_EQ(row.standardDeviation.size(), 7u);
    // Each row must survive writing and reading, since a report stores a full copy of its
    // equipment and not a row number.
    EXPECT_EQ(KavelHearingEquipmentModel::fromJson(row.toJson()), row);
  }
}
