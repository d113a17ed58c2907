/*
 * Formats a version and builds one from a JSON map, from raw bytes or from a JSON value whose kind
 * is found out at run time. The map reader fills gaps with defaults, while the other two reject
 * incomplete maps or short byte lists.
 */
#include "domain/models/version_model.h"

#include "zorp_exception/errors.h"

using json_fields::Json;

// The build number is not part of the text: major 1, minor 4, patch 2 gives "1.4.2" for any build.
QString VersionModel::getVersion() const {
  return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
}

Json VersionModel::toJson() const {
  return Json{{"major", major}, {"minor", minor}, {"patch", patch}, {"build", build}, {"buildAt", buildAt}};
}

namespace {
// The range is checked before the cast, which would otherwise change the value: 2147483648 throws.
int toSmallInt(std::int64_t value, const char* key) {
  if (value < INT32_MIN || value > INT32_MAX) json_fields::fail(key, "an integer of 32 bits");
  return static_cast<int>(value);
}
}  // namespace

VersionModel VersionModel::fromJson(const Json& map) {
  json_fields::requireObject(map, "VersionModel");
  // Only major defaults to 1, so an empty map reads as 1.0.0.
  return {.major = toSmallInt(json_fields::readInt(map, "major", 1), "major"),
          .minor = toSmallInt(json_fields::readInt(map, "minor", 0), "minor"),
          .patch = toSmallInt(json_fields::readInt(map, "patch", 0), "patch"),
          .build = toSmallInt(json_fields::readInt(map, "build", 0), "build"),
          .buildAt = json_fields::readInt(map, "buildAt", 0)};
}

VersionModel VersionModel::fromByteList(std::span<const std::uint8_t> bytes) {
  // Bytes after the third are ignored: 2, 10, 3, 7 gives 2.10.3.
  if (bytes.size() < 3) {
    throw zorp::IndexError("A version needs 3 bytes, got " + std::to_string(bytes.size()));
  }
  return {.major = bytes[0], .minor = bytes[1], .patch = bytes[2], .build = 0, .buildAt = 0};
}

// A map must have all three parts, and its build data is not taken over. An integer or text is
// read as one digit per part, and a value of another kind, such as null, gives a default-built
// version.
VersionModel VersionModel::fromDynamic(const Json& value) {
  if (value.is_object()) {
    return {.major = toSmallInt(json_fields::requireInt(value, "major"), "major"),
            .minor = toSmallInt(json_fields::requireInt(value, "minor"), "minor"),
            .patch = toSmallInt(json_fields::requireInt(value, "patch"), "patch"),
            .build = 0,
            .buildAt = 0};
  }
  std::string text;
  if (value.is_number_integer()) {
    text = value.dump();
  } else if (value.is_string()) {
    text = value.get<std::string>();
  } else {
    return {};
  }
  while (text.size() < 3) text.insert(text.begin(), '0');
  // The padding restores leading zeros that an integer cannot carry: 12 becomes "012" and then
  // 0.1.2. An empty text becomes 0.0.0, and a negative number throws at its minus sign.
  int digits[3] = {0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') throw zorp::ArgumentError("Invalid version text: \"" + text + "\"");
    digits[i] = c - '0';
  }
  return {.major = digits[0], .minor = digits[1], .patch = digits[2], .build = 0, .buildAt = 0};
}
