#pragma once

#include <qcoro/qcorotask.h>

#include "quorvel_usb/domain/models/usb_command_model.h"
#include "zorp_exception/models/response_status_model.h"

// The writes of one instrument. Each applies its limit or encoding, makes one channel call under the
// retry rule and returns a status; none ever fails.
class KavelUsbMethodsSettersDecorator {
 public:
  virtual ~KavelUsbMethodsSettersDecorator();

  // payload [name]: first 12 characters, upper case.
  QCoro::Task<ResponseStatusModel> setName(UsbCommandModel command);
  // payload [language device byte]
  QCoro::Task<ResponseStatusModel> setLanguage(UsbCommandModel command);
  // payload [brightness]: clamped to 0..100.
  QCoro::Task<ResponseStatusModel> setBrightness(UsbCommandModel command);
  QCoro::Task<ResponseStatusModel> setScreenTimeout(UsbCommandModel command);
  QCoro::Task<ResponseStatusModel> setInactivityTimeout(UsbCommandModel command);
  // payload [dark theme]: 0 when dark, 1 when light.
  QCoro::Task<ResponseStatusModel> setTheme(UsbCommandModel command);
  // payload [PIN text]: exactly four decimal digits, sent as a number; one try.
  QCoro::Task<ResponseStatusModel> setPassword(UsbCommandModel command);
  // payload [name, duration, delay, channel]: name cut to 16 characters, upper case.
  QCoro::Task<ResponseStatusModel> setTestSettings(UsbCommandModel command);
  // payload [enabled, frequency weighting, time weighting, threshold]
  QCoro::Task<ResponseStatusModel> setRawRecordingSettings(UsbCommandModel command);
  // payload [ms since the epoch]: sent as local hour, minute, second, day, month, year - 2000.
  QCoro::Task<ResponseStatusModel> setDateTime(UsbCommandModel command);
};
