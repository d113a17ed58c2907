/*
 * Writes the latest version and the list of version entries as JSON, leaving out null entries.
 */
#include "domain/models/version_control_model.h"

using json_fields::Json;

Json VersionControlModel::toJson() const {
  Json entries = Json::array();
  for (const auto& entry : versions) {
    if (entry) entries.push_back(entry->toJson());
  }
  return Json{{"latestVersion", latestVersion.toJson()}, {"versions", std::move(entries)}};
}
