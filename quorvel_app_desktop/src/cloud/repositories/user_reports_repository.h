#pragma once

#include "cloud/document_client.h"
#include "cloud/repositories/document_access.h"
#include "domain/models/report_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

// The signed-in user's list of report summaries. Earlier versions keep it in one document, the array
// "reports" of "user_reports"/<uid>, which the database's bounds on one document stop at 999 entries;
// that first list is read as it is and never grows. Every report saved since has an entry document of its
// own, "user_report_entries"/<report id> (its summary, the owner's "userId" among it), written in the
// same commit as the report and found by a query on the owner's id. A program of an earlier version so
// still lists what it listed.
class UserReportsRepository {
 public:
  using Json = nlohmann::ordered_json;
  // The entry to store in place of the entries that carry the id (empty when none is stored); nothing
  // to store leaves the array as it is.
  using EntryEdit = std::function<std::optional<Json>(const std::vector<Json>& stored)>;

  explicit UserReportsRepository(DocumentAccessPtr access = cloudDocumentAccess())
      : access_(std::move(access)) {}

  struct Listing {
    // The first list's entries in its order, then the later entries, oldest first; none deleted.
    std::vector<ReportModel> reports;
    // Those listed in the first list, whose deletion marks it there too.
    std::set<QString> inFirstList;
  };
  // Entries that are no maps or cannot be read are reported and skipped; an entry marked deleted in
  // either place leaves the list. A "reports" field of the first list that is no array fails the read;
  // an account without a first list has none.
  QCoro::Task<ResponseWith<Listing>> getAll();

  // A report's write (its whole map) and its summary, which becomes its entry.
  struct Saved {
    quorvel::cloud::DocumentUpdate report;
    Json summary;
  };
  // Each report goes in one commit with its entry (both are written or neither), as many reports to a
  // commit as the database takes; a failed commit ends the saving, and the reports of the commits before
  // it stay saved. A failure says why in its message where the code alone would not (a bound that a
  // write would pass, the database's own refusal).
  QCoro::Task<ResponseStatusModel> save(std::vector<Saved> reports);

  // Marks the report's entry deleted in the same commit as `alongside` (the report's mark), and its entry
  // of the first list when it is listed there.
  QCoro::Task<ResponseStatusModel> markDeleted(QString id, Json summary, bool inFirstList,
                                               std::vector<quorvel::cloud::DocumentUpdate> alongside);

  // Replaces the entries of the first list with that id by the edit's entry, in one write guarded by the
  // list's update time (the edit may run more than once). The updates `alongside` are committed with it.
  QCoro::Task<ResponseStatusModel> replaceEntry(QString id, EntryEdit edit,
                                                std::vector<quorvel::cloud::DocumentUpdate> alongside = {});

  // The entry document's write of a report's summary, stamped with the owner's id.
  static quorvel::cloud::DocumentUpdate entryOf(const QString& uid, Json summary);

 private:
  QString requireUid() const;
  // The handled failure, with the bound or the database's own words in its message where its code
  // would show only a generic text.
  static ResponseStatusModel failureOf(std::exception_ptr error);

  DocumentAccessPtr access_;
};
