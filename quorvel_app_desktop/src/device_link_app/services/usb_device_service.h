#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <cstdint>
#include <memory>

#include "domain/enums/device_type_enum.h"
#include "domain/models/device_model.h"
#include "quorvel_async/broadcast.h"
#include "zorp_exception/models/response_status_model.h"

class KavelModel;

// The family-independent instrument operations: test download and deletion, the periodic re-read of a
// known instrument and the instrument clock rule.
class UsbDeviceService {
 public:
  // A clock this many whole minutes behind the read time is set.
  static constexpr std::int64_t kClockLagMinutes = 30;

  static UsbDeviceService& instance();

  // Into Tests/<family word>_<device id>/<test number>, by way of a staging folder of its own that
  // is renamed into place once the instrument's four files are whole. The plugin's acceptance is the
  // result; a refused, failed or canceled download leaves nothing behind.
  // `testName` names the download in the panel of downloads.
  QCoro::Task<ResponseStatusModel> downloadTest(QString serialNumber, QString testId, DeviceTypeEnum type,
                                                QString usbId, QString deviceId, QString testName = {});
  // A download whose task completed: the test (its unique id) and the folder it was written into.
  struct DownloadedTest {
    QString testId;
    QString folder;
  };
  quorvel::Broadcast<DownloadedTest>& streamDownloadedTests() { return downloaded_; }
  // A failure of the download's files as the user reads it: "Download failed: " and why.
  static ResponseStatusModel downloadFailure(ResponseStatusModel cause);
  // Shows the outcome as a message.
  QCoro::Task<ResponseStatusModel> deleteTest(QString testId, QString usbId);
  // A full read into that same model for a Kavel instrument; success without traffic for the others.
  QCoro::Task<ResponseStatusModel> refreshData(QString usbId, std::shared_ptr<DeviceModel> device);
  // The clock rule after a full read; runs alongside the caller.
  QCoro::Task<void> handleInitialConnectionSettings(std::shared_ptr<KavelModel> kavel, QString usbId);
  QCoro::Task<ResponseStatusModel> updateDeviceTime(std::int64_t timeMs, QString usbId);

  static bool isClockLagging(std::int64_t deviceTimeAt, std::int64_t retrievedAt, std::int64_t now);

 private:
  quorvel::Broadcast<DownloadedTest> downloaded_;
};
