#pragma once

#include <QString>
#include <cstdint>
#include <span>

#include "domain/models/json_fields.h"

// A firmware, protocol or application version, written "1.0.0" (build and buildAt are not shown).
struct VersionModel {
  int major = 1;
  int minor = 0;
  int patch = 0;
  int build = 0;
  std::int64_t buildAt = 0;

  QString getVersion() const;

  json_fields::Json toJson() const;
  // "major" absent gives 1, the other four absent give 0.
  static VersionModel fromJson(const json_fields::Json& map);
  // The instrument's three-byte version; fewer than three bytes: zorp::IndexError.
  static VersionModel fromByteList(std::span<const std::uint8_t> bytes);
  // A version value of a cloud document: null or another kind gives 1.0.0; a map gives its required
  // integers "major", "minor", "patch"; an integer is written in decimal and a text (or that decimal text)
  // is padded on the left with "0" to three characters, whose first three are one digit each ("120" gives
  // 1.2.0, "7" gives 0.0.7). A missing map key or a character that is not a digit fails the read.
  static VersionModel fromDynamic(const json_fields::Json& value);

  bool operator==(const VersionModel&) const = default;
};
