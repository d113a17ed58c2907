#pragma once

#include <QLatin1String>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <tuple>

namespace enum_support {
// An enumeration name that names no value: zorp::ArgumentError (a failed read, not a crash).
[[noreturn]] void throwUnknownName(const char* enumName, const QString& name);
// A code that no value carries, for finders without a fallback: zorp::ArgumentError.
[[noreturn]] void throwUnknownCode(const char* enumName, long long code);
}  // namespace enum_support

// The common part of the program's enumerations: a class around a plain `enum Value` numbered from 0 in
// declaration order, with its value names in `kNames` and its own name in `kEnumName`. A value is written
// and read by its name. Values compare, switch and convert like the plain enum.
#define QUORVEL_ENUM_BODY(Self)                                                                  \
 public:                                                                                         \
  constexpr Self(Value v = static_cast<Value>(0)) : value_(v) {} /* NOLINT */                    \
  constexpr operator Value() const { return value_; }            /* NOLINT */                    \
  static constexpr std::size_t kCount = std::tuple_size_v<decltype(kNames)>;                     \
  static std::array<Self, kCount> values() {                                                     \
    std::array<Self, kCount> all{};                                                              \
    for (std::size_t i = 0; i < kCount; ++i) all[i] = Self(static_cast<Value>(i));               \
    return all;                                                                                  \
  }                                                                                              \
  QString name() const { return QString::fromLatin1(kNames[static_cast<std::size_t>(value_)]); } \
  /* "Self.value", the form of log lines */                                                      \
  QString text() const { return QLatin1String(kEnumName) + QLatin1Char('.') + name(); }          \
  static std::optional<Self> fromName(const QString& text) {                                     \
    for (std::size_t i = 0; i < kCount; ++i) {                                                   \
      if (text == QLatin1String(kNames[i])) return Self(static_cast<Value>(i));                  \
    }                                                                                            \
    return std::nullopt;                                                                         \
  }                                                                                              \
  /* The value of that name; zorp::ArgumentError when none has it. */                            \
  static Self byName(const QString& text) {                                                      \
    if (auto found = fromName(text)) return *found;                                              \
    enum_support::throwUnknownName(kEnumName, text);                                             \
  }                                                                                              \
                                                                                                 \
 private:                                                                                        \
  Value value_;                                                                                  \
                                                                                                 \
 public:
