#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

// Instrument family, named by the text before the first ":" of an instrument identifier.
class UsbDeviceTypeEnum {
 public:
  enum Value : std::uint8_t { kavel, fendra, quillo, dunmarl, unknown };

  constexpr UsbDeviceTypeEnum(Value v = unknown) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }            // NOLINT(google-explicit-constructor)

  static constexpr std::array<Value, 5> values() { return {kavel, fendra, quillo, dunmarl, unknown}; }
  // The code of the program's device type (0, 1, 2, 3, 255).
  std::uint8_t byte() const;
  QString idPrefix() const;
  QString name() const;
  static std::optional<UsbDeviceTypeEnum> fromName(const QString& name);
  // First value whose prefix equals the identifier's part before its first ":" (case-sensitive).
  static UsbDeviceTypeEnum fromUsbId(const QString& usbId);

 private:
  Value value_;
};
