#pragma once

#include <QString>
#include <array>
#include <cstdint>

// The firmware mode a handshake answers.
class UsbHandshakeEnum {
 public:
  enum Value : std::uint8_t { mainFirmware, bootloader };

  constexpr UsbHandshakeEnum(Value v = mainFirmware) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }                // NOLINT(google-explicit-constructor)

  static constexpr std::array<Value, 2> values() { return {mainFirmware, bootloader}; }
  // "MainFirmware" / "Bootloader".
  QString value() const;
  QString name() const;
  // Throws zorp::ArgumentError for a text that is neither value.
  static UsbHandshakeEnum fromValue(const QString& text);

 private:
  Value value_;
};
