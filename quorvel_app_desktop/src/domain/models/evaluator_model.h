#pragma once

#include <QString>

#include "domain/models/json_fields.h"

// A person who evaluates the tests that a report names.
struct EvaluatorModel {
  // A new record gets a random 6-character identifier.
  explicit EvaluatorModel(QString name = {}, QString register_ = {});

  QString id;
  QString name;
  QString register_;  // document number; key "register"

  json_fields::Json toJson() const;
  // "id" must be a text; it replaces the random one.
  static EvaluatorModel fromJson(const json_fields::Json& map);

  bool operator==(const EvaluatorModel&) const = default;
};
