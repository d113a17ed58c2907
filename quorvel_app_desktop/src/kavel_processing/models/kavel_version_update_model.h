#pragma once

#include <QString>

#include "domain/models/version_update_model.h"

// One firmware release of the Kavel family.
class KavelVersionUpdateModel : public VersionUpdateModel {
 public:
  KavelVersionUpdateModel() = default;
  KavelVersionUpdateModel(VersionModel version, std::optional<QStringList> descriptions,
                          QString mainFirmwareUri, QString displayFirmwareUri);

  QString mainFirmwareUri;
  QString displayFirmwareUri;

  json_fields::Json toJson() const override;
  // Both image addresses are required; "version" absent gives 1.0.0, a number or digit text 120 gives
  // 1.2.0; "descriptions" absent gives none.
  static KavelVersionUpdateModel fromJson(const json_fields::Json& map);
};
