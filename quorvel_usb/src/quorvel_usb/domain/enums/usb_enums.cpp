/*
 * Holds the text and number tables behind the USB enums and the lookups back from text. Reverse
 * lookups walk values() and compare each entry's own text, so every spelling is kept in one place.
 * An unmatched name gives nullopt, an unmatched instrument or callback falls back to unknown or
 * invalid, and an unmatched handshake text throws.
 */
#include <QStringList>

#include "quorvel_usb/domain/enums/usb_callback_type_enum.h"
#include "quorvel_usb/domain/enums/usb_connection_status_enum.h"
#include "quorvel_usb/domain/enums/usb_device_type_enum.h"
#include "quorvel_usb/domain/enums/usb_handshake_enum.h"
#include "quorvel_usb/domain/enums/usb_status_enum.h"
#include "quorvel_usb/domain/enums/usb_task_type_enum.h"
#include "zorp_exception/errors.h"

namespace {

// E must be named by the caller, since it appears only in a nested type and cannot be deduced; N
// comes from the array. The comparison is case-sensitive and the first match wins.
template <typename E, size_t N>
std::optional<E> byName(const std::array<typename E::Value, N>& values, const QString& name) {
  for (auto v : values) {
    if (E(v).name() == name) {
      return E(v);
    }
  }
  return std::nullopt;
}

}  // namespace

std::uint8_t UsbDeviceTypeEnum::byte() const {
  switch (value_) {
    case kavel:
      return 0;
    case fendra:
      return 1;
    case quillo:
      return 2;
    case dunmarl:
      return 3;
    case unknown:
      break;
  }
  // Reached by unknown through the break. The switch has no default, so a compiler can warn when a
  // new family lacks a case.
  return 255;
}

QString UsbDeviceTypeEnum::idPrefix() const {
  switch (value_) {
    case kavel:
      return QStringLiteral("KAVEL");
    case fendra:
      return QStringLiteral("FENDRA");
    case quillo:
      return QStringLiteral("QUILLO");
    case dunmarl:
      return QStringLiteral("DUNMARL");
    case unknown:
      break;
  }
  return QStringLiteral("unknown");
}

QString UsbDeviceTypeEnum::name() const {
  static const QStringList names = {"kavel", "fendra", "quillo", "dunmarl", "unknown"};
  // The enum number is the index, so the list must follow the declaration order; at() requires an
  // index inside the list. The other name() lists work the same way.
  return names.at(value_);
}

std::optional<UsbDeviceTypeEnum> UsbDeviceTypeEnum::fromName(const QString& name) {
  return byName<UsbDeviceTypeEnum>(values(), name);
}

UsbDeviceTypeEnum UsbDeviceTypeEnum::fromUsbId(const QString& usbId) {
  // "KAVEL:12" gives "KAVEL" and so kavel. Without a colon the whole text is the prefix, and
  // "kavel:12" ends as unknown because case matters.
  const QString prefix = usbId.section(QLatin1Char(':'), 0, 0);
  for (auto v : values()) {
    if (UsbDeviceTypeEnum(v).idPrefix() == prefix) {
      return v;
    }
  }
  return unknown;
}

QString UsbConnectionStatusEnum::name() const {
  static const QStringList names = {"initial", "waitingHandShake", "waitingData",
                                    "ready",   "bootloader",       "disconnected"};
  return names.at(value_);
}

std::optional<UsbConnectionStatusEnum> UsbConnectionStatusEnum::fromName(const QString& name) {
  return byName<UsbConnectionStatusEnum>(values(), name);
}

// This text is what fromValue() matches; it differs from name() in its first letter, "Bootloader"
// against "bootloader".
QString UsbHandshakeEnum::value() const {
  return value_ == bootloader ? QStringLiteral("Bootloader") : QStringLiteral("MainFirmware");
}

QString UsbHandshakeEnum::name() const {
  return value_ == bootloader ? QStringLiteral("bootloader") : QStringLiteral("mainFirmware");
}

// Throws instead of returning an empty optional, so a caller must expect ArgumentError for any
// other text, including "bootloader" in lower case.
UsbHandshakeEnum UsbHandshakeEnum::fromValue(const QString& text) {
  for (auto v : values()) {
    if (UsbHandshakeEnum(v).value() == text) {
      return v;
    }
  }
  throw zorp::ArgumentError("Unknown handshake value: " + text.toStdString());
}

QString UsbStatusEnum::name() const {
  static const QStringList names = {"running", "completed", "canceled", "failed", "timeout"};
  return names.at(value_);
}

std::optional<UsbStatusEnum> UsbStatusEnum::fromName(const QString& name) {
  return byName<UsbStatusEnum>(values(), name);
}

QString UsbTaskTypeEnum::name() const {
  static const QStringList names = {"updatingFirmware", "downloadingTest", "deleteTest", "factoryReset",
                                    "invalid"};
  return names.at(value_);
}

std::optional<UsbTaskTypeEnum> UsbTaskTypeEnum::fromName(const QString& name) {
  return byName<UsbTaskTypeEnum>(values(), name);
}

QString UsbCallbackTypeEnum::identifier() const {
  switch (value_) {
    case downloadError:
      return QStringLiteral("downloadErrorCallback");
    case downloadFinished:
      return QStringLiteral("downloadFinishedCallback");
    case updateError:
      return QStringLiteral("updateErrorCallback");
    case updateFinished:
      return QStringLiteral("updateFinishedCallback");
    case invalid:
      break;
  }
  return {};
}

// Together with status() this turns a callback into a task result: updateError gives
// updatingFirmware and failed, downloadFinished gives downloadingTest and completed.
UsbTaskTypeEnum UsbCallbackTypeEnum::taskType() const {
  switch (value_) {
    case downloadError:
    case downloadFinished:
      return UsbTaskTypeEnum::downloadingTest;
    case updateError:
    case updateFinished:
      return UsbTaskTypeEnum::updatingFirmware;
    case invalid:
      break;
  }
  return UsbTaskTypeEnum::invalid;
}

UsbStatusEnum UsbCallbackTypeEnum::status() const {
  switch (value_) {
    case downloadError:
    case updateError:
      return UsbStatusEnum::failed;
    case downloadFinished:
    case updateFinished:
      return UsbStatusEnum::completed;
    case invalid:
      break;
  }
  return UsbStatusEnum::running;
}

QString UsbCallbackTypeEnum::name() const {
  static const QStringList names = {"downloadError", "downloadFinished", "updateError", "updateFinished",
                                    "invalid"};
  return names.at(value_);
}

UsbCallbackTypeEnum UsbCallbackTypeEnum::fromIdentifier(const QString& methodName) {
  for (auto v : values()) {
    // invalid has an empty identifier and is left out of the matching; it is only the fallback, so
    // an empty or unknown method name ends there.
    if (v != invalid && UsbCallbackTypeEnum(v).identifier() == methodName) {
      return v;
    }
  }
  return invalid;
}
