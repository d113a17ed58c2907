#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "domain/enums/device_data_mode_enum.h"
#include "domain/enums/device_type_enum.h"
#include "domain/models/device_activity_model.h"
#include "domain/models/device_battery_model.h"
#include "domain/models/device_info_model.h"
#include "domain/models/device_log_model.h"
#include "domain/models/json_fields.h"
#include "domain/models/test_model.h"
#include "domain/models/version_model.h"

// The device link's record of one instrument's connection (package quorvel_usb).
class UsbConnectedDeviceModel;

// The named arguments of a device record; what is not given takes the default of its field (a fresh
// battery, info record, connection record and fresh lists each time).
struct DeviceModelArgs {
  std::optional<QString> id;
  std::optional<QString> name;
  std::optional<VersionModel> version;
  std::optional<std::int64_t> deviceTimeAt;
  std::optional<std::int64_t> retrievedAt;
  std::optional<DeviceBatteryModel> battery;
  std::optional<QString> serialNumber;
  std::optional<VersionModel> protocolVersion;
  std::optional<DeviceTypeEnum> type;
  std::optional<DeviceInfoModel> info;
  std::optional<std::vector<DeviceActivityModel>> activities;
  std::optional<std::vector<DeviceLogModel>> logs;
  std::optional<std::vector<TestModel>> tests;
  std::shared_ptr<UsbConnectedDeviceModel> usbConnection;
  std::optional<DeviceDataModeEnum> dataMode;
};

// One instrument as the program knows it: from a live USB connection, the cloud's device record or the
// remembered instruments. Families extend it (KavelModel).
class DeviceModel {
 public:
  static constexpr std::int64_t kDefaultTimestamp = 1665014400000;

  explicit DeviceModel(DeviceModelArgs args = {});
  virtual ~DeviceModel();
  DeviceModel(const DeviceModel&) = default;
  DeviceModel& operator=(const DeviceModel&) = default;
  DeviceModel(DeviceModel&&) = default;
  DeviceModel& operator=(DeviceModel&&) = default;

  std::optional<QString> id;  // the instrument's own unique identifier
  QString name;
  VersionModel version;                           // firmware
  std::int64_t deviceTimeAt = kDefaultTimestamp;  // the instrument's clock at the last read
  std::int64_t retrievedAt = kDefaultTimestamp;   // when the program read the instrument
  DeviceBatteryModel battery;
  QString serialNumber = QStringLiteral("N/A");
  VersionModel protocolVersion;
  std::optional<DeviceTypeEnum> type;
  DeviceInfoModel info;
  std::vector<DeviceActivityModel> activities;
  std::vector<DeviceLogModel> logs;
  std::vector<TestModel> tests;
  // Shared by reference with the device link; never empty after construction.
  std::shared_ptr<UsbConnectedDeviceModel> usbConnection;
  DeviceDataModeEnum dataMode = DeviceDataModeEnum::notAvailable;

  // Keys: id, name, serialNumber, version, protocolVersion, deviceTimeAt, retrievedAt, battery, type,
  // activities, logs, tests, info, usbConnection, dataMode. An empty field is written as null.
  virtual json_fields::Json toJson() const;
  // An absent "usbConnection" gives a fresh connection record.
  static DeviceModel fromJson(const json_fields::Json& map);
  // The arguments as a stored map gives them (for readers of derived records).
  static DeviceModelArgs argsFromJson(const json_fields::Json& map);
  // The cloud's device record: id, name, serialNumber, version, protocolVersion, deviceTimeAt, type and
  // info. The instrument PIN stays out of it. Without an id or a type: zorp::TypeError.
  json_fields::Json getGenericData() const;

  // A connection record with that record's defaults.
  static std::shared_ptr<UsbConnectedDeviceModel> newUsbConnection();

 protected:
  json_fields::Json usbConnectionJson() const;
};
