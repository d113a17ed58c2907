/*
 * Converts plain JSON to and from a typed form in which each value is an object with one key
 * naming its kind. encodeValue and encodeFields call each other to walk nested maps, and
 * decodeValue and decodeFields do the same on the way back. No state is kept, and input that does
 * not fit throws zorp::TypeError. The trip is not symmetric for all kinds: timestamps, references
 * and bytes decode to plain strings, which encode again as stringValue.
 */
#include "core/services/cloud/document_value_codec.h"

#include "zorp_exception/errors.h"

#include <charconv>

namespace quorvel::cloud {

using Json = DocumentValueCodec::Json;

Json DocumentValueCodec::encodeValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return {{"nullValue", nullptr}};
    case Json::value_t::boolean: return {{"booleanValue", value.get<bool>()}};
    // Integers travel as decimal text, so a JSON reader that holds numbers as doubles cannot round
    // them: 12 becomes {"integerValue": "12"}.
    case Json::value_t::number_integer: return {{"integerValue", std::to_string(value.get<std::int64_t>())}};
    case Json::value_t::number_unsigned: return {{"integerValue", std::to_string(value.get<std::uint64_t>())}};
    case Json::value_t::number_float: return {{"doubleValue", value.get<double>()}};
    case Json::value_t::string: return {{"stringValue", value.get<std::string>()}};
    case Json::value_t::array: {
      Json values = Json::array();
      for (const auto& e : value) values.push_back(encodeValue(e));
      // An empty array goes out without a "values" key, and decodeValue reads the missing key back
      // as [].
      if (values.empty()) return {{"arrayValue", Json::object()}};
      return {{"arrayValue", {{"values", values}}}};
    }
    case Json::value_t::object: {
      if (value.empty()) return {{"mapValue", Json::object()}};
      return {{"mapValue", {{"fields", encodeFields(value)}}}};
    }
    default: throw zorp::TypeError("A value of this kind cannot be stored in a document");
  }
}

Json DocumentValueCodec::encodeFields(const Json& map) {
  if (!map.is_object()) throw zorp::TypeError("A document is a map");
  Json out = Json::object();
  for (auto it = map.begin(); it != map.end(); ++it) out[it.key()] = encodeValue(it.value());
  return out;
}

Json DocumentValueCodec::decodeValue(const Json& typed) {
  // Exactly one key is required, and this check must come first because begin() is read next.
  if (!typed.is_object() || typed.size() != 1) throw zorp::TypeError("Malformed document value");
  const std::string& kind = typed.begin().key();
  const Json& v = typed.begin().value();
  if (kind == "nullValue") return nullptr;
  if (kind == "booleanValue" && v.is_boolean()) return v;
  if (kind == "integerValue") {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      std::int64_t out = 0;
      // The whole text must parse: "12a", an empty text and a number beyond 64 bits all end in the
      // throw below.
      const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      if (ec == std::errc() && ptr == s.data() + s.size()) return out;
    }
    throw zorp::TypeError("Malformed integer value");
  }
  if (kind == "doubleValue") {
    // A whole number is taken too and becomes a real, so 3 decodes as 3.0 and stays a doubleValue
    // when encoded again.
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {  // "NaN", "Infinity" and "-Infinity" travel as texts
      const auto& s = v.get_ref<const std::string&>();
      if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
      if (s == "Infinity") return std::numeric_limits<double>::infinity();
      if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    throw zorp::TypeError("Malformed double value");
  }
  if ((kind == "stringValue" || kind == "timestampValue" || kind == "referenceValue" || kind == "bytesValue") &&
      v.is_string()) {
    return v;
  }
  if (kind == "geoPointValue" && v.is_object()) return v;
  if (kind == "arrayValue" && v.is_object()) {
    Json out = Json::array();
    if (v.contains("values")) {
      if (!v["values"].is_array()) throw zorp::TypeError("Malformed array value");
      for (const auto& e : v["values"]) out.push_back(decodeValue(e));
    }
    return out;
  }
  // A missing "fields" key stands for an empty map; a null one is caught in decodeFields.
  if (kind == "mapValue" && v.is_object()) return decodeFields(v.value("fields", Json::object()));
  throw zorp::TypeError("Unknown document value kind: " + kind);
}

Json DocumentValueCodec::decodeFields(const Json& fields) {
  if (fields.is_null()) return Json::object();
  if (!fields.is_object()) throw zorp::TypeError("Malformed document fields");
  Json out = Json::object();
  for (auto it = fields.begin(); it != fields.end(); ++it) out[it.key()] = decodeValue(it.value());
  return out;
}

}  // namespace quorvel::cloud
