#include "domain/models/json_fields.h"

#include <string>

namespace json_fields {

void fail(const char* key, const char* expected) {
  throw zorp::TypeError(std::string("\"") + key + "\": expected " + expected);
}

void requireObject(const Json& map, const char* what) {
  if (!map.is_object()) throw zorp::TypeError(std::string(what) + ": expected a map");
}

QString toQString(const Json& value, const char* key) {
  if (!value.is_string()) fail(key, "a text");
  return QString::fromStdString(value.get_ref<const std::string&>());
}

std::int64_t toInt(const Json& value, const char* key) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      fail(key, "an integer of 64 bits");
    }
    return value.get<std::int64_t>();
  }
  fail(key, "an integer");
}

bool toBool(const Json& value, const char* key) {
  if (!value.is_boolean()) fail(key, "a bool");
  return value.get<bool>();
}

std::optional<QStringList> readOptStringList(const Json& map, const char* key) {
  const Json* list = readList(map, key);
  if (!list) return std::nullopt;
  QStringList out;
  out.reserve(static_cast<qsizetype>(list->size()));
  for (const auto& item : *list) out.push_back(toQString(item, key));
  return out;
}

Json strList(const QStringList& list) {
  Json out = Json::array();
  for (const auto& item : list) out.push_back(item.toStdString());
  return out;
}

}  // namespace json_fields
