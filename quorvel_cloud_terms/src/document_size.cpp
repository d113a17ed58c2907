/*
 * Computes the stored size and field count of documents held as typed REST values. typeKey reads a
 * value's type, typeRank turns it into the number storedSize switches on, and maps and arrays
 * recurse through fieldsSize and storedSize. Field counting walks the same tree separately,
 * through fieldCount and valueFieldCount. Malformed values raise no error: they count as zero or
 * as a small fixed size.
 */
#include "cloud_terms/document_size.h"

#include <algorithm>

namespace quorvel::cloud_terms::document_size {

namespace {

using Json = nlohmann::json;

constexpr std::int64_t kNameExtraBytes = 16;
constexpr std::int64_t kDocumentExtraBytes = 32;

std::int64_t textSize(const std::string& text) { return std::int64_t(text.size()) + 1; }

// Bytes of a base64 text, as decoded.
std::int64_t decodedSize(const std::string& text) {
  // At most two padding signs are taken off: "AAE=" gives 4 * 3 / 4 - 1 = 2 bytes. Unpadded "AAE"
  // gives 2 as well, by integer division, and the max keeps a lone "=" from giving -1.
  std::int64_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '=' && padding < 2; ++it) ++padding;
  return std::max<std::int64_t>(0, std::int64_t(text.size()) * 3 / 4 - padding);
}

std::int64_t fieldsSize(const Json& fields) {
  std::int64_t sum = 0;
  if (!fields.is_object()) return sum;
  for (const auto& [k, e] : fields.items()) sum += textSize(k) + storedSize(e);
  return sum;
}

// Counts the fields nested inside a value, not the field that holds it; fieldCount adds that one.
// Scalars give 0.
std::int64_t valueFieldCount(const Json& value) {
  const auto& key = typeKey(value);
  if (key.empty()) return 0;
  const Json& inner = value.begin().value();
  if (key == "mapValue")
    return inner.is_object() && inner.contains("fields") ? fieldCount(inner["fields"]) : 0;
  if (key != "arrayValue" || !inner.is_object() || !inner.contains("values") || !inner["values"].is_array())
    return 0;
  std::int64_t sum = 0;
  for (const auto& e : inner["values"]) sum += valueFieldCount(e);
  return sum;
}

}  // namespace

int typeRank(const std::string& key) {
  if (key == "nullValue") return 0;
  if (key == "booleanValue") return 1;
  // Integers and doubles share a rank, as both are numbers.
  if (key == "integerValue" || key == "doubleValue") return 2;
  if (key == "timestampValue") return 3;
  if (key == "stringValue") return 4;
  if (key == "bytesValue") return 5;
  if (key == "referenceValue") return 6;
  if (key == "geoPointValue") return 7;
  if (key == "arrayValue") return 8;
  if (key == "mapValue") return 9;
  return -1;
}

// The reference points into v or at the static empty string, so it must not be kept longer than v.
const std::string& typeKey(const Json& v) {
  static const std::string none;
  if (!v.is_object() || v.size() != 1) return none;
  return v.begin().key();
}

std::int64_t documentNameSize(const std::string& name) {
  // The collection and document ids of the path count, not the project's prefix.
  static const std::string kDocuments = "/documents/";
  const size_t at = name.find(kDocuments);
  // Without the marker the whole text is counted as a single id.
  if (at == std::string::npos) return textSize(name) + kNameExtraBytes;
  std::int64_t sum = kNameExtraBytes;
  size_t from = at + kDocuments.size();
  while (true) {
    const size_t slash = name.find('/', from);
    // For ".../documents/news/a" the sum is 16 + 5 + 2 = 23. An empty segment, as after a trailing
    // slash, still adds 1.
    sum += textSize(name.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) return sum;
    from = slash + 1;
  }
}

std::int64_t storedSize(const Json& value) {
  const auto& key = typeKey(value);
  if (key.empty()) return 0;
  const Json& inner = value.begin().value();
  // Null when the payload is no string; the text cases below then use a fixed size instead of
  // reading it.
  const std::string* text = inner.is_string() ? &inner.get_ref<const std::string&>() : nullptr;
  switch (typeRank(key)) {
    case 0:
    case 1:
      return 1;
    case 2:
    case 3:
      return 8;
    case 4:
      return text ? textSize(*text) : 1;
    case 5:
      return text ? decodedSize(*text) : 0;
    case 6:
      return text ? documentNameSize(*text) : 1;
    case 7:
      return 16;
    case 8: {
      std::int64_t sum = 0;
      if (inner.is_object() && inner.contains("values") && inner["values"].is_array()) {
        for (const auto& e : inner["values"]) sum += storedSize(e);
      }
      return sum;
    }
    case 9:
      // Counted as a document is, without a name: an empty map is 32 bytes.
      return (inner.is_object() && inner.contains("fields") ? fieldsSize(inner["fields"]) : 0) +
             kDocumentExtraBytes;
    default:
      return 0;
  }
}

std::int64_t fieldCount(const Json& fields) {
  if (!fields.is_object()) return 0;
  std::int64_t sum = 0;
  for (const auto& [k, e] : fields.items()) sum += 1 + valueFieldCount(e);
  return sum;
}

// With a name of size 23 and one null field "a", this gives 23 + (2 + 1) + 32 = 58.
std::int64_t documentSize(const std::string& name, const Json& fields) {
  return documentNameSize(name) + fieldsSize(fields) + kDocumentExtraBytes;
}

}  // namespace quorvel::cloud_terms::document_size
