#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/enums/device_type_enum.h"
#include "domain/models/json_fields.h"

// A course card of the learning page.
struct UniversityModel {
  QString title;
  QString subtitle;
  DeviceTypeEnum deviceType = DeviceTypeEnum::kavel;
  std::int64_t startVideo = 0;
  std::int64_t finishVideo = 0;
  std::optional<std::int64_t> numVideos;
  QString url;  // the course's video address

  json_fields::Json toJson() const;
};
