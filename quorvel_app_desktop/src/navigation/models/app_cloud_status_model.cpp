/*
 * Maps the maintenance record to and from JSON under the same three keys, so a written record
 * reads back equal.
 */
#include "navigation/models/app_cloud_status_model.h"

nlohmann::ordered_json AppCloudStatusModel::toJson() const {
  return {{"isUnderMaintenance", isUnderMaintenance},
          {"hasScheduledMaintenance", hasScheduledMaintenance},
          {"expectedOnlineAt", expectedOnlineAt}};
}

AppCloudStatusModel AppCloudStatusModel::fromJson(const nlohmann::ordered_json& map) {
  AppCloudStatusModel m;
  // The order of the tests matters: on a const object operator[] needs an existing key, and
  // get<bool>() throws on null instead of keeping the default.
  if (map.contains("isUnderMaintenance") && !map["isUnderMaintenance"].is_null())
    m.isUnderMaintenance = map["isUnderMaintenance"].get<bool>();
  if (map.contains("hasScheduledMaintenance") && !map["hasScheduledMaintenance"].is_null())
    m.hasScheduledMaintenance = map["hasScheduledMaintenance"].get<bool>();
  if (map.contains("expectedOnlineAt") && !map["expectedOnlineAt"].is_null())
    m.expectedOnlineAt = map["expectedOnlineAt"].get<std::int64_t>();
  return m;
}
