#pragma once

#include <QString>
#include <cstdint>

#include "domain/models/json_fields.h"

// A banner of the home page; all four keys are required when read.
struct BannerNewsModel {
  QString title;
  QString imageUrl;
  std::int64_t startedAt = 0;
  std::int64_t createdAt = 0;

  json_fields::Json toJson() const;
  static BannerNewsModel fromJson(const json_fields::Json& map);

  bool operator==(const BannerNewsModel&) const = default;
};
