#pragma once

// The shared strict JSON readers, the real-number reader the Kavel records need, and the field tables
// that read and write a record from one list of its keys and members.

#include "domain/models/json_fields.h"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

namespace kavel_json {

using namespace json_fields;

// Any number, converted to a real; another kind fails the read.
inline double readReal(const Json& map, const char* key, double fallback) {
  const Json* v = find(map, key);
  if (!v) return fallback;
  if (!v->is_number()) fail(key, "a number");
  return v->get<double>();
}

// One field of a record: its key and its member.
template <typename R, typename T>
struct Field {
  const char* key;
  T R::*member;
};
template <typename R, typename T>
constexpr Field<R, T> field(const char* key, T R::*member) {
  return {key, member};
}

template <typename T>
concept JsonRecord = requires(const T& record, const Json& map) {
  { record.toJson() } -> std::convertible_to<Json>;
  { T::fromJson(map) } -> std::convertible_to<T>;
};
template <typename T>
concept NamedEnum = requires(const T& value) {
  value.name();
  T::byName(QString());
};

// Reading one field: an absent or null key keeps the value the record was made with; a value of
// another kind fails the read. Durations are whole microseconds, enumerations value names.
template <std::integral T>
requires(!std::same_as<T, bool>) void readField(const Json& map, const char* key, T& out) {
  out = static_cast<T>(readInt(map, key, out));
}
inline void readField(const Json& map, const char* key, bool& out) { out = readBool(map, key, out); }
inline void readField(const Json& map, const char* key, double& out) { out = readReal(map, key, out); }
inline void readField(const Json& map, const char* key, QString& out) { out = readString(map, key, out); }
inline void readField(const Json& map, const char* key, std::optional<QString>& out) {
  out = readOptString(map, key);
}
inline void readField(const Json& map, const char* key, std::chrono::microseconds& out) {
  out = readDuration(map, key, out);
}
template <NamedEnum E>
void readField(const Json& map, const char* key, E& out) {
  out = readEnum(map, key, out);
}
template <JsonRecord T>
void readField(const Json& map, const char* key, T& out) {
  if (const Json* v = readMap(map, key)) out = T::fromJson(*v);
}
template <JsonRecord T>
void readField(const Json& map, const char* key, std::vector<T>& out) {
  const Json* v = readList(map, key);
  if (!v) return;
  out.clear();
  out.reserve(v->size());
  for (const auto& e : *v) {
    if (!e.is_object()) fail(key, "a list of maps");
    out.push_back(T::fromJson(e));
  }
}

template <typename T>
requires(std::integral<T> || std::floating_point<T>) Json writeField(T value) { return value; }
inline Json writeField(const QString& value) { return str(value); }
inline Json writeField(const std::optional<QString>& value) { return str(value); }
inline Json writeField(std::chrono::microseconds value) { return value.count(); }
template <NamedEnum E>
Json writeField(const E& value) {
  return name(value);
}
template <JsonRecord T>
Json writeField(const T& value) {
  return value.toJson();
}
template <JsonRecord T>
Json writeField(const std::vector<T>& list) {
  Json out = Json::array();
  for (const auto& e : list) out.push_back(e.toJson());
  return out;
}

// Each field of the table read into the record, in table order.
template <typename R, typename... T>
void readFieldsInto(const Json& map, R& record, const std::tuple<Field<R, T>...>& fields) {
  std::apply([&](const auto&... f) { (readField(map, f.key, record.*(f.member)), ...); }, fields);
}
// The record made with its defaults, then read.
template <typename R, typename... T>
R readFields(const Json& map, const std::tuple<Field<R, T>...>& fields) {
  R record;
  readFieldsInto(map, record, fields);
  return record;
}

// Every field of the table added to out, keys in table order.
template <typename R, typename... T>
Json writeFields(const R& record, const std::tuple<Field<R, T>...>& fields, Json out = Json::object()) {
  std::apply([&](const auto&... f) { ((out[f.key] = writeField(record.*(f.member))), ...); }, fields);
  return out;
}

}  // namespace kavel_json
