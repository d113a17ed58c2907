#include "domain/models/device_model.h"

#include <utility>

#include "quorvel_usb/domain/models/usb_connected_device_model.h"

using json_fields::Json;
namespace jf = json_fields;

DeviceModel::DeviceModel(DeviceModelArgs args)
    : id(std::move(args.id)),
      name(args.name.value_or(QString())),
      version(args.version.value_or(VersionModel{})),
      deviceTimeAt(args.deviceTimeAt.value_or(kDefaultTimestamp)),
      retrievedAt(args.retrievedAt.value_or(kDefaultTimestamp)),
      battery(args.battery.value_or(DeviceBatteryModel{})),
      serialNumber(args.serialNumber.value_or(QStringLiteral("N/A"))),
      protocolVersion(args.protocolVersion.value_or(VersionModel{})),
      type(args.type),
      info(args.info.value_or(DeviceInfoModel{})),
      activities(args.activities ? std::move(*args.activities) : std::vector<DeviceActivityModel>{}),
      logs(args.logs ? std::move(*args.logs) : std::vector<DeviceLogModel>{}),
      tests(args.tests ? std::move(*args.tests) : std::vector<TestModel>{}),
      usbConnection(args.usbConnection ? std::move(args.usbConnection) : newUsbConnection()),
      dataMode(args.dataMode.value_or(DeviceDataModeEnum::notAvailable)) {}

DeviceModel::~DeviceModel() = default;

Json DeviceModel::toJson() const {
  Json activityList = Json::array();
  for (const auto& a : activities) activityList.push_back(a.toJson());
  Json logList = Json::array();
  for (const auto& l : logs) logList.push_back(l.toJson());
  Json testList = Json::array();
  for (const auto& t : tests) testList.push_back(t.toJson());
  return Json{
      {"id", jf::str(id)},
      {"name", jf::str(name)},
      {"serialNumber", jf::str(serialNumber)},
      {"version", version.toJson()},
      {"protocolVersion", protocolVersion.toJson()},
      {"deviceTimeAt", deviceTimeAt},
      {"retrievedAt", retrievedAt},
      {"battery", battery.toJson()},
      {"type", jf::name(type)},
      {"activities", std::move(activityList)},
      {"logs", std::move(logList)},
      {"tests", std::move(testList)},
      {"info", info.toJson()},
      {"usbConnection", usbConnectionJson()},
      {"dataMode", jf::name(dataMode)},
  };
}

namespace {
template <typename T>
std::optional<std::vector<T>> readRecords(const Json& map, const char* key) {
  const Json* list = jf::readList(map, key);
  if (!list) return std::nullopt;
  std::vector<T> out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    if (!item.is_object()) jf::fail(key, "a list of maps");
    out.push_back(T::fromJson(item));
  }
  return out;
}

VersionModel readVersion(const Json& map, const char* key) {
  const auto it = map.find(key);
  return VersionModel::fromDynamic(it == map.end() ? Json(nullptr) : *it);
}
}  // namespace

DeviceModelArgs DeviceModel::argsFromJson(const Json& map) {
  jf::requireObject(map, "DeviceModel");
  DeviceModelArgs args;
  args.id = jf::readOptString(map, "id");
  args.name = jf::readOptString(map, "name");
  args.serialNumber = jf::readOptString(map, "serialNumber");
  args.version = readVersion(map, "version");
  args.protocolVersion = readVersion(map, "protocolVersion");
  args.deviceTimeAt = jf::readOptInt(map, "deviceTimeAt");
  args.retrievedAt = jf::readOptInt(map, "retrievedAt");
  if (const Json* battery = jf::readMap(map, "battery"))
    args.battery = DeviceBatteryModel::fromJson(*battery);
  args.type = jf::readOptEnum<DeviceTypeEnum>(map, "type");
  args.activities = readRecords<DeviceActivityModel>(map, "activities");
  args.logs = readRecords<DeviceLogModel>(map, "logs");
  args.tests = readRecords<TestModel>(map, "tests");
  if (const Json* info = jf::readMap(map, "info")) args.info = DeviceInfoModel::fromJson(*info);
  if (const Json* connection = jf::readMap(map, "usbConnection")) {
    args.usbConnection =
        std::make_shared<UsbConnectedDeviceModel>(UsbConnectedDeviceModel::fromJson(*connection));
  }
  args.dataMode = jf::readOptEnum<DeviceDataModeEnum>(map, "dataMode");
  return args;
}

DeviceModel DeviceModel::fromJson(const Json& map) { return DeviceModel(argsFromJson(map)); }

Json DeviceModel::getGenericData() const {
  if (!id) throw zorp::TypeError("DeviceModel::getGenericData: the device has no id");
  if (!type) throw zorp::TypeError("DeviceModel::getGenericData: the device has no type");
  Json infoMap = info.toJson();
  // The cloud record never carries the instrument PIN.
  infoMap.erase("password");
  return Json{
      {"id", jf::str(id)},
      {"name", jf::str(name)},
      {"serialNumber", jf::str(serialNumber)},
      {"version", version.toJson()},
      {"protocolVersion", protocolVersion.toJson()},
      {"deviceTimeAt", deviceTimeAt},
      {"type", jf::name(type)},
      {"info", std::move(infoMap)},
  };
}

std::shared_ptr<UsbConnectedDeviceModel> DeviceModel::newUsbConnection() {
  return std::make_shared<UsbConnectedDeviceModel>();
}

Json DeviceModel::usbConnectionJson() const {
  return usbConnection ? usbConnection->toJson() : Json(nullptr);
}
