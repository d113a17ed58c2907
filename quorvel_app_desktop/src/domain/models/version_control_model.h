#pragma once

#include <memory>
#include <vector>

#include "domain/models/json_fields.h"
#include "domain/models/version_model.h"
#include "domain/models/version_update_model.h"

// The cloud's version record of the application or of an instrument family.
struct VersionControlModel {
  VersionModel latestVersion;
  // Application entries or an instrument family's entries; each is written by its own writer.
  std::vector<std::shared_ptr<const VersionUpdateModel>> versions;

  json_fields::Json toJson() const;
};
