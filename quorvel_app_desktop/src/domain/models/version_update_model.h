#pragma once

#include <QStringList>
#include <optional>

#include "domain/models/json_fields.h"
#include "domain/models/version_model.h"

// One released version. Entries of the application and of each instrument family derive from it.
class VersionUpdateModel {
 public:
  explicit VersionUpdateModel(VersionModel version = {},
                              std::optional<QStringList> descriptions = QStringList());
  virtual ~VersionUpdateModel();
  VersionUpdateModel(const VersionUpdateModel&) = default;
  VersionUpdateModel& operator=(const VersionUpdateModel&) = default;

  VersionModel version;
  // What changed; absent when a read record had none.
  std::optional<QStringList> descriptions;

  // {"version", "descriptions"}; derived entries add their own keys.
  virtual json_fields::Json toJson() const;
};
