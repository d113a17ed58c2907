/*
 * Writes the device registry and both sharing lists as JSON arrays. The device header is needed
 * here because the struct's own header only forward-declares DeviceModel.
 */
#include "domain/models/user_subscription_model.h"

#include "domain/models/device_model.h"

using json_fields::Json;

Json UserSubscriptionModel::toJson() const {
  Json deviceList = Json::array();
  for (const auto& device : devices) {
    // Null pointers are skipped, so the array can be shorter than devices.
    if (device) deviceList.push_back(device->toJson());
  }
  Json given = Json::array();
  for (const auto& a : authorizationsGiven) given.push_back(a.toJson());
  Json received = Json::array();
  for (const auto& a : authorizations) received.push_back(a.toJson());
  return Json{{"devices", std::move(deviceList)},
              {"authorizations", std::move(received)},
              {"authorizationsGiven", std::move(given)}};
}
