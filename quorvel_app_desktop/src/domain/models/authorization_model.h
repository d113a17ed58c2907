#pragma once

#include <QString>

#include "domain/models/json_fields.h"

// One sharing grant: the other account's e-mail and user id.
struct AuthorizationModel {
  QString email;
  QString id;

  json_fields::Json toJson() const;
  static AuthorizationModel fromJson(const json_fields::Json& map);

  bool operator==(const AuthorizationModel&) const = default;
};
