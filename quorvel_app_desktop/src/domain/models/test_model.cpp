/*
 * Converts a test header to and from JSON, together with its children, which are full records of
 * the same type and are handled by recursion. No key is required when reading, but a value that
 * cannot be read, in a child as well, fails the whole read.
 */
#include "domain/models/test_model.h"

using json_fields::Json;
namespace jf = json_fields;

Json TestModel::toJson() const {
  // Starting from an explicit array makes a test without children write an empty list; a plain
  // Json would be null.
  Json childList = Json::array();
  for (const auto& child : children) childList.push_back(child.toJson());
  // The three durations are written as their microsecond count, the unit readDuration expects: 1.5
  // seconds is stored as 1500000.
  return Json{
      {"id", jf::str(id)},
      {"name", jf::str(name)},
      {"createdAt", createdAt},
      {"updatedAt", updatedAt},
      {"duration", duration.count()},
      {"expectedDuration", expectedDuration.count()},
      {"delay", delay.count()},
      {"deviceType", jf::name(deviceType)},
      {"deviceCalibratedAt", deviceCalibratedAt},
      {"deviceId", jf::str(deviceId)},
      {"deviceVersion", deviceVersion.toJson()},
      {"headerVersion", headerVersion},
      {"path", jf::str(path)},
      {"logEntrySize", logEntrySize},
      {"isSavedLocal", isSavedLocal},
      {"children", std::move(childList)},
      {"serialNumber", jf::str(serialNumber)},
  };
}

TestModel TestModel::fromJson(const Json& map) {
  jf::requireObject(map, "TestModel");
  TestModel test;
  test.id = jf::readOptString(map, "id");
  // test.name still holds its member default here, so an absent key gives "N/A".
  test.name = jf::readString(map, "name", test.name);
  test.createdAt = jf::readInt(map, "createdAt", kDefaultTimestamp);
  test.updatedAt = jf::readInt(map, "updatedAt", kDefaultTimestamp);
  test.duration = jf::readDuration(map, "duration");
  test.expectedDuration = jf::readDuration(map, "expectedDuration");
  test.delay = jf::readDuration(map, "delay");
  test.deviceType = jf::readEnum(map, "deviceType", DeviceTypeEnum(DeviceTypeEnum::unknown));
  test.deviceCalibratedAt = jf::readInt(map, "deviceCalibratedAt", kDefaultTimestamp);
  test.deviceId = jf::readOptString(map, "deviceId");
  // Without this key the version keeps the default of its type. A map that is present but
  // incomplete gets the defaults of VersionModel::fromJson instead.
  if (const Json* version = jf::readMap(map, "deviceVersion"))
    test.deviceVersion = VersionModel::fromJson(*version);
  test.headerVersion = jf::readInt(map, "headerVersion", 0);
  test.path = jf::readString(map, "path");
  test.logEntrySize = jf::readInt(map, "logEntrySize", 0);
  test.isSavedLocal = jf::readBool(map, "isSavedLocal", true);
  if (const Json* list = jf::readList(map, "children")) {
    for (const auto& child : *list) {
      // Checked before the recursion so that the failure is raised for the key "children" and not
      // for a TestModel map.
      if (!child.is_object()) jf::fail("children", "a list of maps");
      test.children.push_back(fromJson(child));
    }
  }
  test.serialNumber = jf::readOptString(map, "serialNumber");
  return test;
}
