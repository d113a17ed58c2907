#pragma once

#include "cloud/repositories/document_access.h"
#include "domain/models/version_control_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {
class Scheduler;
}

// The version records of the application ("updates"/"desktop") and of each instrument family
// ("updates"/<family value name>).
class UpdateRepository {
 public:
  static inline const QString kCollection = QStringLiteral("updates");

  // One instance for the process, made on first use.
  static UpdateRepository& instance();

  // retryClock: the clock of the per-try time limit (the scheduler instance when null).
  explicit UpdateRepository(DocumentAccessPtr access = cloudDocumentAccess(),
                            quorvel::Scheduler* retryClock = nullptr);

  // Each try is given 15 s, five tries at most, only time-outs are tried again. The default record on
  // failure.
  QCoro::Task<ResponseWith<VersionControlModel>> get(QString id);

 private:
  DocumentAccessPtr access_;
  quorvel::Scheduler* retryClock_;
};
