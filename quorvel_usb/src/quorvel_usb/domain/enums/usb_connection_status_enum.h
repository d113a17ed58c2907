/*
 * Names the connection states of a record and converts them to and from text; a
 * default-constructed value is initial.
 */
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Connection state of one instrument's record.
class UsbConnectionStatusEnum {
 public:
  // name() uses these numbers as list positions, so a new state needs the same place there and an
  // entry in values().
  enum Value : std::uint8_t { initial, waitingHandShake, waitingData, ready, bootloader, disconnected };

  constexpr UsbConnectionStatusEnum(Value v = initial) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }                  // NOLINT(google-explicit-constructor)

  static constexpr std::array<Value, 6> values() {
    return {initial, waitingHandShake, waitingData, ready, bootloader, disconnected};
  }
  QString name() const;
  static std::optional<UsbConnectionStatusEnum> fromName(const QString& name);

 private:
  Value value_;
};
