#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

// How a document is counted toward the hosted database's bounds (bounds.h), for typed values in the REST
// form ({"stringValue": ...}, {"mapValue": {"fields": ...}}, ...): the program counts before it sends, the
// back end when it writes, alike.
namespace quorvel::cloud_terms::document_size {

// The database's order of the value types (null, bool, number, time, text, bytes, reference, geo point,
// array, map) by a typed value's key; -1 for no type.
int typeRank(const std::string& key);
// The one type key of a typed value, empty for anything else.
const std::string& typeKey(const nlohmann::json& value);

// What a value counts toward a document's size, as the hosted database counts it (text: UTF-8 bytes + 1,
// number, time: 8, bool, null: 1, bytes: their number, geo point: 16, reference: its document name's size,
// array: its values, map: its keys (bytes + 1 each) and values + 32, so an empty map is 32).
std::int64_t storedSize(const nlohmann::json& value);
// A document name's size: each collection and document id of its path (bytes + 1) + 16.
std::int64_t documentNameSize(const std::string& name);
// A document's size: its name's size, the fields (as a map's members) + 32.
std::int64_t documentSize(const std::string& name, const nlohmann::json& fields);
// Fields of a document as the hosted database counts them toward its bound: every field of the document and
// of every map in it, at every depth (in arrays too).
std::int64_t fieldCount(const nlohmann::json& fields);

}  // namespace quorvel::cloud_terms::document_size
