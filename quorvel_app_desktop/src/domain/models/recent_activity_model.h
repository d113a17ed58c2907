/*
 * Holds one activity entry as a value with JSON conversion and field-by-field equality.
 */
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/enums/recent_activities_type_enum.h"
#include "domain/models/json_fields.h"

struct RecentActivityModel {
  // Without a time it gets the current time.
  RecentActivityModel(std::optional<std::int64_t> createdAt, QString title, RecentActivitiesTypeEnum type,
                      QString subtitle = {});

  QString title;
  QString subtitle;
  // The constructor overrides this 0 with the given or current time, and there is no default
  // constructor that would leave it in place.
  std::int64_t createdAt = 0;
  RecentActivitiesTypeEnum type = RecentActivitiesTypeEnum::general;

  json_fields::Json toJson() const;
  static RecentActivityModel fromJson(const json_fields::Json& map);

  bool operator==(const RecentActivityModel&) const = default;
};
