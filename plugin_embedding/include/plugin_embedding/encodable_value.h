#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace plugin_embedding {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
// Ordered by the variant rule (alternative index first, then value), so maps encode key-sorted.
using EncodableMap = std::map<EncodableValue, EncodableValue>;

using EncodableVariant = std::variant<std::monostate, bool, int32_t, int64_t, double, std::string,
                                      std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                                      std::vector<double>, EncodableList, EncodableMap, std::vector<float>>;

// A value of the standard codec; null is std::monostate. It holds its variant rather than deriving from
// it: with a std base, the library's three-way comparison of the recursive alternatives would depend on
// itself. Read it with Is<T>(), Get<T>(), GetIf<T>() or through variant().
class EncodableValue {
 public:
  EncodableValue() = default;
  template <typename T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, EncodableValue> &&
           std::is_constructible_v<EncodableVariant, T&&>) EncodableValue(T&& value)
      : value_(std::forward<T>(value)) {}
  // Keeps string literals from turning into bool.
  EncodableValue(const char* text) : value_(std::string(text)) {}

  // int32 when the number fits, int64 otherwise.
  static EncodableValue Integer(int64_t value) {
    if (value >= INT32_MIN && value <= INT32_MAX) {
      return EncodableValue(static_cast<int32_t>(value));
    }
    return EncodableValue(value);
  }

  template <typename T>
  bool Is() const {
    return std::holds_alternative<T>(value_);
  }
  // Throws std::bad_variant_access for another alternative.
  template <typename T>
  const T& Get() const {
    return std::get<T>(value_);
  }
  template <typename T>
  T& Get() {
    return std::get<T>(value_);
  }
  template <typename T>
  const T* GetIf() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* GetIf() {
    return std::get_if<T>(&value_);
  }

  size_t index() const { return value_.index(); }
  bool IsNull() const { return Is<std::monostate>(); }
  // True for int32 and int64.
  bool IsInteger() const { return Is<int32_t>() || Is<int64_t>(); }
  // The integer as 64 bits, widening an int32 with its sign; 0 when the value is not an integer.
  int64_t LongValue() const {
    if (const auto* v32 = GetIf<int32_t>()) {
      return *v32;
    }
    if (const auto* v64 = GetIf<int64_t>()) {
      return *v64;
    }
    return 0;
  }

  const EncodableVariant& variant() const { return value_; }
  EncodableVariant& variant() { return value_; }

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    if (a.index() != b.index()) {
      return false;
    }
    return std::visit(
        [&b](const auto& x) -> bool {
          using T = std::decay_t<decltype(x)>;
          const T& y = std::get<T>(b.variant());
          if constexpr (std::is_same_v<T, std::monostate>) {
            return true;
          } else if constexpr (std::is_same_v<T, double>) {
            return std::strong_order(x, y) == 0;
          } else if constexpr (std::is_same_v<T, std::vector<double>> ||
                               std::is_same_v<T, std::vector<float>>) {
            return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                              [](auto p, auto q) { return std::strong_order(p, q) == 0; });
          } else if constexpr (std::is_same_v<T, EncodableList>) {
            return std::equal(x.begin(), x.end(), y.begin(), y.end());
          } else if constexpr (std::is_same_v<T, EncodableMap>) {
            return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const auto& p, const auto& q) {
              return p.first == q.first && p.second == q.second;
            });
          } else {
            return x == y;
          }
        },
        a.variant());
  }
  friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }
  // Alternative index first, then the value. Reals use the IEEE total order, so NaN and -0.0 map keys
  // stay well ordered.
  friend bool operator<(const EncodableValue& a, const EncodableValue& b) {
    if (a.index() != b.index()) {
      return a.index() < b.index();
    }
    return std::visit(
        [&b](const auto& x) -> bool {
          using T = std::decay_t<decltype(x)>;
          const T& y = std::get<T>(b.variant());
          if constexpr (std::is_same_v<T, std::monostate>) {
            return false;
          } else if constexpr (std::is_same_v<T, double>) {
            return std::strong_order(x, y) < 0;
          } else if constexpr (std::is_same_v<T, std::vector<double>> ||
                               std::is_same_v<T, std::vector<float>>) {
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                [](auto p, auto q) { return std::strong_order(p, q) < 0; });
          } else if constexpr (std::is_same_v<T, EncodableList>) {
            return std::lexicographical_compare(
                x.begin(), x.end(), y.begin(), y.end(),
                [](const EncodableValue& p, const EncodableValue& q) { return p < q; });
          } else if constexpr (std::is_same_v<T, EncodableMap>) {
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                                [](const auto& p, const auto& q) {
                                                  if (p.first < q.first) {
                                                    return true;
                                                  }
                                                  if (q.first < p.first) {
                                                    return false;
                                                  }
                                                  return p.second < q.second;
                                                });
          } else {
            return x < y;
          }
        },
        a.variant());
  }

 private:
  EncodableVariant value_;
};

}  // namespace plugin_embedding
