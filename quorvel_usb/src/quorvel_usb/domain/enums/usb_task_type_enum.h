/*
 * Wraps the task kinds in a value class that converts implicitly both ways, so the enumerators
 * work directly in comparisons and switches; a default-constructed kind is invalid and does not
 * pass for a real task.
 */
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Kind of a queued task.
class UsbTaskTypeEnum {
 public:
  enum Value : std::uint8_t { updatingFirmware, downloadingTest, deleteTest, factoryReset, invalid };

  constexpr UsbTaskTypeEnum(Value v = invalid) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }          // NOLINT(google-explicit-constructor)

  static constexpr std::array<Value, 5> values() {
    return {updatingFirmware, downloadingTest, deleteTest, factoryReset, invalid};
  }
  QString name() const;
  static std::optional<UsbTaskTypeEnum> fromName(const QString& name);

 private:
  Value value_;
};
