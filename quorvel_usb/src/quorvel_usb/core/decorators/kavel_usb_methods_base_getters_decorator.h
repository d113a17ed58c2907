#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QString>
#include <cstdint>
#include <memory>

#include "quorvel_usb/core/helpers/conversion_helper.h"
#include "quorvel_usb/domain/enums/usb_handshake_enum.h"
#include "quorvel_usb/domain/enums/usb_task_type_enum.h"
#include "quorvel_usb/domain/models/usb_command_model.h"
#include "quorvel_usb/domain/models/usb_connected_device_model.h"
#include "zorp_exception/models/response_status_model.h"

// The reads of one instrument, the connection step and the task calls. No getter ever fails: a read
// that does not come through gives the failure status and the getter's default.
class KavelUsbMethodsGettersDecorator {
 public:
  using Json = quorvel_usb::Json;

  virtual ~KavelUsbMethodsGettersDecorator();

  QCoro::Task<ResponseWith<UsbHandshakeEnum>> handShake(QString usbId);
  QCoro::Task<ResponseWith<QString>> getUuid(UsbCommandModel command);
  // The liveness probe: the identifier read, where the plugin's "Device busy." (a task of this
  // instrument runs) counts as an answer.
  QCoro::Task<ResponseStatusModel> probe(UsbCommandModel command);
  static constexpr const char* kDeviceBusyText = "Device busy.";
  QCoro::Task<ResponseWith<Json>> getFwVersion(UsbCommandModel command);
  QCoro::Task<ResponseWith<QString>> getName(UsbCommandModel command);
  QCoro::Task<ResponseWith<QString>> getPassword(UsbCommandModel command);
  QCoro::Task<ResponseWith<std::int64_t>> getLanguageByte(UsbCommandModel command);
  QCoro::Task<ResponseWith<std::int64_t>> getBrightness(UsbCommandModel command);
  QCoro::Task<ResponseWith<bool>> getTheme(UsbCommandModel command);
  QCoro::Task<ResponseWith<std::int64_t>> getInactivityTimeout(UsbCommandModel command);
  QCoro::Task<ResponseWith<std::int64_t>> getScreenTimeout(UsbCommandModel command);
  QCoro::Task<ResponseWith<Json>> getCalibrationDates(UsbCommandModel command);
  QCoro::Task<ResponseWith<Json>> getStorageInfo(UsbCommandModel command);
  QCoro::Task<ResponseWith<Json>> getDateTime(UsbCommandModel command);
  QCoro::Task<ResponseWith<QString>> getSerialNumber(UsbCommandModel command);
  QCoro::Task<ResponseWith<Json>> getRawRecordingSettings(UsbCommandModel command);
  QCoro::Task<ResponseWith<Json>> getTestSettings(UsbCommandModel command);
  QCoro::Task<ResponseWith<std::int64_t>> getNumberOfTests(UsbCommandModel command);
  // A list (JSON array) of the test maps that came through.
  QCoro::Task<ResponseWith<Json>> getTests(UsbCommandModel command);
  QCoro::Task<ResponseWith<std::int64_t>> getTamperStatus(UsbCommandModel command);

  // The eighteen reads, one after another; failed when more than three of them failed. A read that
  // failed is null in the map (never its default), so that a known value is not overwritten.
  QCoro::Task<ResponseWith<Json>> getAll(UsbCommandModel command);
  static int _handleGetAllErrorCount(const ResponseStatusModel& status, int count);
  // Whether a full read of this instrument is under way (callers skip a second one).
  bool isReadInFlight(const QString& usbId) const { return readsInFlight(usbId) > 0; }
  int readsInFlight(const QString& usbId) const { return readsInFlight_.value(usbId, 0); }

  // The connection step: handshake 5 s after it starts, identifier and name 1 s later.
  QCoro::Task<ResponseStatusModel> getInitialCommData(std::shared_ptr<UsbConnectedDeviceModel> record);
  static void _handleSetStatusInitial(UsbConnectedDeviceModel& record);

  // Task calls.
  QCoro::Task<ResponseWith<Json>> getTaskStatus(UsbCommandModel command);
  QCoro::Task<ResponseStatusModel> downloadTest(UsbCommandModel command);
  QCoro::Task<ResponseStatusModel> updateFw(UsbCommandModel command);
  QCoro::Task<ResponseStatusModel> deleteTest(UsbCommandModel command);
  // Stops the instrument's running download; the plugin then reports it as failed.
  QCoro::Task<ResponseStatusModel> cancelDownload(UsbCommandModel command);
  void _handleAddTask(const UsbCommandModel& command, UsbTaskTypeEnum type);

  static constexpr std::int64_t kHandshakeDelayMs = 5000;
  static constexpr std::int64_t kAfterHandshakeDelayMs = 1000;
  static constexpr std::int64_t kTestInfoDelayMs = 2000;

 private:
  QHash<QString, int> readsInFlight_;
};
