#pragma once

#include "cloud/document_client.h"
#include "cloud/repositories/document_access.h"
#include "domain/models/report_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

// The signed-in user's list of report summaries: the array "reports" of "user_reports"/<uid>. An entry is
// changed in the array as the cloud holds it at the write (a read and a write guarded by the document's
// update time), so that two programs signed in to the same account keep each other's entries and leave
// no report listed twice.
class UserReportsRepository {
 public:
  using Json = nlohmann::ordered_json;
  // The entry to store in place of the entries that carry the id (empty when none is stored); nothing
  // to store leaves the array as it is.
  using EntryEdit = std::function<std::optional<Json>(const std::vector<Json>& stored)>;

  explicit UserReportsRepository(DocumentAccessPtr access = cloudDocumentAccess())
      : access_(std::move(access)) {}

  // Entries that are no maps or cannot be read are reported and skipped. A missing document or a
  // "reports" field that is no array fails the read.
  QCoro::Task<ResponseWith<std::vector<ReportModel>>> getAll();

  // Replaces the entries with that id by the edit's entry, in one write. The edit may run more than once.
  // The updates `alongside` (the report itself) are committed with it: both are written or neither.
  QCoro::Task<ResponseStatusModel> replaceEntry(QString id, EntryEdit edit,
                                                std::vector<quorvel::cloud::DocumentUpdate> alongside = {});

 private:
  QString requireUid() const;

  DocumentAccessPtr access_;
};
