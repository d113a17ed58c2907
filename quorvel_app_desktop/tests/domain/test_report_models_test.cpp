/*
 * Pins the JSON form of the test, report and note models: key order, the encoding of values and
 * what reading accepts. Records are written with toJson, compared key by key or as text, and read
 * back with fromJson to an equal object. Wrong types and unknown enum names throw, but missing
 * keys are treated differently: a test falls back to defaults, a report needs id, code and
 * createdAt, and a note needs createdAt. Where a time defaults to the present, ModelClock replaces
 * the shared clock of DateTimeHelper for as long as it lives.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include "date_time_helper.h"
#include "domain/models/note_model.h"
#include "domain/models/report_model.h"
#include "domain/models/test_model.h"
#include "zorp_exception/zorp_exception.h"

using json_fields::Json;

namespace {

// Fixes "now" for records made during the test.
class ModelClock {
 public:
  // Takes milliseconds, the unit of the models' time fields, while the installed function returns
  // microseconds, hence the factor 1000. Keep the object in a named local: a temporary would
  // remove the clock at the end of its statement.
  explicit ModelClock(std::int64_t ms) {
    DateTimeHelper::setClock([ms] { return ms * 1000; });
  }
  // Installs an empty function rather than the previous clock, so nested instances would not give
  // the outer one its time back.
  ~ModelClock() { DateTimeHelper::setClock({}); }
};

// Lists the keys in iteration order, so that a test can compare the order of the fields as well as
// their names.
std::vector<std::string> recordKeys(const Json& map) {
  std::vector<std::string> out;
  for (const auto& item : map.items()) out.push_back(item.key());
  return out;
}

// Runs the read and returns the code that ZorpException::handle assigns to whatever it throws. A
// read that does not throw gives exceptionDefault, which no row of the table below expects, so a
// missing error fails the comparison.
ZorpExceptionCodesEnum classifiedCode(const std::function<void()>& read) {
  try {
    read();
  } catch (...) {
    // std::current_exception() refers to the caught error only inside the handler, so the
    // classification has to happen here.
    const ResponseStatusModel status = ZorpException::handle(std::current_exception());
    // std::get throws if the status holds another kind of code, which fails the test instead of
    // hiding the difference.
    return std::get<ZorpExceptionCodesEnum>(status.code);
  }
  return ZorpExceptionCodesEnum::exceptionDefault;
}

}  // namespace

TEST(TestModelTest, EmptyMapGivesTheDefaults) {
  const TestModel test = TestModel::fromJson(Json::object());
  EXPECT_EQ(test, TestModel{});
  EXPECT_FALSE(test.id.has_value());
  EXPECT_EQ(test.name, QStringLiteral("N/A"));
  EXPECT_EQ(test.deviceType, DeviceTypeEnum::unknown);
  EXPECT_EQ(test.duration.count(), 0);
  EXPECT_EQ(test.deviceVersion.getVersion(), QStringLiteral("1.0.0"));
  EXPECT_TRUE(test.path.isEmpty());
  EXPECT_TRUE(test.isSavedLocal);
  EXPECT_TRUE(test.children.empty());
  // The default creation time is a constant and not the present, so two default tests are equal
  // whenever they are made and no ModelClock is needed.
  EXPECT_EQ(test.createdAt, 1665014400000);
}

TEST(TestModelTest, WritesSeventeenKeysInOrderAndReadsBackWithChildren) {
  TestModel child{
      .id = QStringLiteral("DEV:3:1"), .name = QStringLiteral("Cut"), .path = QStringLiteral("/t/3/1")};
  // Designated initializers must follow the declaration order of the fields, so reordering the
  // members of TestModel stops this from compiling.
  const TestModel test{.id = QStringLiteral("DEV:3:0"),
                       .name = QStringLiteral("Morning"),
                       .createdAt = 1700000000000,
                       .updatedAt = 1700000360000,
                       .duration = std::chrono::hours(1),
                       .expectedDuration = std::chrono::minutes(90),
                       .delay = std::chrono::seconds(5),
                       .deviceType = DeviceTypeEnum::kavel,
                       .deviceCalibratedAt = 1690000000000,
                       .deviceId = QStringLiteral("DEV"),
                       .deviceVersion = {.major = 2, .minor = 1, .patch = 7},
                       .headerVersion = 3,
                       .path = QStringLiteral("/t/3/0"),
                       .logEntrySize = 64,
                       .isSavedLocal = false,
                       .children = {child, child},
                       .serialNumber = QStringLiteral("SN-1")};
  const Json map = test.toJson();
  EXPECT_EQ(recordKeys(map),
            (std::vector<std::string>{"id", "name", "createdAt", "updatedAt", "duration", "expectedDuration",
                                      "delay", "deviceType", "deviceCalibratedAt", "deviceId",
                                      "deviceVersion", "headerVersion", "path", "logEntrySize",
                                      "isSavedLocal", "children", "serialNumber"}));
  // Durations are written in microseconds: one hour is 3600 s * 1000000 = 3600000000.
  EXPECT_EQ(map["duration"], 3600000000LL);
  EXPECT_EQ(map["deviceType"], "kavel");
  // Comparing the text pins the key order of the nested object too. The build fields were not
  // given above and are written as 0.
  EXPECT_EQ(map["deviceVersion"].dump(), R"({"major":2,"minor":1,"patch":7,"build":0,"buildAt":0})");
  // An assertion, because the next check indexes the first child. The same child was added twice,
  // and both entries must be kept.
  ASSERT_EQ(map["children"].size(), 2u);
  EXPECT_TRUE(map["children"][0]["children"].is_array());
  EXPECT_EQ(TestModel::fromJson(map), test);
  // A round trip through text keeps everything too.
  EXPECT_EQ(TestModel::fromJson(Json::parse(map.dump())), test);
  // Empty optional fields are written as null and read back empty.
  const Json bare = TestModel{}.toJson();
  EXPECT_TRUE(bare["id"].is_null());
  EXPECT_TRUE(bare["serialNumber"].is_null());
  EXPECT_EQ(TestModel::fromJson(bare), TestModel{});
}

TEST(TestModelTest, StrictReadsFailAsClassifiedErrors) {
  using C = ZorpExceptionCodesEnum;
  struct Case {
    const char* json;
    C::Value code;
  };
  // Each row spoils one thing. A value of the wrong JSON type is a type error, with no conversion
  // from "1" to 1 or from 1.5 to a whole number. A string that names no device type is an argument
  // error. The row with a nested child shows that errors inside children come through as well.
  const Case cases[] = {
      {R"({"name": 5})", C::coreTypeError},
      {R"({"createdAt": "1700000000000"})", C::coreTypeError},
      {R"({"duration": 1.5})", C::coreTypeError},
      {R"({"isSavedLocal": "true"})", C::coreTypeError},
      {R"({"children": [1]})", C::coreTypeError},
      {R"({"children": {}})", C::coreTypeError},
      {R"({"deviceVersion": [1, 0, 0]})", C::coreTypeError},
      {R"({"deviceVersion": {"major": "1"}})", C::coreTypeError},
      {R"({"deviceType": "toaster"})", C::coreArgumentError},
      {R"({"children": [{"deviceType": 0}]})", C::coreTypeError},
      {R"([])", C::coreTypeError},
  };
  for (const auto& c : cases) {
    // Parsing stays outside the classified call, so a typo in the JSON text is not mistaken for an
    // error of the model.
    const Json map = Json::parse(c.json);
    EXPECT_EQ(classifiedCode([&] { (void)TestModel::fromJson(map); }), c.code) << c.json;
  }
  // null equals a missing key
  EXPECT_EQ(TestModel::fromJson(Json::parse(R"({"name": null, "children": null})")).name,
            QStringLiteral("N/A"));
}

TEST(ReportModelTest, NewReportIsNamedByTheTimeAndGetsIdentifiers) {
  // Building the time as local and then converting it makes the name read 14:05 in whatever time
  // zone the test runs.
  const QDateTime at(QDate(2024, 5, 1), QTime(14, 5, 30));  // local time
  const ModelClock clock(at.toMSecsSinceEpoch());
  const ReportModel report;
  EXPECT_EQ(report.name, QStringLiteral("Report 14:05"));
  // 32 hex digits and 4 hyphens. The pattern below also demands the version digit 4 and a variant
  // digit of 8, 9, a or b, in lower case and without braces.
  EXPECT_EQ(report.id.size(), 36);
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                  .match(report.id)
                  .hasMatch())
      << report.id.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z0-9]{6}$")).match(report.code).hasMatch());
  EXPECT_EQ(report.createdAt, at.toMSecsSinceEpoch());
  EXPECT_EQ(report.updatedAt, report.createdAt);
  EXPECT_EQ(report.status, ReportStatusEnum::created);
  EXPECT_FALSE(report.deviceType.has_value());
  // The clock stands still here, so the identifiers cannot differ by time alone.
  EXPECT_NE(ReportModel().id, report.id);
  EXPECT_EQ(ReportModel({.name = QStringLiteral("Mine")}).name, QStringLiteral("Mine"));
}

TEST(ReportModelTest, RoundTripKeepsKeyOrderAndIdentity) {
  // No id, code or createdAt is given, so the constructor supplies them. The final comparison then
  // proves that reading keeps the written ones instead of making new ones.
  ReportModel report({.userId = QStringLiteral("u1"),
                      .name = QStringLiteral("Plant A"),
                      .deviceId = QStringLiteral("DEV"),
                      .evaluatedCompany = QStringLiteral("ACME"),
                      .evaluatorRegister = QStringLiteral("123"),
                      .testId = QStringLiteral("DEV:1:0"),
                      .updatedAt = 1700000999000,
                      .status = ReportStatusEnum::approved,
                      .deviceType = DeviceTypeEnum::kavel,
                      .images = QStringList{QStringLiteral("a.png"), QStringLiteral("b.png")}});
  const Json map = report.toJson();
  EXPECT_EQ(recordKeys(map), (std::vector<std::string>{"id",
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
                                                       "images"}));
  EXPECT_EQ(map["status"], "approved");
  // Unset texts come in two forms: deviceName is written as null, evaluatedEmployee as an empty
  // string.
  EXPECT_TRUE(map["deviceName"].is_null());
  EXPECT_EQ(map["evaluatedEmployee"], "");
  EXPECT_EQ(ReportModel::fromJson(map), report);

  Json noType = map;
  noType["deviceType"] = nullptr;
  EXPECT_FALSE(ReportModel::fromJson(noType).deviceType.has_value());
}

TEST(ReportModelTest, ReadRequiresIdCodeAndCreatedAt) {
  const ModelClock clock(1700000000000);
  const Json minimal = Json::parse(R"({"id": "r1", "code": "ABC123", "createdAt": 1600000000000})");
  const ReportModel read = ReportModel::fromJson(minimal);
  EXPECT_EQ(read.id, QStringLiteral("r1"));
  EXPECT_EQ(read.code, QStringLiteral("ABC123"));
  EXPECT_EQ(read.createdAt, 1600000000000);
  // createdAt is set to a different moment, so a copy of it would be noticed here.
  EXPECT_EQ(read.updatedAt, 1700000000000);  // the moment of reading
  EXPECT_TRUE(read.images.isEmpty());
  for (const char* missing : {"id", "code", "createdAt"}) {
    // Starts from a fresh copy each time, so that exactly one required key is missing.
    Json map = minimal;
    map.erase(missing);
    EXPECT_THROW((void)ReportModel::fromJson(map), zorp::TypeError) << missing;
  }
  EXPECT_THROW(
      (void)ReportModel::fromJson(Json::parse(R"({"id":"r","code":"c","createdAt":1,"images":[1]})")),
      zorp::TypeError);
  // "lost" has the right JSON type but names no status, hence an argument error where the image
  // list above gives a type error.
  EXPECT_THROW(
      (void)ReportModel::fromJson(Json::parse(R"({"id":"r","code":"c","createdAt":1,"status":"lost"})")),
      zorp::ArgumentError);
}

TEST(NoteModelTest, CreatedAtIsRequiredWhenRead) {
  const ModelClock clock(1700000000000);
  // A new note takes its time from the clock, but a note read without createdAt throws instead of
  // being stamped with the present.
  EXPECT_EQ(NoteModel(QStringLiteral("t")).createdAt, 1700000000000);
  EXPECT_THROW((void)NoteModel::fromJson(Json::parse(R"({"title": "x"})")), zorp::TypeError);
  const NoteModel note = NoteModel::fromJson(Json::parse(R"({"createdAt": 1665014400000})"));
  EXPECT_TRUE(note.title.isEmpty());
  EXPECT_TRUE(note.description.isEmpty());
  EXPECT_EQ(note.createdAt, 1665014400000);
  const NoteModel full(QStringLiteral("Noise"), QStringLiteral("Forklift"));
  EXPECT_EQ(full.toJson().dump(), R"({"title":"Noise","description":"Forklift","createdAt":1700000000000})");
  EXPECT_EQ(NoteModel::fromJson(full.toJson()), full);
}
