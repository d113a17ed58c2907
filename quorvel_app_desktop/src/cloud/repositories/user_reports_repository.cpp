#include "cloud/repositories/user_reports_repository.h"

#include "cloud/cloud_items.h"
#include "cloud/document_client.h"
#include "zorp_exception/zorp_exception.h"

#include <utility>

namespace {

const QString kUserReports = QStringLiteral("user_reports");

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

QCoro::Task<ResponseStatusModel> UserReportsRepository::replaceEntry(
    QString id, EntryEdit edit, std::vector<quorvel::cloud::DocumentUpdate> alongside) {
  // On the list as the cloud holds it at the write (guarded by its update time, tried again when another
  // program wrote in between): the entries with the id give way to the edit's one, in the place of the first.
  const std::string key = id.toStdString();
  const quorvel::cloud::DocumentClient::ArrayEdit arrayEdit =
      [key, edit](const Json& current) -> std::optional<Json> {
    const auto isEntry = [&key](const Json& e) {
      return e.is_object() && e.value("id", Json()) == Json(key);
    };
    std::vector<Json> stored;
    for (const auto& e : current) {
      if (isEntry(e)) stored.push_back(e);
    }
    const std::optional<Json> entry = edit(stored);
    if (!entry) return std::nullopt;
    Json out = Json::array();
    bool placed = false;
    for (const auto& e : current) {
      if (!isEntry(e))
        out.push_back(e);
      else if (!std::exchange(placed, true))
        out.push_back(*entry);
    }
    if (!placed) out.push_back(*entry);
    return out;
  };
  try {
    const QString uid = requireUid();
    // One client for the read and the write: after a sign-out both fail instead of the write going to the
    // next account's client.
    const std::shared_ptr<quorvel::cloud::DocumentClient> docs = access_->client();
    co_await docs->editArray(kUserReports, uid, QStringLiteral("reports"), arrayEdit, std::move(alongside));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}
