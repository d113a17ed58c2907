#pragma once

#include <QString>

#include "domain/models/json_fields.h"

// A company whose workplace the tests and reports describe.
struct AnalyzedCompanyModel {
  // A new record gets a random 6-character identifier.
  explicit AnalyzedCompanyModel(QString name = {}, QString email = {}, QString register_ = {},
                                QString location = {});

  QString id;
  QString name;
  QString email;
  QString register_;  // key "register"
  QString location;

  json_fields::Json toJson() const;
  // "id" must be a text; it replaces the random one.
  static AnalyzedCompanyModel fromJson(const json_fields::Json& map);

  bool operator==(const AnalyzedCompanyModel&) const = default;
};
