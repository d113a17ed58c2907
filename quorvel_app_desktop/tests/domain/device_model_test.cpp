/*
 * Checks the device record and the smaller records inside it: defaults, reading from JSON,
 * writing, and the reduced form made by getGenericData(). The helpers at the top serve several
 * tests: keys() turns a map into its list of names, so one comparison covers both presence and
 * order, and expectDefaults() describes a device with nothing set. An absent value reads as its
 * default, while a wrong one throws zorp::TypeError or zorp::ArgumentError. The connection record
 * is held by pointer, so whether two devices share it is checked separately from their other
 * values.
 */
#include <gtest/gtest.h>

#include "domain/models/device_model.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"
#include "zorp_exception/zorp_exception.h"

using json_fields::Json;

namespace {
// Returns the names in the order in which the map is walked, which for these records is the order
// they were written.
std::vector<std::string> keys(const Json& map) {
  std::vector<std::string> out;
  for (const auto& item : map.items()) out.push_back(item.key());
  return out;
}

// Used for a newly built record and for one read from an empty map, so the two ways of getting
// defaults cannot drift apart. The type is left to the callers.
void expectDefaults(const DeviceModel& device) {
  EXPECT_TRUE(device.name.isEmpty());
  EXPECT_EQ(device.serialNumber, QStringLiteral("N/A"));
  EXPECT_EQ(device.version.getVersion(), QStringLiteral("1.0.0"));
  EXPECT_EQ(device.protocolVersion.getVersion(), QStringLiteral("1.0.0"));
  // Both times start from the same constant and not from the clock, so a device with no time of
  // its own looks the same on every run.
  EXPECT_EQ(device.deviceTimeAt, 1665014400000);
  EXPECT_EQ(device.retrievedAt, 1665014400000);
  EXPECT_EQ(device.battery.percentage, 100);
  EXPECT_EQ(device.battery.status, BatteryStatusEnum::discharging);
  EXPECT_EQ(device.battery.timeLeft.count(), 0);
  EXPECT_EQ(device.info, DeviceInfoModel{});
  EXPECT_TRUE(device.activities.empty());
  EXPECT_TRUE(device.logs.empty());
  EXPECT_TRUE(device.tests.empty());
  // Even a device that was never connected has a connection record, so code may read through the
  // pointer of a default device.
  ASSERT_NE(device.usbConnection, nullptr);
  EXPECT_EQ(device.dataMode, DeviceDataModeEnum::notAvailable);
}
}  // namespace

TEST(DeviceModelTest, DefaultsAreFreshForEachRecord) {
  DeviceModel first;
  const DeviceModel second;
  expectDefaults(first);
  EXPECT_FALSE(first.type.has_value());
  EXPECT_EQ(first.info.freeStorage, 16384);
  EXPECT_EQ(first.info.brightness, 100);
  EXPECT_EQ(first.info.language, LanguageEnum::english);
  // The addresses must differ. With one shared default object, the rename below would show up in
  // every device.
  EXPECT_NE(first.usbConnection, second.usbConnection);
  // Changes one record through its list and through its pointer, then looks at the other to see
  // that neither change reached it.
  first.tests.push_back(TestModel{});
  first.usbConnection->name = QStringLiteral("changed");
  EXPECT_TRUE(second.tests.empty());
  EXPECT_TRUE(second.usbConnection->name.isEmpty());
  // A copy shares the connection record, as the device link expects.
  const DeviceModel copy = first;
  // Copying a device copies the pointer, not the record behind it: a change made through the copy
  // is seen in the original too. The lists, by contrast, are separate.
  EXPECT_EQ(copy.usbConnection, first.usbConnection);
}

TEST(DeviceModelTest, ReadsEmptyAndTypedMaps) {
  const DeviceModel empty = DeviceModel::fromJson(Json::object());
  expectDefaults(empty);
  EXPECT_FALSE(empty.type.has_value());
  EXPECT_EQ(DeviceModel::fromJson(Json::parse(R"({"type": "kavel"})")).type, DeviceTypeEnum::kavel);
  // An unknown type name is refused instead of being read as no type, which is what an absent key
  // gives. The wrongly shaped values below raise TypeError.
  EXPECT_THROW((void)DeviceModel::fromJson(Json::parse(R"({"type": "blender"})")), zorp::ArgumentError);
  EXPECT_THROW((void)DeviceModel::fromJson(Json::parse(R"({"tests": [3]})")), zorp::TypeError);
  EXPECT_THROW((void)DeviceModel::fromJson(Json::parse(R"({"battery": []})")), zorp::TypeError);
  EXPECT_THROW((void)DeviceModel::fromJson(Json::parse(R"({"deviceTimeAt": "now"})")), zorp::TypeError);
}

