#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "device_link_app/services/device_service.h"
#include "device_link_app/services/device_update_service.h"

class DevicesRepository;
class UpdateRepository;

// The cloud records behind the device service and the firmware update service.
class DeviceCloudSources {
 public:
  DeviceCloudSources() = delete;

  // Lookups and rewrites of "devices"/<serial number>; a rewrite runs on its own and its result is not
  // looked at.
  static DeviceRegistry registry(std::shared_ptr<DevicesRepository> repository);
  // The release lists from "updates"/<family>; the account's families from accountDeviceTypes (empty when
  // not given).
  static DeviceUpdateSources updates(UpdateRepository& repository,
                                     std::function<std::vector<DeviceTypeEnum>()> accountDeviceTypes);
};
