/*
 * Wraps the plain enum in a small value class, so that a status compares and switches like the
 * enum itself but can also be turned into its name and looked up from it.
 */
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Status of a queued task.
class UsbStatusEnum {
 public:
  enum Value : std::uint8_t { running, completed, canceled, failed, timeout };

  constexpr UsbStatusEnum(Value v = running) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }        // NOLINT(google-explicit-constructor)

  static constexpr std::array<Value, 5> values() { return {running, completed, canceled, failed, timeout}; }
  QString name() const;
  static std::optional<UsbStatusEnum> fromName(const QString& name);

 private:
  Value value_;
};
