/*
 * Turns the loosely typed payload of a command into one plugin write for the instrument named by
 * its usbId, and reports the outcome as a status. A setter first reads and type-checks the payload
 * and refuses at once if a value is missing or of the wrong type. It then adjusts the value where
 * needed and hands write() a lambda, which AsyncHelper runs under its time limit. The setters are
 * plain functions, not coroutines, so command is gone once they return; the lambda must hold
 * copies, never references.
 */
#include "quorvel_usb/core/decorators/kavel_usb_methods_base_setters_decorator.h"

#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <optional>

#include "quorvel_usb/core/helpers/async_helper.h"
#include "quorvel_usb/core/helpers/error_helper.h"
#include "quorvel_usb/core/helpers/field_helper.h"
#include "quorvel_usb/core/interfaces/kavel_usb_platform_interface.h"

using quorvel_usb::AsyncHelper;
using quorvel_usb::ErrorHelper;

namespace {

// Called inside the lambdas, so it is looked up anew on every try; an instance put in by
// setInstance() is used from the next try on.
KavelUsbPlatFormInterface& platform() { return KavelUsbPlatFormInterface::instance(); }

// Payload values by position; a value of another type than the caller must pass is no value.
std::optional<qint64> integerAt(const UsbCommandModel& command, int i) {
  if (i >= command.payload.size()) {
    return std::nullopt;
  }
  const QVariant& v = command.payload.at(i);
  bool ok = false;
  const qint64 value = v.toLongLong(&ok);
  // toLongLong() alone would accept more: true converts to 1 and the text "42" to 42, both with ok
  // set.
  if (!ok || v.typeId() == QMetaType::Bool || v.typeId() == QMetaType::QString) {
    return std::nullopt;
  }
  return value;
}

std::optional<QString> textAt(const UsbCommandModel& command, int i) {
  if (i >= command.payload.size() || command.payload.at(i).typeId() != QMetaType::QString) {
    return std::nullopt;
  }
  return command.payload.at(i).toString();
}

std::optional<bool> boolAt(const UsbCommandModel& command, int i) {
  // Nothing is converted here: an integer 0 or 1 is not taken for a flag, so setTheme() refuses
  // it.
  if (i >= command.payload.size() || command.payload.at(i).typeId() != QMetaType::Bool) {
    return std::nullopt;
  }
  return command.payload.at(i).toBool();
}

// One write under the retry rule (or a single longer try); the reply value is not used.
QCoro::Task<ResponseStatusModel> write(std::function<QCoro::Task<void>()> call, bool singleTry = false) {
  // Stays false unless the awaited call ends without throwing, so a timeout, an error reply and an
  // unreachable instrument all give the same status.
  bool ok = false;
  try {
    // once() gives a single try of 2000 ms, retry() up to five of 100 ms each, so a silent
    // instrument fails after about 500 ms. The call may run several times and must send the same
    // thing each time.
    if (singleTry) {
      auto coTask0 = AsyncHelper::once<void>(std::move(call));
      co_await std::move(coTask0);
    } else {
      auto coTask1 = AsyncHelper::retry<void>(std::move(call));
      co_await std::move(coTask1);
    }
    ok = true;
  } catch (...) {
  }
  co_return ok ? ErrorHelper::success() : ErrorHelper::usbResponse();
}

// Gives the same status as a failed write but without touching the channel; the caller cannot tell
// the two apart.
QCoro::Task<ResponseStatusModel> refused() { co_return ErrorHelper::usbResponse(); }

}  // namespace

