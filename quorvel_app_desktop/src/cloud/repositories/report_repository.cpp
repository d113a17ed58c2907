/*
 * Stores whole reports through merging updates, either sent at once or built as DocumentUpdate
 * values for a caller to commit with other writes. Deletion takes the same path, since it is only
 * a merge of one field.
 */
#include "cloud/repositories/report_repository.h"

#include "cloud/document_client.h"

#include "zorp_exception/zorp_exception.h"

namespace {
const QString kReports = QStringLiteral("reports");
}

QCoro::Task<ResponseStatusModel> ReportRepository::createOrUpdate(QString id, Json reportMap) {
  try {
    co_await access_->documents().update(kReports, id, std::move(reportMap));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

// Needs no client and sends nothing; the write happens when the returned value is committed.
quorvel::cloud::DocumentUpdate ReportRepository::updateOf(QString id, Json reportMap) {
  return {kReports, std::move(id), std::move(reportMap)};
}

quorvel::cloud::DocumentUpdate ReportRepository::deletionOf(QString id) {
  return {kReports, std::move(id), Json::object({{"status", "deleted"}})};
}

QCoro::Task<ResponseWith<ReportRepository::Json>> ReportRepository::get(QString id) {
  // Starts as an empty object because a default Json is null, and callers expect a map even on
  // failure.
  ResponseWith<Json> out{ResponseStatusModel{}, Json::object()};
  try {
    out.second = co_await access_->documents().get(kReports, id);
  } catch (...) {
    out.first = ZorpException::handle(std::current_exception());
    out.second = Json::object();
  }
  co_return out;
}

QCoro::Task<ResponseStatusModel> ReportRepository::delete_(QString id) {
  try {
    Json marked = Json::object();
    // The map holds this one field alone, so the merge leaves the rest of the report in place.
    marked["status"] = "deleted";
    co_await access_->documents().update(kReports, id, std::move(marked));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}
