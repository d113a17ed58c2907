#pragma once

#include "cloud/document_client.h"
#include "cloud/repositories/document_access.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

// The whole reports, one document of "reports" each, keyed by the report's id.
class ReportRepository {
 public:
  using Json = nlohmann::ordered_json;

  explicit ReportRepository(DocumentAccessPtr access = cloudDocumentAccess()) : access_(std::move(access)) {}

  // Merges the report's whole map into its document (created when missing).
  QCoro::Task<ResponseStatusModel> createOrUpdate(QString id, Json reportMap);
  // The same write, to be committed together with the report's entry in the user's list.
  static quorvel::cloud::DocumentUpdate updateOf(QString id, Json reportMap);
  // The mark of a deleted report, likewise.
  static quorvel::cloud::DocumentUpdate deletionOf(QString id);
  // The document's map as stored; an empty map when the read failed.
  QCoro::Task<ResponseWith<Json>> get(QString id);
  // Reports are never removed: only "status" becomes "deleted", every other field stays.
  QCoro::Task<ResponseStatusModel> delete_(QString id);

 private:
  DocumentAccessPtr access_;
};
