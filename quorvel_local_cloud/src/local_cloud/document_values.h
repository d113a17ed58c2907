#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::local_cloud {

// Keyed by std::map: a document of many fields is looked up and merged in logarithmic steps (an ordered_json
// searches its keys one by one), and its fields are stored and served in key order, as the hosted database
// serves them.
using Json = nlohmann::json;

// Typed document values in the REST form ({"stringValue": ...}, {"integerValue": "12"}, ...).
namespace document_values {

// Equal as the database compares them: numbers across integer and double, maps whatever their key order.
bool equal(const Json& a, const Json& b);
// A text that two valid values share exactly when they are equal(), for hashed look-ups.
std::string equalityKey(const Json& value);
// Total order of the database: null < bool < number < timestamp < string < bytes < reference < geo < array <
// map.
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
// number, time: 8, bool, null: 1, bytes: their number, geo point: 16, reference: its document name's size,
// array: its values, map: its keys (bytes + 1 each) and values + 32, so an empty map is 32).
std::int64_t storedSize(const Json& value);
// A document name's size: each collection and document id of its path (bytes + 1) + 16.
std::int64_t documentNameSize(const std::string& name);
// A document's size: its name's size, the fields (as a map's members) + 32.
std::int64_t documentSize(const std::string& name, const Json& fields);
// The hosted database's bound on that size.
constexpr std::int64_t kMaxDocumentBytes = 1024 * 1024;
// The bound on what the store keeps of one document: the JSON text of its fields. A value that counts one
// byte above (a null, a boolean, an empty text) takes about twenty here, so the hosted bound alone would let
// a document of many small values grow to twenty times it, and every read or write of it would parse and
// rewrite all of that.
constexpr std::int64_t kMaxStoredBytes = 4 * 1024 * 1024;
// Fields of a document as the hosted database counts them toward its bound: every field of the document and
// of every map in it, at every depth (in arrays too).
std::int64_t fieldCount(const Json& fields);
constexpr std::int64_t kMaxFields = 20'000;
// That JSON text, and its size.
std::string storedForm(const Json& fields);
std::int64_t storedFormSize(const Json& fields);
// Plain text of a string value, nullopt when the value is not a string.
std::optional<std::string> stringOf(const Json& value);

}  // namespace document_values
}  // namespace quorvel::local_cloud
