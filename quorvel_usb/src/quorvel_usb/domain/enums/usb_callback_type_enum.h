#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "quorvel_usb/domain/enums/usb_status_enum.h"
#include "quorvel_usb/domain/enums/usb_task_type_enum.h"

// The plugin's incoming callbacks, by method name.
class UsbCallbackTypeEnum {
 public:
  enum Value : std::uint8_t { downloadError, downloadFinished, updateError, updateFinished, invalid };

  constexpr UsbCallbackTypeEnum(Value v = invalid) : value_(v) {}  // NOLINT(google-explicit-constructor)
  constexpr operator Value() const { return value_; }              // NOLINT(google-explicit-constructor)

  static constexpr std::array<Value, 5> values() {
    return {downloadError, downloadFinished, updateError, updateFinished, invalid};
  }
  // The incoming method name; empty for invalid.
  QString identifier() const;
  // The task type the callback ends (invalid for invalid).
  UsbTaskTypeEnum taskType() const;
  // The status it gives that task (completed or failed; running for invalid, never used).
  UsbStatusEnum status() const;
  QString name() const;
  static UsbCallbackTypeEnum fromIdentifier(const QString& methodName);

 private:
  Value value_;
};
