#pragma once

#include <QString>
#include <cstdint>

#include "domain/models/json_fields.h"

// A titled note attached to an entry of a test's cut log.
struct NoteModel {
  // createdAt is the current time (DateTimeHelper::getTimestamp).
  explicit NoteModel(QString title = {}, QString description = {});

  QString title;
  QString description;
  std::int64_t createdAt = 0;

  json_fields::Json toJson() const;
  // "createdAt" must be present.
  static NoteModel fromJson(const json_fields::Json& map);

  bool operator==(const NoteModel&) const = default;
};
