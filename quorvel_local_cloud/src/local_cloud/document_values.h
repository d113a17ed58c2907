#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::local_cloud {

using Json = nlohmann::ordered_json;

// Typed document values in the REST form ({"stringValue": ...}, {"integerValue": "12"}, ...).
namespace document_values {

// Equal as the database compares them: numbers across integer and double, maps whatever their key order.
bool equal(const Json& a, const Json& b);
// Total order of the database: null < bool < number < timestamp < string < bytes < reference < geo < array < map.
int compare(const Json& a, const Json& b);
// A value the REST API accepts: one known type key with a value of the right JSON type.
bool isValid(const Json& value);
// A timestamp value's instant; nullopt for a text that is no RFC 3339 time.
struct Instant {
  std::int64_t seconds = 0;  // since the epoch
  std::int32_t nanos = 0;
};
std::optional<Instant> timestampOf(const std::string& text);
// What a value counts toward a document's size, as the hosted database counts it (text: UTF-8 bytes + 1,
// number, time: 8, bool, null: 1, geo point: 16, arrays and maps: their members, a map key: its bytes + 1).
std::int64_t storedSize(const Json& value);
// A document's size: its name's bytes + 16 and the fields (as a map's members) + 32.
std::int64_t documentSize(const std::string& name, const Json& fields);
// The hosted database's bound on that size.
constexpr std::int64_t kMaxDocumentBytes = 1024 * 1024;
// Plain text of a string value, nullopt when the value is not a string.
std::optional<std::string> stringOf(const Json& value);

}  // namespace document_values
}  // namespace quorvel::local_cloud
