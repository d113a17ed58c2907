#pragma once

#include "domain/models/json_fields.h"
#include "domain/models/version_model.h"

// Values of cloud documents that come in more than one stored form.
class FirebaseParseAdapter {
 public:
  FirebaseParseAdapter() = delete;

  // Missing, null, a fractional number, a truth value or a list: 1.0.0. A map: its integer "major",
  // "minor", "patch". An integer or a text: three digits after left-padding with "0" ("143" is 1.4.3).
  // A text that does not start with three digits, or a map without the three integers, fails the read.
  static VersionModel dynamicToVersionModel(const json_fields::Json& value) {
    return VersionModel::fromDynamic(value);
  }
};
