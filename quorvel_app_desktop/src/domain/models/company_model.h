#pragma once

#include <QString>

#include "domain/models/json_fields.h"

struct CompanyModel {
  QString name;
  QString email;
  QString phone;
  QString register_;  // the company's document number; key "register"
  QString imageLogo;  // the logo's address
  QString address;

  json_fields::Json toJson() const;
  static CompanyModel fromJson(const json_fields::Json& map);

  bool operator==(const CompanyModel&) const = default;
};
