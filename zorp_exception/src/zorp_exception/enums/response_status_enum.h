/*
 * Wraps the four outcomes in a class that converts to and from the plain enum and defaults to
 * success.
 */
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Outcome class of a ResponseStatusModel.
class ResponseStatusEnum {
 public:
  // The order matters: a value is also the index of its name.
  enum Value : std::uint8_t { success, failed, warning, info };

  constexpr ResponseStatusEnum(Value v = success) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }             // NOLINT(google-explicit-constructor)

  static constexpr std::array<Value, 4> values() { return {success, failed, warning, info}; }
  QString name() const;
  static std::optional<ResponseStatusEnum> fromName(const QString& name);

 private:
  Value value_;
};
