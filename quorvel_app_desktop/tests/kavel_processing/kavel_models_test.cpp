/*
 * Checks the data models and their helpers through their public interface: default values, JSON
 * written and read back, refusal of malformed JSON, record lists shared between copies, lookup of
 * dosimeter standards, and the parsing of test folder paths and ids. The tests are independent of
 * each other and build their models in memory. Where many inputs follow one pattern, a table of
 * cases drives a loop.
 */
#include <gtest/gtest.h>

#include "kavel_processing/constants/kavel_constants.h"
#include "kavel_processing/helpers/test_file_helper.h"
#include "kavel_processing/models/kavel_model.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "kavel_processing/models/kavel_version_update_model.h"
#include "kavel_processing/services/kavel_dosimeter_standard_service.h"

using Json = nlohmann::ordered_json;

namespace {
// A small map that KavelTestModel::fromJson accepts, used as the starting point that each
// strict-read case changes in one place. Durations are in microseconds, so 5000000 reads back as 5
// seconds.
Json baseKeys() {
  return Json{{"name", "T"},
              {"path", "/p"},
              {"createdAt", 1},
              {"updatedAt", 2},
              {"deviceCalibratedAt", 3},
              {"headerVersion", 0},
              {"logEntrySize", 224},
              {"duration", 5000000},
              {"expectedDuration", 0},
              {"delay", 0},
              {"deviceType", "kavel"},
              {"deviceVersion", Json::object()},
              {"isSavedLocal", true}};
}
}  // namespace

TEST(KavelTestModel, DefaultsAndJsonRoundTrip) {
  const KavelTestModel t;
  EXPECT_EQ(t.deviceType, DeviceTypeEnum::kavel);
  EXPECT_EQ(t.length, 0);
  EXPECT_EQ(t.enabledChannels, ActiveChannelEnum::none);
  EXPECT_EQ(t.micOctaveMode, OctaveTypesEnum::oneThird);
  EXPECT_EQ(t.generalInfo.peakCountMire.peaksDosTwo, 85);
  EXPECT_EQ(t.generalInfo.dosimeterMireThree.standard.name, QStringLiteral("N/A"));
  EXPECT_EQ(t.generalInfo.micCalibration.posCalibratedAt, 1665014400000);
  EXPECT_EQ(t.recordSettings.threshold, 85);

  // Collects the keys in the order they were written. Json is an ordered_json, so the comparison
  // below fails on a moved key as well as on a missing or extra one, and it shows that a default
  // model still writes all 27 keys.
  const Json map = t.toJson();
  std::vector<std::string> keys;
  for (auto it = map.begin(); it != map.end(); ++it) keys.push_back(it.key());
  const std::vector<std::string> expected = {"id",
                                             "name",
                                             "createdAt",
                                             "updatedAt",
                                             "duration",
                                             "expectedDuration",
                                             "delay",
                                             "deviceType",
                                             "deviceCalibratedAt",
                                             "deviceId",
                                             "deviceVersion",
                                             "headerVersion",
                                             "path",
                                             "logEntrySize",
                                             "isSavedLocal",
                                             "children",
                                             "serialNumber",
                                             "length",
                                             "micData",
                                             "mireData",
                                             "micOctaveMode",
                                             "mireOctaveMode",
                                             "enabledChannels",
                                             "preCalibratedChannels",
                                             "posCalibratedChannels",
                                             "generalInfo",
                                             "recordSettings"};
  EXPECT_EQ(keys, expected);

  KavelTestModel full;
  full.id = QStringLiteral("D:1:0");
  full.enabledChannels = ActiveChannelEnum::micAndMire;
  KavelChannelDataModel r;
  r.aFast = 85.5;
  r.duration = std::chrono::seconds(3);
  r.channel = ActiveChannelEnum::mire;
  // Sets the last of the 28 bands, so a round trip that drops the end of the array is caught.
  r.octaves[27] = 12.5;
  // Two equal records make sure the list keeps its length and that entries after the first are
  // read too.
  full.mireData = {r, r};
  KavelAudioPeakLogModel e;
  e.dosimeter = KavelChartDosimetersEnum::mireThree;
  full.generalInfo.peaks = {e};
  KavelAudioRecordsLogModel rec;
  rec.path = QStringLiteral("/a/record-1.wav");
  rec.filePosition = AudioFilePositionEnum::both;
  full.generalInfo.records = {rec};
  full.generalInfo.dosimeterMicOne.standard = KavelConstants::kStandards()[2];
  full.children = {TestModel{.name = QStringLiteral("child")}};
  const KavelTestModel back = KavelTestModel::fromJson(full.toJson());
  // Comparing the two JSON forms covers every field that toJson writes, but would miss one that it
  // leaves out. The direct comparisons of a record and a standard below close part of that gap.
  EXPECT_EQ(back.toJson(), full.toJson());
  EXPECT_EQ(back.mireData[1], r);
  EXPECT_EQ(back.generalInfo.dosimeterMicOne.standard, KavelConstants::kStandards()[2]);
}

// A copy of a test reads the same records without copying them; whichever side changes its list
// gets its own records, and the other side keeps what it had.
TEST(KavelTestModel, CopiesShareRecordsUntilOneChanges) {
  KavelTestModel source;
  for (int i = 0; i < 4; ++i) {
    KavelChannelDataModel r;
    r.index = i;
    r.aFast = 60.0 + i;
    source.micData.push_back(r);
  }
  // An independent copy of the records as they were, which later edits to any of the lists cannot
  // reach.
  const std::vector<KavelChannelDataModel> before = source.micData.toVector();
  struct Change {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each receives the
    // list it should change.
    void (*apply)(KavelRecordList&);
  };
  const Change changes[] = {
      {"write through []", [](KavelRecordList& l) { l.edit()[1].aFast = 1.0; }},
      {"push_back", [](KavelRecordList& l) { l.push_back(KavelChannelDataModel{}); }},
      {"erase", [](KavelRecordList& l) { l.erase(l.cbegin() + 1, l.cbegin() + 3); }},
      {"resize", [](KavelRecordList& l) { l.resize(2); }},
      {"clear", [](KavelRecordList& l) { l.clear(); }},
      {"loop by reference",
       [](KavelRecordList& l) {
         for (auto& r : l.edit()) r.doseOne = 5.0;
       }},
      {"back", [](KavelRecordList& l) { l.edit().back().index = 99; }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // Each of the seven changes runs twice, once on the copy and once on the original, because the
    // list left alone must keep its records whichever side is written.
    for (const bool changeTheCopy : {true, false}) {
      // Starts afresh from source in every run, so no change carries over into the next one.
      KavelTestModel original = source;
      KavelTestModel copy = KavelTestModel::clone(original);
      // Reads through a const reference, and the next check shows that reading alone does not end
      // the sharing.
      const KavelTestModel& reader = copy;
      EXPECT_EQ(reader.micData[2].aFast, 62.0);
      EXPECT_TRUE(copy.micData.sharesRecordsWith(original.micData));
      change.apply(changeTheCopy ? copy.micData : original.micData);
      EXPECT_FALSE(copy.micData.sharesRecordsWith(original.micData));
      EXPECT_EQ((changeTheCopy ? original : copy).micData, before);
      // Guards against a change that does nothing: without it, a list that separated but ignored
      // the edit would pass.
      EXPECT_NE((changeTheCopy ? copy : original).micData, before);
    }
  }
  // After all the runs source still holds its first values, though every original was copied from
  // it.
  EXPECT_EQ(source.micData, before);
}

// Reading is strict about wrong types and unknown names but lenient about optional keys that are
// absent. The base map is read first, so a refusal further down comes from the changed key and not
// from the base.
TEST(KavelTestModel, StrictReads) {
  EXPECT_NO_THROW(KavelTestModel::fromJson(baseKeys()));
  const KavelTestModel minimal = KavelTestModel::fromJson(baseKeys());
  EXPECT_EQ(minimal.duration, std::chrono::seconds(5));
  EXPECT_FALSE(minimal.id.has_value());

  struct Case {
    const char* what;
    Json change;  // merged into the base keys
    bool ok;
  };
  const Case cases[] = {
      {"no path", Json{{"path", nullptr}}, false},
      {"device type unknown", Json{{"deviceType", "toaster"}}, false},
      {"octave mode unknown", Json{{"micOctaveMode", "half"}}, false},
      {"octave mode null", Json{{"micOctaveMode", nullptr}}, true},
      {"integer level", Json{{"micData", Json::array({Json{{"aFast", 85}}})}}, true},
      {"real index", Json{{"micData", Json::array({Json{{"index", 1.5}}})}}, false},
      {"29 bands", Json{{"micData", Json::array({Json{{"octaves", std::vector<double>(29, 1.0)}}})}}, false},
      {"standard weight unknown",
       Json{{"generalInfo", Json{{"dosimeterMicOne", Json{{"standard", Json{{"weight", "bFast"}}}}}}}},
       false},
      {"children of maps", Json{{"children", Json::array({Json::object()})}}, true},
  };
  for (const auto& c : cases) {
    Json m = baseKeys();
    for (auto it = c.change.begin(); it != c.change.end(); ++it) {
      // A null at the top level of a change means the key is removed, which is how the missing
      // path is expressed. Any other value replaces the whole entry, without merging nested maps.
      if (it->is_null()) {
        m.erase(it.key());
      } else {
        m[it.key()] = *it;
      }
    }
    if (c.ok) {
      EXPECT_NO_THROW(KavelTestModel::fromJson(m)) << c.what;
    } else {
      EXPECT_ANY_THROW(KavelTestModel::fromJson(m)) << c.what;
    }
  }
  // Acceptance alone does not prove the value arrived, so the integer level is read once more and
  // compared as 85.0.
  const KavelTestModel levels = KavelTestModel::fromJson([] {
    Json m = baseKeys();
    m["micData"] = Json::array({Json{{"aFast", 85}}});
    return m;
  }());
  EXPECT_DOUBLE_EQ(levels.micData[0].aFast, 85.0);
}

TEST(KavelChartCutLogModel, JsonForms) {
  KavelChartCutLogModel c;
  c.id = 2;
  c.start = std::chrono::seconds(10);
  c.end = std::chrono::seconds(70);
  c.doseMireTwoReduction = 1.25;
  c.channel = ActiveChannelEnum::mire;
  c.note.title = QStringLiteral("Cut section 2");
  const Json map = c.toJson();
  EXPECT_EQ(map.begin().key(), "id");
  // Times are written in microseconds: 10 seconds become 10000000.
  EXPECT_EQ(map["start"], 10000000);
  EXPECT_EQ(map["channel"], "mire");
  const KavelChartCutLogModel back = KavelChartCutLogModel::fromJson(map);
  EXPECT_EQ(back.note.title, QStringLiteral("Cut section 2"));
  EXPECT_EQ(back.end, std::chrono::seconds(70));
  EXPECT_DOUBLE_EQ(back.doseMireTwoReduction, 1.25);

  // A null note and absent keys fall back to defaults: the channel becomes mic and the title stays
  // empty. The integer 2 is accepted for a real-valued reduction.
  const KavelChartCutLogModel empty =
      KavelChartCutLogModel::fromJson(Json{{"note", nullptr}, {"doseMicOneReduction", 2}});
  EXPECT_EQ(empty.channel, ActiveChannelEnum::mic);
  EXPECT_TRUE(empty.note.title.isEmpty());
  EXPECT_DOUBLE_EQ(empty.doseMicOneReduction, 2.0);
  EXPECT_ANY_THROW(KavelChartCutLogModel::fromJson(Json{{"channel", "left"}}));
  // Microseconds must be whole, so a fractional start is refused and not rounded.
  EXPECT_ANY_THROW(KavelChartCutLogModel::fromJson(Json{{"start", 1.5}}));
}

TEST(KavelStandards, BuiltInsAndLookups) {
  const auto& service = KavelDosimeterStandardService::instance();
  const KavelStandardModel eu = service.getFromId(QStringLiteral("3"));
  EXPECT_EQ(eu.name, QStringLiteral("EU Dir"));
  EXPECT_EQ(eu.criterion, 87);
  EXPECT_EQ(eu.doublingRate, 3);
  EXPECT_EQ(eu.timeWeight, TimeWeightEnum::impulse);
  EXPECT_EQ(eu.weight, WeightCombinationEnum::aImpulse);
  EXPECT_EQ(service.getFromId(QStringLiteral("5")).threshold, 90);
  // Ids just outside the registered range, and a null string, are reported as unregistered. The
  // lookup then returns a default model instead of throwing, so callers that need to tell the
  // difference have to ask checkIfRegisteredID.
  for (const QString& id : {QStringLiteral("0"), QStringLiteral("7"), QString()}) {
    EXPECT_FALSE(service.checkIfRegisteredID(id));
    EXPECT_EQ(service.getFromId(id), KavelStandardModel{});
  }

  // A custom test name equal to a built-in one gets a numeric suffix, so OSHA becomes OSHA_2. The
  // match is case-sensitive: "nr 15" passes through unchanged, and so does a name that is not
  // built in.
  const std::pair<QString, QString> names[] = {
      {QStringLiteral("OSHA"), QStringLiteral("OSHA_2")},
      {QStringLiteral("NR 15"), QStringLiteral("NR 15_1")},
      {QStringLiteral("nr 15"), QStringLiteral("nr 15")},
      {QStringLiteral("MINE"), QStringLiteral("MINE")},
      {QString(), QStringLiteral("_6")},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(service.handleCustomTestName(in), out) << in.toStdString();

  KavelTestModel t;
  t.enabledChannels = ActiveChannelEnum::mic;
  t.generalInfo.dosimeterMicOne.standard = service.getFromId(QStringLiteral("1"));
  t.generalInfo.dosimeterMicTwo.standard = service.getFromId(QStringLiteral("2"));
  t.generalInfo.dosimeterMicThree.standard.name = QStringLiteral("CUSTOM");
  EXPECT_EQ(service.getSinglesFromTest(t).size(), 7u);
  // The list grows from 7 to 9 entries once mire is enabled and its third dosimeter has standard
  // 5.
  t.enabledChannels = ActiveChannelEnum::micAndMire;
  t.generalInfo.dosimeterMireThree.standard = service.getFromId(QStringLiteral("5"));
  EXPECT_EQ(service.getSinglesFromTest(t).size(), 9u);

  const auto list = service.getSinglesFromTest(t);
  const KavelStandardModel copy = KavelConstants::kStandards()[0];
  // Compares addresses, not values: the copy is a separate object, so a match proves that the name
  // led to the element inside the list. The returned reference is valid only while the list lives.
  EXPECT_EQ(&KavelDosimeterStandardService::getSameInstanceListFromName(copy, list), &list[0]);
  KavelStandardModel other;
  other.name = QStringLiteral("nobody");
  // Without a match the argument itself comes back by reference, so it too must outlive the
  // result.
  EXPECT_EQ(&KavelDosimeterStandardService::getSameInstanceListFromName(other, list), &other);
}

// A test folder is named after its number, with an optional version after an underscore, inside a
// device folder that starts with KAVEL_. The id joins device, number and version with colons, so
// KAVEL_D/12_3 becomes D:12:3.
TEST(TestFileHelper, FoldersAndIds) {
  const QString child = QStringLiteral("/r/Quorvel/Tests/KAVEL_D/12_3");
  EXPECT_EQ(TestFileHelper::getTestVersionFromTestPath(child), QStringLiteral("3"));
  // A folder without a suffix counts as version 0.
  EXPECT_EQ(TestFileHelper::getTestVersionFromTestPath(QStringLiteral("/r/KAVEL_D/12")), QStringLiteral("0"));
  EXPECT_EQ(TestFileHelper::getTestNumberFromTestPath(child), QStringLiteral("12"));
  EXPECT_EQ(TestFileHelper::getDeviceIdFromTestPath(child), QStringLiteral("D"));
  EXPECT_EQ(TestFileHelper::getDevicePathFromTestPath(child), QStringLiteral("/r/Quorvel/Tests/KAVEL_D"));
  EXPECT_EQ(TestFileHelper::getTestIdFromTestPath(child), QStringLiteral("D:12:3"));
  // Backslash paths give the same id as slash paths, and the missing suffix is filled in as 0.
  EXPECT_EQ(TestFileHelper::getTestIdFromTestPath(QStringLiteral("C:\\Users\\u\\KAVEL_D\\12")),
            QStringLiteral("D:12:0"));
  EXPECT_EQ(TestFileHelper::getTestVersionFromTestId(QStringLiteral("D:12:3")), QStringLiteral("3"));
  EXPECT_EQ(TestFileHelper::getTestIdFromTestUniqueId(QStringLiteral("D:12:3")), 12);
  // An id without a number part yields no value, so callers must check before using the result.
  EXPECT_FALSE(TestFileHelper::getTestIdFromTestUniqueId(QStringLiteral("D")).has_value());
  const QString rel =
      TestFileHelper::removeSystemSectionFromTestPath(QStringLiteral("/r/Tests/KAVEL_D/12_1"));
  EXPECT_EQ(rel, QStringLiteral("KAVEL_D/12_1"));
  // Puts a root in front of the relative path and turns its backslash into a slash, so a path
  // stored in either style resolves to the same folder.
  EXPECT_EQ(TestFileHelper::addSystemSectionFromTestPath(QStringLiteral("/r/Tests"),
                                                         QStringLiteral("KAVEL_D\\12_1")),
            QStringLiteral("/r/Tests/KAVEL_D/12_1"));

  EXPECT_TRUE(TestFileHelper::isValidDeviceFolderName(QStringLiteral("KAVEL_0123456789ABCDEF01234567")));
  // Hex digits must be upper case; the same id in lower case is not a device folder name.
  EXPECT_FALSE(TestFileHelper::isValidDeviceFolderName(QStringLiteral("KAVEL_0123456789abcdef01234567")));
  EXPECT_FALSE(TestFileHelper::isValidDeviceFolderName(QStringLiteral("KAVEL_../../x")));
  EXPECT_TRUE(TestFileHelper::isValidTestFolderName(QStringLiteral("12_3")));
  // Separators and dots are refused, so an accepted name stays a single path component.
  EXPECT_FALSE(TestFileHelper::isValidTestFolderName(QStringLiteral("12/..")));
  // Version 0 is expressed by leaving the suffix out; accepting 12_0 would give the same test two
  // folder names.
  EXPECT_FALSE(TestFileHelper::isValidTestFolderName(QStringLiteral("12_0")));
}

TEST(KavelModel, DefaultsJsonAndClone) {
  const KavelModel m;
  EXPECT_EQ(m.type, DeviceTypeEnum::kavel);
  EXPECT_EQ(m.serialNumber, QStringLiteral("N/A"));
  EXPECT_EQ(m.testConfig, KavelTestConfigModel{});
  EXPECT_EQ(m.testConfig.name, QStringLiteral("KAVEL"));
  EXPECT_EQ(m.testConfig.recordTriggerLevel, 90);
  // back() is the value of the last key, so this also fixes testConfig as the last entry written.
  EXPECT_EQ(m.toJson().back(), m.testConfig.toJson());

  // Holds just enough keys for a successful read. The data mode is spelled through the enum's own
  // name, so the test does not depend on its text.
  const Json minimal{{"name", "K"},
                     {"serialNumber", "S1"},
                     {"deviceTimeAt", 5},
                     {"retrievedAt", 6},
                     {"dataMode", DeviceDataModeEnum(DeviceDataModeEnum::notAvailable).name().toStdString()}};
  const KavelModel read = KavelModel::fromJson(minimal);
  // An absent type stays unset, although a default-constructed model has kavel; reading does not
  // fill it in.
  EXPECT_FALSE(read.type.has_value());
  EXPECT_FALSE(read.id.has_value());
  EXPECT_EQ(read.testConfig, KavelTestConfigModel{});
  EXPECT_EQ(read.version.getVersion(), QStringLiteral("1.0.0"));
  Json bad = minimal;
  bad["type"] = "toaster";
  EXPECT_ANY_THROW(KavelModel::fromJson(bad));
  // The serial number is required when reading, even though a default-constructed model has N/A to
  // fall back on.
  Json noSerial = minimal;
  noSerial.erase("serialNumber");
  EXPECT_ANY_THROW(KavelModel::fromJson(noSerial));

  KavelModel withTests;
  withTests.tests = {
      TestModel{.id = QStringLiteral("D:1:0"), .name = QStringLiteral("A"), .path = QStringLiteral("/p")}};
  const KavelModel copy = KavelModel::clone(withTests);
  EXPECT_EQ(copy.tests, withTests.tests);
  // A clone takes over the tests but not the same usbConnection, so the two models must differ
  // here.
  EXPECT_NE(copy.usbConnection, withTests.usbConnection);

  // One key is enough for a config, whereas an unknown time weight is an error.
  EXPECT_EQ(KavelTestConfigModel::fromJson(Json{{"enabledChannel", "mire"}}).enabledChannel,
            ActiveChannelEnum::mire);
  EXPECT_ANY_THROW(KavelTestConfigModel::fromJson(Json{{"recordTimeWeight", "medium"}}));

  const KavelVersionUpdateModel release = KavelVersionUpdateModel::fromJson(
      Json{{"version", "130"}, {"mainFirmwareUri", "https://a/main"}, {"displayFirmwareUri", "https://a/d"}});
  // A version without dots is split digit by digit, so 130 becomes 1.3.0.
  EXPECT_EQ(release.version.getVersion(), QStringLiteral("1.3.0"));
  EXPECT_FALSE(release.descriptions.has_value());
  EXPECT_ANY_THROW(KavelVersionUpdateModel::fromJson(Json{{"mainFirmwareUri", "x"}}));
}
