#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "zorp_exception/errors.h"

// Strict readers and small writers shared by the records. A value of the wrong JSON type, or a required
// key that is missing, throws zorp::TypeError; an enumeration name that names no value throws
// zorp::ArgumentError. A missing key and a JSON null are the same.
namespace json_fields {

using Json = nlohmann::ordered_json;

[[noreturn]] void fail(const char* key, const char* expected);
// The map itself must be a JSON object.
void requireObject(const Json& map, const char* what);

// The value under `key`, or nullptr when absent or null.
inline const Json* find(const Json& map, const char* key) {
  if (!map.is_object()) fail(key, "a map");
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return nullptr;
  return &*it;
}

QString toQString(const Json& value, const char* key);
std::int64_t toInt(const Json& value, const char* key);
bool toBool(const Json& value, const char* key);

inline QString readString(const Json& map, const char* key, const QString& fallback = {}) {
  const Json* v = find(map, key);
  return v ? toQString(*v, key) : fallback;
}
inline std::optional<QString> readOptString(const Json& map, const char* key) {
  const Json* v = find(map, key);
  return v ? std::optional<QString>(toQString(*v, key)) : std::nullopt;
}
inline QString requireString(const Json& map, const char* key) {
  const Json* v = find(map, key);
  if (!v) fail(key, "a text (required)");
  return toQString(*v, key);
}
inline std::int64_t readInt(const Json& map, const char* key, std::int64_t fallback) {
  const Json* v = find(map, key);
  return v ? toInt(*v, key) : fallback;
}
inline std::optional<std::int64_t> readOptInt(const Json& map, const char* key) {
  const Json* v = find(map, key);
  return v ? std::optional<std::int64_t>(toInt(*v, key)) : std::nullopt;
}
inline std::int64_t requireInt(const Json& map, const char* key) {
  const Json* v = find(map, key);
  if (!v) fail(key, "an integer (required)");
  return toInt(*v, key);
}
inline bool readBool(const Json& map, const char* key, bool fallback) {
  const Json* v = find(map, key);
  return v ? toBool(*v, key) : fallback;
}
// Durations travel as integer microseconds.
inline std::chrono::microseconds readDuration(const Json& map, const char* key,
                                              std::chrono::microseconds fallback = {}) {
  const Json* v = find(map, key);
  return v ? std::chrono::microseconds(toInt(*v, key)) : fallback;
}
// A map under `key` (nullptr when absent); another kind throws.
inline const Json* readMap(const Json& map, const char* key) {
  const Json* v = find(map, key);
  if (v && !v->is_object()) fail(key, "a map");
  return v;
}
// A list under `key` (nullptr when absent); another kind throws.
inline const Json* readList(const Json& map, const char* key) {
  const Json* v = find(map, key);
  if (v && !v->is_array()) fail(key, "a list");
  return v;
}
// A list of texts; absent gives nullopt.
std::optional<QStringList> readOptStringList(const Json& map, const char* key);

template <typename E>
E toEnum(const Json& value, const char* key) {
  return E::byName(toQString(value, key));
}
template <typename E>
E readEnum(const Json& map, const char* key, E fallback) {
  const Json* v = find(map, key);
  return v ? toEnum<E>(*v, key) : fallback;
}
template <typename E>
std::optional<E> readOptEnum(const Json& map, const char* key) {
  const Json* v = find(map, key);
  return v ? std::optional<E>(toEnum<E>(*v, key)) : std::nullopt;
}
template <typename E>
E requireEnum(const Json& map, const char* key) {
  const Json* v = find(map, key);
  if (!v) fail(key, "a value name (required)");
  return toEnum<E>(*v, key);
}

inline Json str(const QString& text) { return text.toStdString(); }
inline Json str(const std::optional<QString>& text) {
  return text ? Json(text->toStdString()) : Json(nullptr);
}
inline Json num(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }
template <typename E>
Json name(const E& value) {
  return value.name().toStdString();
}
template <typename E>
Json name(const std::optional<E>& value) {
  return value ? Json(value->name().toStdString()) : Json(nullptr);
}
Json strList(const QStringList& list);

}  // namespace json_fields
