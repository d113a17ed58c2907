#pragma once

#include "cloud/repositories/document_access.h"
#include "domain/models/device_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {
class Scheduler;
}

// The cloud's registry of instruments: "devices"/<serial number>, holding the instrument's generic data
// (never its PIN).
class DevicesRepository {
 public:
  static inline const QString kCollection = QStringLiteral("devices");

  explicit DevicesRepository(DocumentAccessPtr access = cloudDocumentAccess(),
                             quorvel::Scheduler* retryClock = nullptr);

  // A missing record fails with grpcNotFound; on any failure an empty record.
  QCoro::Task<ResponseWith<DeviceModel>> get(QString serialNumber);
  // Writes the generic data under the model's serial number; 15 s a try, five tries at most, only
  // time-outs tried again.
  QCoro::Task<ResponseStatusModel> createOrUpdate(DeviceModel device);

 private:
  DocumentAccessPtr access_;
  quorvel::Scheduler* retryClock_;
};
