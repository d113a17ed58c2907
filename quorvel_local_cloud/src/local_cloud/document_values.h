#pragma once

#include "cloud_terms/bounds.h"
#include "cloud_terms/document_size.h"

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
// How a document is counted toward the hosted database's bounds: as the program counts it before it sends.
using cloud_terms::document_size::documentNameSize;
using cloud_terms::document_size::documentSize;
using cloud_terms::document_size::fieldCount;
using cloud_terms::document_size::storedSize;
constexpr std::int64_t kMaxDocumentBytes = cloud_terms::bounds::kMaxDocumentBytes;
constexpr std::int64_t kMaxFields = cloud_terms::bounds::kMaxDocumentFields;
// The bound on what the store keeps of one document: the JSON text of its fields. A value that counts one
// byte above (a null, a boolean, an empty text) takes about twenty here, so the hosted bound alone would let
// a document of many small values grow to twenty times it, and every read or write of it would parse and
// rewrite all of that.
constexpr std::int64_t kMaxStoredBytes = 4 * 1024 * 1024;
// That JSON text, and its size.
std::string storedForm(const Json& fields);
std::int64_t storedFormSize(const Json& fields);
// Plain text of a string value, nullopt when the value is not a string.
std::optional<std::string> stringOf(const Json& value);

}  // namespace document_values
}  // namespace quorvel::local_cloud
