#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "plugin_embedding/encodable_value.h"

namespace quorvel_usb {

using Json = nlohmann::ordered_json;

// Conversions between channel values and the program's JSON values.
class ConversionHelper {
 public:
  // Each byte as two upper-case hexadecimal digits, concatenated: {0x0A, 0xFF, 0x00} -> "0AFF00".
  static QString getStringConcatenateFromByteList(const std::vector<std::uint8_t>& bytes);

  // Channel value as JSON: integers stay integers, reals reals, typed lists become arrays. A map key
  // that is no text throws zorp::TypeError.
  static Json toJson(const plugin_embedding::EncodableValue& value);
  // Like toJson, but a map key that is no text is written as its JSON text instead of throwing.
  static Json toJsonLenient(const plugin_embedding::EncodableValue& value);
  // JSON as a channel value; integers as int32 when they fit, else int64.
  static plugin_embedding::EncodableValue fromJson(const Json& json);
};

}  // namespace quorvel_usb
