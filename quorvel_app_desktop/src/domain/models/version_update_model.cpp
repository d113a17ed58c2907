/*
 * Holds the text of one release and writes it as JSON, with an absent description list as null and
 * an empty one through strList().
 */
#include "domain/models/version_update_model.h"

#include <utility>

using json_fields::Json;

VersionUpdateModel::VersionUpdateModel(VersionModel versionValue, std::optional<QStringList> descriptionList)
    : version(versionValue), descriptions(std::move(descriptionList)) {}

VersionUpdateModel::~VersionUpdateModel() = default;

Json VersionUpdateModel::toJson() const {
  return Json{{"version", version.toJson()},
              {"descriptions", descriptions ? json_fields::strList(*descriptions) : Json(nullptr)}};
}
