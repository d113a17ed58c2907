/*
 * Holds one notification as a plain value with JSON conversion and field-by-field equality.
 */
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "domain/enums/notifications_status_enum.h"
#include "domain/models/json_fields.h"

struct NotificationModel {
  QString id;
  QString image;  // an image address
  QString subtitle;
  QString title;
  QString message;
  // An unset url is written as null and an empty one as an empty text, so the two stay distinct
  // when read back.
  std::optional<QString> url;
  std::int64_t createdAt = 0;
  NotificationsStatusEnum status = NotificationsStatusEnum::unread;

  json_fields::Json toJson() const;
  // An absent "createdAt" gives the time of reading.
  static NotificationModel fromJson(const json_fields::Json& map);

  bool operator==(const NotificationModel&) const = default;
};
