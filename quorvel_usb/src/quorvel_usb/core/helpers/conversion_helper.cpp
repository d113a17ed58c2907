/*
 * Walks channel values and JSON values recursively to turn one into the other, and writes byte
 * lists as hexadecimal text. toJson() and toJsonLenient() share convert(), whose lenient flag is
 * handed down to nested values and decides only what becomes of map keys that are no text.
 * fromJson() goes the other way by the JSON type tag; a binary value, which it does not carry
 * over, becomes null.
 */
#include "quorvel_usb/core/helpers/conversion_helper.h"

#include <type_traits>

#include "zorp_exception/errors.h"

namespace quorvel_usb {

using plugin_embedding::EncodableList;
using plugin_embedding::EncodableMap;
using plugin_embedding::EncodableValue;

QString ConversionHelper::getStringConcatenateFromByteList(const std::vector<std::uint8_t>& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size() * 2));
  for (std::uint8_t b : bytes) {
    // The width of 2 with '0' as fill keeps every byte at two digits: 7 gives "07", not "7".
    text += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  }
  return text;
}

namespace {

Json convert(const EncodableValue& value, bool lenient) {
  return std::visit(
      [lenient](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return Json(nullptr);
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> ||
                             std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
          return Json(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return Json(v);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          Json array = Json::array();
          for (const auto& item : v) {
            array.push_back(convert(item, lenient));
          }
          return array;
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          Json object = Json::object();
          for (const auto& [key, item] : v) {
            if (const auto* text = key.template GetIf<std::string>()) {
              object[*text] = convert(item, lenient);
            } else if (lenient) {
              // The key is itself converted and dumped, so the integer key 5 becomes "5". A text
              // key "5" in the same map gets the same name, and the later entry then replaces the
              // value of the earlier one.
              object[convert(key, true).dump()] = convert(item, lenient);
            } else {
              // Ends the whole conversion, however deep the map lies; no partial JSON comes back.
              throw zorp::TypeError("map key is not a string");
            }
          }
          return object;
        } else {
          // Typed lists.
          Json array = Json::array();
          for (const auto& item : v) {
            array.push_back(item);
          }
          return array;
        }
      },
      value.variant());
}

}  // namespace

Json ConversionHelper::toJson(const EncodableValue& value) { return convert(value, false); }

Json ConversionHelper::toJsonLenient(const EncodableValue& value) { return convert(value, true); }

EncodableValue ConversionHelper::fromJson(const Json& json) {
  switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return EncodableValue();
    case Json::value_t::boolean:
      return EncodableValue(json.get<bool>());
    case Json::value_t::number_integer:
      return EncodableValue::Integer(json.get<int64_t>());
    // The JSON parser stores non-negative integers as unsigned, so a plain parsed 42 comes through
    // this case.
    case Json::value_t::number_unsigned: {
      const auto u = json.get<uint64_t>();
      // Channel integers end at INT64_MAX. A larger value such as 9223372036854775808 becomes a
      // real, which keeps its magnitude but may lose low digits.
      if (u > static_cast<uint64_t>(INT64_MAX)) {
        return EncodableValue(static_cast<double>(u));
      }
      return EncodableValue::Integer(static_cast<int64_t>(u));
    }
    case Json::value_t::number_float:
      return EncodableValue(json.get<double>());
    case Json::value_t::string:
      return EncodableValue(json.get<std::string>());
    case Json::value_t::array: {
      EncodableList list;
      for (const auto& item : json) {
        list.push_back(fromJson(item));
      }
      return EncodableValue(std::move(list));
    }
    case Json::value_t::object: {
      EncodableMap map;
      for (const auto& [key, item] : json.items()) {
        map.emplace(EncodableValue(key), fromJson(item));
      }
      return EncodableValue(std::move(map));
    }
    case Json::value_t::binary:
      break;
  }
  return EncodableValue();
}

}  // namespace quorvel_usb
