#pragma once

#include "cloud/repositories/document_access.h"
#include "navigation/models/app_cloud_status_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {
class Scheduler;
}

// The maintenance record of the desktop application, "cloud_services"/"desktop".
class CloudServicesRepository {
 public:
  static inline const QString kCollection = QStringLiteral("cloud_services");
  static inline const QString kDocumentId = QStringLiteral("desktop");

  explicit CloudServicesRepository(DocumentAccessPtr access = cloudDocumentAccess(),
                                   quorvel::Scheduler* retryClock = nullptr);

  // 15 s a try, five tries at most, only time-outs tried again; on failure (false, false, 1665014400000).
  QCoro::Task<ResponseWith<AppCloudStatusModel>> get();

 private:
  DocumentAccessPtr access_;
  quorvel::Scheduler* retryClock_;
};
