#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace quorvel::cloud {

// A document's map as the records read and write it (integers and reals kept apart) and its typed form on
// the wire ({"integerValue": "12"}, {"doubleValue": 1.5}, {"mapValue": {"fields": ...}}, ...).
//
// The kinds JSON has no value of its own for are held as a map of one reserved key, so that a value read
// is written back unchanged (an array transform must name an element exactly as it is stored):
//   {"__timestamp__": "2024-05-01T12:00:00.123456Z"}, {"__reference__": "projects/.../documents/c/id"},
//   {"__bytes__": "<base64>"}, {"__geoPoint__": {"latitude": 1.5, "longitude": -3}}.
// Field names of the "__...__" form are reserved by the database, so no stored map can look like these.
// NaN and the infinities are written as the texts "NaN", "Infinity" and "-Infinity".
class DocumentValueCodec {
 public:
  using Json = nlohmann::ordered_json;

  static constexpr const char* kTimestamp = "__timestamp__";
  static constexpr const char* kReference = "__reference__";
  static constexpr const char* kBytes = "__bytes__";
  static constexpr const char* kGeoPoint = "__geoPoint__";

  // Throws zorp::TypeError for a value no document can hold.
  static Json encodeValue(const Json& value);
  static Json encodeFields(const Json& map);  // a JSON object -> {"k": typed, ...}
  // Throws zorp::TypeError for a value the codec does not know.
  static Json decodeValue(const Json& typed);
  static Json decodeFields(const Json& fields);  // absent/empty -> {}
};

}  // namespace quorvel::cloud
