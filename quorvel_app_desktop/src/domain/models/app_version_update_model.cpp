#include "domain/models/app_version_update_model.h"

#include <utility>

using json_fields::Json;
namespace jf = json_fields;

AppVersionUpdateModel::AppVersionUpdateModel(QString uri, VersionModel versionValue,
                                             std::optional<QStringList> descriptionList)
    : VersionUpdateModel(versionValue, std::move(descriptionList)), downloadUri(std::move(uri)) {}

Json AppVersionUpdateModel::toJson() const {
  Json map = VersionUpdateModel::toJson();
  map["downloadUri"] = jf::str(downloadUri);
  return map;
}

AppVersionUpdateModel AppVersionUpdateModel::fromJson(const Json& map) {
  jf::requireObject(map, "AppVersionUpdateModel");
  const QString uri = jf::requireString(map, "downloadUri");
  const auto it = map.find("version");
  const VersionModel versionValue = VersionModel::fromDynamic(it == map.end() ? Json(nullptr) : *it);
  return AppVersionUpdateModel(uri, versionValue, jf::readOptStringList(map, "descriptions"));
}
