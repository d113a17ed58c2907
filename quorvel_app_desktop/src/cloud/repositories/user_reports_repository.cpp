#include "cloud/repositories/user_reports_repository.h"

#include "cloud/document_client.h"
#include "cloud/cloud_items.h"
#include "cloud/document_value_codec.h"
#include "zorp_exception/zorp_exception.h"

using quorvel::cloud::DocumentValueCodec;

namespace {

const QString kUserReports = QStringLiteral("user_reports");
constexpr int kGrpcNotFound = 5;

}  // namespace

QString UserReportsRepository::requireUid() const {
  QString uid = access_->uid();
  if (uid.isEmpty()) throw zorp::StateError("No signed-in user for the user's report list");
  return uid;
}

QCoro::Task<ResponseWith<std::vector<ReportModel>>> UserReportsRepository::getAll() {
  ResponseWith<std::vector<ReportModel>> out;
  try {
    const Json doc = co_await access_->documents().get(kUserReports, requireUid());
    const auto it = doc.find("reports");
    if (it == doc.end() || !it->is_array()) throw zorp::TypeError("\"reports\" is not a list");
    out.second = quorvel::cloud::readItems<ReportModel>(*it, [](const Json& entry) {
      if (!entry.is_object()) throw zorp::TypeError("A report entry is not a map");
      return ReportModel::fromJson(entry);
    });
  } catch (...) {
    out.first = ZorpException::handle(std::current_exception());
    out.second.clear();
  }
  co_return out;
}

QCoro::Task<ResponseStatusModel> UserReportsRepository::replaceEntry(QString id, EntryEdit edit) {
  try {
    const QString uid = requireUid();
    // One client for the read and the write: after a sign-out both fail instead of the write going to the
    // next account's client.
    const std::shared_ptr<quorvel::cloud::DocumentClient> docs = access_->client();
    std::vector<Json> stored;
    try {
      const Json doc = co_await docs->get(kUserReports, uid);
      const auto it = doc.find("reports");
      if (it != doc.end() && it->is_array()) {
        for (const auto& entry : *it) {
          if (entry.is_object() && entry.value("id", Json()) == Json(id.toStdString())) stored.push_back(entry);
        }
      }
    } catch (const zorp::GrpcError& e) {
      if (e.code() != kGrpcNotFound) throw;  // a missing document is an empty list
    }
    const std::optional<Json> entry = edit(stored);
    if (!entry) co_return ResponseStatusModel{};

    // The new version comes before the old ones go, so no reader sees the entry missing.
    Json old = Json::array();
    for (const auto& e : stored) old.push_back(DocumentValueCodec::encodeValue(e));
    Json added = Json::array();
    added.push_back(DocumentValueCodec::encodeValue(*entry));
    co_await docs->changeArray(kUserReports, uid, QStringLiteral("reports"), std::move(old), std::move(added));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}
