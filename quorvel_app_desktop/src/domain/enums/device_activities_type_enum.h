/*
 * Names the kinds of entry in the device activity list and gives each its icon. The value is the
 * index into both kNames and kIcons, so a new kind goes to the same position in all three lists.
 */
#pragma once

#include "domain/enums/enum_support.h"

class DeviceActivitiesTypeEnum {
 public:
  enum Value : std::uint8_t {
    reportGenerated,
    reportEdited,
    updatedFirmware,
    updatedDeviceConfig,
    updatedTestConfig,
    reportSent
  };
  static constexpr const char* kEnumName = "DeviceActivitiesTypeEnum";
  static constexpr std::array<const char*, 6> kNames = {"reportGenerated",   "reportEdited",
                                                        "updatedFirmware",   "updatedDeviceConfig",
                                                        "updatedTestConfig", "reportSent"};
  QUORVEL_ENUM_BODY(DeviceActivitiesTypeEnum)

  // Icon asset name for the icon helper, shown at size 64 in the activity list.
  QString icon() const {
    // kCount comes from kNames, so a name added without an icon still compiles and leaves a null
    // pointer in the last place.
    static constexpr std::array<const char*, kCount> kIcons = {"report_generated",    "report_edited",
                                                               "updated_firmware",    "updated_device_config",
                                                               "updated_test_config", "report_sent"};
    return QString::fromLatin1(kIcons[static_cast<std::size_t>(value_)]);
  }
};
