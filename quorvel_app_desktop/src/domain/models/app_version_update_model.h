#pragma once

#include <QString>

#include "domain/models/version_update_model.h"

// A released version of the desktop application.
class AppVersionUpdateModel : public VersionUpdateModel {
 public:
  AppVersionUpdateModel(QString downloadUri, VersionModel version = {},
                        std::optional<QStringList> descriptions = QStringList());

  QString downloadUri;  // where the installer is downloaded from

  json_fields::Json toJson() const override;
  // "downloadUri" must be a text; "version" is read leniently (VersionModel::fromDynamic); "descriptions"
  // is taken when present.
  static AppVersionUpdateModel fromJson(const json_fields::Json& map);
};
