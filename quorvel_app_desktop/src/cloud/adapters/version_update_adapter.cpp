/*
 * Reads a version record by checking its type first, then its latest version, then its entries,
 * whose model class depends on the type. Unusable types end early with a default record, while a
 * malformed list throws.
 */
#include "cloud/adapters/version_update_adapter.h"

#include "cloud/adapters/firebase_parse_adapter.h"
#include "domain/models/app_version_update_model.h"
#include "kavel_processing/models/kavel_version_update_model.h"
#include "zorp_exception/errors.h"

using json_fields::Json;

VersionControlModel VersionUpdateAdapter::getVersionFromData(const Json& map) {
  VersionControlModel record;
  if (!map.is_object()) return record;
  const auto type = map.find("type");
  if (type == map.end() || !type->is_string()) return record;
  const std::string kind = type->get<std::string>();
  const bool isKavel = kind == kKavelType;
  if (!isKavel && kind != kDesktopType) return record;

  // A missing list returns before latestVersion is read; a null one returns after, so that record
  // keeps its latest version.
  const auto versions = map.find("versions");
  if (versions == map.end()) return record;
  const auto latest = map.find("latestVersion");
  // A missing field is passed on as null, so both cases take the same path.
  record.latestVersion =
      FirebaseParseAdapter::dynamicToVersionModel(latest == map.end() ? Json(nullptr) : *latest);
  if (versions->is_null()) return record;
  if (!versions->is_array()) throw zorp::TypeError("\"versions\" of a version record is not a list");
  for (const Json& entry : *versions) {
    if (isKavel) {
      record.versions.push_back(
          std::make_shared<KavelVersionUpdateModel>(KavelVersionUpdateModel::fromJson(entry)));
    } else {
      record.versions.push_back(
          std::make_shared<AppVersionUpdateModel>(AppVersionUpdateModel::fromJson(entry)));
    }
  }
  return record;
}
