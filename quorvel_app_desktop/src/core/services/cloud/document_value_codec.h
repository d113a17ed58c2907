#pragma once

#include <nlohmann/json.hpp>

namespace quorvel::cloud {

// A document's map as the records read and write it (integers and reals kept apart) and its typed form on
// the wire ({"integerValue": "12"}, {"doubleValue": 1.5}, {"mapValue": {"fields": ...}}, ...).
class DocumentValueCodec {
 public:
  using Json = nlohmann::ordered_json;

  static Json encodeValue(const Json& value);
  static Json encodeFields(const Json& map);  // a JSON object -> {"k": typed, ...}
  // Throws zorp::TypeError for a value the codec does not know.
  static Json decodeValue(const Json& typed);
  static Json decodeFields(const Json& fields);  // absent/empty -> {}
};

}  // namespace quorvel::cloud
