/*
 * Converts between plain JSON values and the typed form of the document database, where each value
 * is a one-key object whose key names its kind: 5 becomes {"integerValue": "5"} and back. Maps and
 * arrays recurse: the value functions hand a map's members to the field functions, which call the
 * value functions for each member. Kinds that JSON lacks travel on the plain side as a one-key map
 * under a reserved tag, and both directions look these up in one table. A value that doesn't fit
 * throws zorp::TypeError, so no partly converted result is returned.
 */
#include "cloud/document_value_codec.h"

#include "zorp_exception/errors.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace quorvel::cloud {

using Json = DocumentValueCodec::Json;

namespace {

// Pairs the key that marks the value on the plain side with the key that names its kind on the
// wire.
struct Tagged {
  const char* tag;
  const char* kind;
};
// Read by both directions, so a new row whose payload is a string works for encoding and decoding
// alike; a payload of another shape needs its own check beside the geo point's.
constexpr Tagged kTagged[] = {
    {DocumentValueCodec::kTimestamp, "timestampValue"},
    {DocumentValueCodec::kReference, "referenceValue"},
    {DocumentValueCodec::kBytes, "bytesValue"},
    {DocumentValueCodec::kGeoPoint, "geoPointValue"},
};

// The wire kind of a map that holds one of the tagged kinds, nullptr for a plain map.
const Tagged* taggedOf(const Json& map) {
  // The tag counts only as the sole key: a map with a tag and a second key is encoded as an
  // ordinary map.
  if (!map.is_object() || map.size() != 1) return nullptr;
  for (const auto& t : kTagged) {
    if (map.begin().key() == t.tag) return &t;
  }
  return nullptr;
}

// Either coordinate may be absent, so {"latitude": 1.5} and even {} pass; another key or a
// coordinate that isn't a number fails.
bool isGeoPoint(const Json& v) {
  if (!v.is_object()) return false;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if ((it.key() != "latitude" && it.key() != "longitude") || !it.value().is_number()) return false;
  }
  return true;
}

// JSON has no literal for NaN or the infinities, so they go as texts, which decodeValue turns back
// into doubles.
Json encodeDouble(double d) {
  if (std::isnan(d)) return {{"doubleValue", "NaN"}};
  if (std::isinf(d)) return {{"doubleValue", d > 0 ? "Infinity" : "-Infinity"}};
  return {{"doubleValue", d}};
}

}  // namespace

Json DocumentValueCodec::encodeValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return {{"nullValue", nullptr}};
    case Json::value_t::boolean:
      return {{"booleanValue", value.get<bool>()}};
    case Json::value_t::number_integer:
      // Sent as decimal text, so a reader that holds JSON numbers as doubles can't round it.
      return {{"integerValue", std::to_string(value.get<std::int64_t>())}};
    case Json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // The wire integer is signed: 9223372036854775807 still passes, 9223372036854775808 is
      // refused rather than wrapped to a negative number.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw zorp::TypeError("An integer beyond 64 bits cannot be stored in a document");
      }
      return {{"integerValue", std::to_string(u)}};
    }
    case Json::value_t::number_float:
      return encodeDouble(value.get<double>());
    case Json::value_t::string:
      return {{"stringValue", value.get<std::string>()}};
    case Json::value_t::array: {
      Json values = Json::array();
      for (const auto& e : value) values.push_back(encodeValue(e));
      // An empty array carries no "values" key; decodeValue takes its absence as empty.
      if (values.empty()) return {{"arrayValue", Json::object()}};
      return {{"arrayValue", {{"values", values}}}};
    }
    case Json::value_t::object: {
      if (value.empty()) return {{"mapValue", Json::object()}};
      if (const Tagged* t = taggedOf(value)) {
        const Json& inner = value.begin().value();
        // The string_view makes this compare the text; two plain char pointers would compare
        // addresses.
        const bool geo = t->kind == std::string_view("geoPointValue");
        if (geo ? !isGeoPoint(inner) : !inner.is_string()) {
          throw zorp::TypeError(std::string("Malformed ") + t->tag + " value");
        }
        return {{t->kind, inner}};
      }
      return {{"mapValue", {{"fields", encodeFields(value)}}}};
    }
    // Reached by the library's binary and discarded values.
    default:
      throw zorp::TypeError("A value of this kind cannot be stored in a document");
  }
}

// The map itself is never tested for a tag, only its members are: a document whose single field is
// named like a tag keeps it as a field.
Json DocumentValueCodec::encodeFields(const Json& map) {
  if (!map.is_object()) throw zorp::TypeError("A document is a map");
  // The keys of an object are distinct: appended as they come, not looked up one by one.
  Json out = Json::object();
  // Appending straight to the ordered map's storage skips its linear search for an equal key,
  // which would make a large map quadratic.
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(map.size());
  for (auto it = map.begin(); it != map.end(); ++it) members.emplace_back(it.key(), encodeValue(it.value()));
  return out;
}

Json DocumentValueCodec::decodeValue(const Json& typed) {
  // The single key is the kind, so an empty object or one with two kinds is ambiguous and refused.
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
      const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      // The whole text must be consumed: "42" gives 42, while "42x" stops early, and an empty or
      // out-of-range text sets the error code.
      if (ec == std::errc() && ptr == s.data() + s.size()) return out;
    }
    throw zorp::TypeError("Malformed integer value");
  }
  if (kind == "doubleValue") {
    // A whole number such as 3 is made a double here, so encoding it again gives a doubleValue and
    // not an integerValue.
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {  // "NaN", "Infinity" and "-Infinity" travel as texts
      const auto& s = v.get_ref<const std::string&>();
      if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
      if (s == "Infinity") return std::numeric_limits<double>::infinity();
      if (s == "-Infinity") return -std::numeric_limits<double>::infinity();
    }
    throw zorp::TypeError("Malformed double value");
  }
  if (kind == "stringValue" && v.is_string()) return v;
  for (const auto& t : kTagged) {
    if (kind != t.kind) continue;
    const bool geo = kind == "geoPointValue";
    if (geo ? !isGeoPoint(v) : !v.is_string()) throw zorp::TypeError("Malformed " + kind);
    return Json::object({{t.tag, v}});
  }
  if (kind == "arrayValue" && v.is_object()) {
    Json out = Json::array();
    if (v.contains("values")) {
      if (!v["values"].is_array()) throw zorp::TypeError("Malformed array value");
      for (const auto& e : v["values"]) out.push_back(decodeValue(e));
    }
    return out;
  }
  if (kind == "mapValue" && v.is_object()) {
    // A missing "fields" key reads as an empty map, the form encodeValue writes for one.
    Json map = decodeFields(v.value("fields", Json::object()));
    // Only the database's reserved names could make a stored map read as a tagged value.
    if (taggedOf(map)) throw zorp::TypeError("A map with a reserved field name");
    return map;
  }
  // Also reached when a known kind holds the wrong type, such as a booleanValue with a text, since
  // those tests check both at once.
  throw zorp::TypeError("Unknown document value kind: " + kind);
}

Json DocumentValueCodec::decodeFields(const Json& fields) {
  // Null stands for a document without fields and gives an empty map.
  if (fields.is_null()) return Json::object();
  if (!fields.is_object()) throw zorp::TypeError("Malformed document fields");
  Json out = Json::object();
  auto& members = out.get_ref<Json::object_t&>();
  members.reserve(fields.size());
  for (auto it = fields.begin(); it != fields.end(); ++it)
    members.emplace_back(it.key(), decodeValue(it.value()));
  return out;
}

}  // namespace quorvel::cloud