KavelUsbMethodsSettersDecorator::~KavelUsbMethodsSettersDecorator() = default;

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setName(UsbCommandModel command) {
  const auto name = textAt(command, 0);
  if (!name) {
    return refused();
  }
  // For example "kitchen-sensor" (14 characters) is sent as "KITCHEN-SENS".
  const QString sent = quorvel_usb::FieldHelper::limitString(12, *name).toUpper();
  return write([id = command.usbId, sent] { return platform().kavel3SetName(id, sent); });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setLanguage(UsbCommandModel command) {
  const auto language = integerAt(command, 0);
  if (!language) {
    return refused();
  }
  return write([id = command.usbId, v = *language] { return platform().kavel3SetLanguage(id, v); });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setBrightness(UsbCommandModel command) {
  const auto brightness = integerAt(command, 0);
  if (!brightness) {
    return refused();
  }
  // A value out of range is moved to the nearest limit, not refused: 140 is sent as 100 and -5 as
  // 0.
  const qint64 clamped = std::clamp<qint64>(*brightness, 0, 100);
  return write([id = command.usbId, clamped] { return platform().kavel3SetBrightness(id, clamped); });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setScreenTimeout(UsbCommandModel command) {
  const auto value = integerAt(command, 0);
  if (!value) {
    return refused();
  }
  return write([id = command.usbId, v = *value] { return platform().kavel3SetScreenTime(id, v); });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setInactivityTimeout(
    UsbCommandModel command) {
  const auto value = integerAt(command, 0);
  if (!value) {
    return refused();
  }
  return write([id = command.usbId, v = *value] { return platform().kavel3SetInactivityTime(id, v); });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setTheme(UsbCommandModel command) {
  const auto dark = boolAt(command, 0);
  if (!dark) {
    return refused();
  }
  const qint64 theme = *dark ? 0 : 1;
  return write([id = command.usbId, theme] { return platform().kavel3SetTheme(id, theme); });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setPassword(UsbCommandModel command) {
  // Only four decimal digits make a PIN; anything else is refused before it is sent.
  static const QRegularExpression pinPattern(QStringLiteral("^[0-9]{4}$"));
  const auto pin = textAt(command, 0);
  if (!pin || !pinPattern.match(*pin).hasMatch()) {
    return refused();
  }
  // The pattern has already bounded this to 0..9999. Leading zeros vanish in the number: "0042"
  // goes out as 42.
  const qint64 number = pin->toLongLong();
  // Not safe to repeat (a late first try may still change the PIN): one try.
  return write([id = command.usbId, number] { return platform().kavel3SetPassword(id, number); }, true);
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setTestSettings(UsbCommandModel command) {
  const auto name = textAt(command, 0);
  const auto duration = integerAt(command, 1);
  const auto delay = integerAt(command, 2);
  const auto channel = integerAt(command, 3);
  // One bad value refuses the whole command, so the instrument never gets a partly filled set.
  if (!name || !duration || !delay || !channel) {
    return refused();
  }
  const QString sent = quorvel_usb::FieldHelper::limitString(16, *name).toUpper();
  return write([id = command.usbId, sent, d = *duration, w = *delay, c = *channel] {
    return platform().kavel3SetDefaultTestSettings(id, sent, d, w, c);
  });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setRawRecordingSettings(
    UsbCommandModel command) {
  const auto enabled = boolAt(command, 0);
  const auto frequencyWeight = integerAt(command, 1);
  const auto timeWeight = integerAt(command, 2);
  const auto threshold = integerAt(command, 3);
  // Tests whether enabled is present, not what it holds: a false in the payload passes and is
  // sent.
  if (!enabled || !frequencyWeight || !timeWeight || !threshold) {
    return refused();
  }
  return write([id = command.usbId, e = *enabled, f = *frequencyWeight, t = *timeWeight, h = *threshold] {
    return platform().kavel3SetRawRecordingSettings(id, e, f, t, h);
  });
}

QCoro::Task<ResponseStatusModel> KavelUsbMethodsSettersDecorator::setDateTime(UsbCommandModel command) {
  const auto ms = integerAt(command, 0);
  if (!ms) {
    return refused();
  }
  // Converted once, before the write, so a retry sends the same clock values again. With the
  // computer at UTC+2, 1700000000000 ms is 00:13:20 on 15 November 2023 and goes out as 0, 13, 20,
  // 15, 11, 23.
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(*ms).toLocalTime();
  const QDate date = local.date();
  const QTime time = local.time();
  return write([id = command.usbId, h = time.hour(), m = time.minute(), s = time.second(), d = date.day(),
                mo = date.month(),
                y = date.year() - 2000] { return platform().kavel3SetDateTime(id, h, m, s, d, mo, y); });
}