TEST(DeviceModelTest, VersionValuesAreReadLeniently) {
  struct Case {
    const char* json;
    const char* version;
  };
  // Whole numbers and digit strings are split into digits: 120 gives 1.2.0, "7" is filled up on
  // the left to 0.0.7, and "1234" keeps its first three digits as 1.2.3. A list, a fraction or
  // null is ignored in favour of 1.0.0. The object form needs no buildAt.
  const Case cases[] = {
      {R"({"version": 120})", "1.2.0"},
      {R"({"version": "7"})", "0.0.7"},
      {R"({"version": "1234"})", "1.2.3"},
      {R"({"version": [1, 2, 3]})", "1.0.0"},
      {R"({"version": 1.5})", "1.0.0"},
      {R"({"version": null})", "1.0.0"},
      {R"({"version": {"major": 3, "minor": 1, "patch": 4, "build": 9}})", "3.1.4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceModel::fromJson(Json::parse(c.json)).version.getVersion(), QString::fromLatin1(c.version))
        << c.json;
  }
  EXPECT_EQ(DeviceModel::fromJson(Json::parse(R"({"protocolVersion": 203})")).protocolVersion.getVersion(),
            QStringLiteral("2.0.3"));
  // Leniency has limits: a text that is not a whole number and a negative number are refused, and
  // an object with major alone fails as well, although a list in the same place would give the
  // default.
  EXPECT_THROW((void)DeviceModel::fromJson(Json::parse(R"({"version": "1.2"})")), zorp::ArgumentError);
  EXPECT_THROW((void)DeviceModel::fromJson(Json::parse(R"({"version": -5})")), zorp::ArgumentError);
  EXPECT_THROW((void)DeviceModel::fromJson(Json::parse(R"({"version": {"major": 1}})")), zorp::TypeError);
}

TEST(DeviceModelTest, WritesKeysInOrderAndReadsBack) {
  DeviceModel device(
      {.id = QStringLiteral("0A1B"),
       .name = QStringLiteral("Line 3"),
       .version = VersionModel{.major = 2, .minor = 4, .patch = 1},
       .deviceTimeAt = 1700000000000,
       .battery =
           DeviceBatteryModel{
               .percentage = 40, .status = BatteryStatusEnum::charging, .timeLeft = std::chrono::minutes(90)},
       .serialNumber = QStringLiteral("K3-77"),
       .type = DeviceTypeEnum::kavel,
       .info = DeviceInfoModel{.password = QStringLiteral("4321"), .brightness = 40},
       .activities = std::vector<DeviceActivityModel>{{.title = QStringLiteral("Exported"),
                                                       .type = DeviceActivitiesTypeEnum::reportSent}},
       .logs = std::vector<DeviceLogModel>{{.byte = 3, .message = QStringLiteral("Low battery")}},
       .tests = std::vector<TestModel>{TestModel{.id = QStringLiteral("0A1B:1:0")}},
       .dataMode = DeviceDataModeEnum::history});
  const Json map = device.toJson();
  EXPECT_EQ(keys(map),
            (std::vector<std::string>{"id", "name", "serialNumber", "version", "protocolVersion",
                                      "deviceTimeAt", "retrievedAt", "battery", "type", "activities", "logs",
                                      "tests", "info", "usbConnection", "dataMode"}));
  // The remaining time is written in microseconds: 90 minutes are 90 * 60 * 1000000 = 5400000000,
  // which no longer fits in 32 bits, so readers need a 64-bit value.
  EXPECT_EQ(map["battery"].dump(),
            R"({"id":null,"percentage":40,"status":"charging","timeLeft":5400000000})");
  EXPECT_EQ(map["logs"][0].dump(),
            R"({"id":null,"byte":3,"message":"Low battery","type":null,"createdAt":null})");
  EXPECT_EQ(map["dataMode"], "history");
  EXPECT_TRUE(map["usbConnection"].is_object());

  // Goes through text and back, so the check covers what a stored file would hold and not just the
  // map in memory.
  const DeviceModel read = DeviceModel::fromJson(Json::parse(map.dump()));
  // Compares the written forms, which also covers the connection record by its content; its
  // pointer could not be equal in a record that was read anew.
  EXPECT_EQ(read.toJson(), map);
  EXPECT_EQ(read.info.brightness, 40);
  EXPECT_EQ(read.battery.timeLeft, std::chrono::minutes(90));
  ASSERT_EQ(read.tests.size(), 1u);
  EXPECT_EQ(read.tests[0].id, QStringLiteral("0A1B:1:0"));
}

// The reduced record drops the battery, logs, tests, activities, connection, retrieval time and
// data mode, and takes the password out of info.
TEST(DeviceModelTest, CloudRecordLeavesThePinOut) {
  const DeviceModel device({.id = QStringLiteral("0A1B"),
                            .type = DeviceTypeEnum::kavel,
                            .info = DeviceInfoModel{.password = QStringLiteral("4321")}});
  const Json data = device.getGenericData();
  EXPECT_EQ(keys(data), (std::vector<std::string>{"id", "name", "serialNumber", "version", "protocolVersion",
                                                  "deviceTimeAt", "type", "info"}));
  EXPECT_EQ(data["type"], "kavel");
  EXPECT_FALSE(data["info"].contains("password"));
  // The full info record has 11 keys, so 10 are left once the password is gone; a key added to
  // info changes this count.
  EXPECT_EQ(data["info"].size(), 10u);
  // Searches the whole text, so the PIN would be found under a different key or in another part of
  // the record too.
  EXPECT_EQ(data.dump().find("4321"), std::string::npos);
  // Both id and type are required here, although the device itself may exist without them: the
  // first record lacks the id, the second the type.
  EXPECT_THROW((void)DeviceModel({.type = DeviceTypeEnum::kavel}).getGenericData(), zorp::TypeError);
  EXPECT_THROW((void)DeviceModel({.id = QStringLiteral("x")}).getGenericData(), zorp::TypeError);
}

TEST(DeviceRecordsTest, InfoBatteryAndVersionReaders) {
  EXPECT_EQ(DeviceInfoModel::fromJson(Json::object()), DeviceInfoModel{});
  // One given key leaves the rest at their defaults, including the password.
  const DeviceInfoModel dim = DeviceInfoModel::fromJson(Json::parse(R"({"brightness": 40})"));
  EXPECT_EQ(dim.brightness, 40);
  EXPECT_EQ(dim.displayTimeout, 5);
  EXPECT_EQ(dim.inactivityTimeout, 1);
  EXPECT_EQ(dim.password, DeviceInfoModel::defaultPassword());
  EXPECT_EQ(keys(dim.toJson()),
            (std::vector<std::string>{"freeStorage", "totalStorage", "testsPerformed", "password", "language",
                                      "brightness", "displayTimeout", "inactivityTimeout",
                                      "lastCalibrationAt", "nextCalibrationAt", "isDarkTheme"}));
  EXPECT_THROW((void)DeviceInfoModel::fromJson(Json::parse(R"({"language": "klingon"})")),
               zorp::ArgumentError);

  const std::uint8_t bytes[] = {3, 1, 4};
  EXPECT_EQ(VersionModel::fromByteList(bytes).getVersion(), QStringLiteral("3.1.4"));
  // Three bytes are the minimum. The span covers only the first two of the array, so the read must
  // stop at the span's length and not at the array's.
  EXPECT_THROW((void)VersionModel::fromByteList(std::span(bytes, 2)), zorp::IndexError);
  EXPECT_THROW((void)VersionModel::fromByteList({}), zorp::IndexError);
  const VersionModel v = VersionModel::fromJson(Json::object());
  EXPECT_EQ(v, VersionModel{});
  // build and buildAt survive the round trip but do not appear in getVersion(), so two different
  // builds can show the same text.
  const VersionModel full{.major = 4, .minor = 2, .patch = 0, .build = 17, .buildAt = 1700000000000};
  EXPECT_EQ(VersionModel::fromJson(full.toJson()), full);
  EXPECT_EQ(full.getVersion(), QStringLiteral("4.2.0"));

  const DeviceActivityModel activity = DeviceActivityModel::fromJson(Json::object());
  EXPECT_EQ(activity.type, DeviceActivitiesTypeEnum::reportGenerated);
  // Unset fields are written as null and keep their keys; only the type has a default.
  EXPECT_EQ(activity.toJson().dump(),
            R"({"title":null,"createdAt":null,"subtitle":null,"url":null,"type":"reportGenerated"})");
  // Walks all the values, so a type added without an icon is caught here.
  for (const auto type : DeviceActivitiesTypeEnum::values()) EXPECT_FALSE(type.icon().isEmpty());
}
