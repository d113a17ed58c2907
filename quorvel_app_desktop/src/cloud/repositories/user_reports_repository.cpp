#include "cloud/repositories/user_reports_repository.h"

#include "cloud/cloud_errors.h"
#include "cloud/cloud_items.h"
#include "cloud/document_client.h"
#include "i18n/translations.h"
#include "zorp_exception/core/zorp_exception_helper.h"
#include "zorp_exception/core/zorp_grpc_error_helper.h"
#include "zorp_exception/zorp_exception.h"

#include <algorithm>
#include <map>
#include <utility>

namespace {

const QString kUserReports = QStringLiteral("user_reports");
const QString kReportEntries = QStringLiteral("user_report_entries");

// The plain JSON of the reports of one commit: typed, as the REST API carries them, it takes about twice
// that, well inside the 2 MiB body the local back end takes (the hosted service takes 10 MiB).
constexpr size_t kCommitPlainBytes = 512 * 1024;

bool markedDeleted(const nlohmann::ordered_json& entry) {
  return entry.is_object() && entry.value("status", nlohmann::ordered_json()) == "deleted";
}

}  // namespace

QString UserReportsRepository::requireUid() const {
  QString uid = access_->uid();
  if (uid.isEmpty()) throw zorp::StateError("No signed-in user for the user's report list");
  return uid;
}

quorvel::cloud::DocumentUpdate UserReportsRepository::entryOf(const QString& uid, Json summary) {
  QString id = QString::fromStdString(summary.value("id", std::string()));
  summary["userId"] = uid.toStdString();
  return {kReportEntries, std::move(id), std::move(summary)};
}

ResponseStatusModel UserReportsRepository::failureOf(std::exception_ptr error) {
  ResponseStatusModel out = ZorpException::handle(error);
  const auto& texts = t().warnings.zorpException;
  try {
    std::rethrow_exception(error);
  } catch (const quorvel::cloud::DocumentBoundError& bound) {
    out.message = bound.bound() == quorvel::cloud::DocumentBoundError::Bound::fields
                      ? texts.documentTooManyFields
                      : texts.documentTooLarge;
  } catch (const zorp::GrpcError& refusal) {
    // Where the code's own text says only that something went wrong, the database's words are told.
    if (ZorpExceptionHelper::_zorpCodeText(ZorpGrpcErrorHelper::codeFor(refusal.code())) ==
        texts.unexpectedError)
      out.message = texts.cloudRefused({.detail = QString::fromStdString(refusal.message())});
  } catch (...) {
  }
  return out;
}

QCoro::Task<ResponseWith<UserReportsRepository::Listing>> UserReportsRepository::getAll() {
  ResponseWith<Listing> out;
  try {
    const QString uid = requireUid();
    // One client for both reads: after a sign-out both fail.
    const std::shared_ptr<quorvel::cloud::DocumentClient> docs = access_->client();
    Json first = Json::array();
    try {
      const Json doc = co_await docs->get(kUserReports, uid);
      const auto it = doc.find("reports");
      if (it == doc.end() || !it->is_array()) throw zorp::TypeError("\"reports\" is not a list");
      first = *it;
    } catch (const zorp::GrpcError& e) {
      if (e.code() != 5) throw;  // an account that never had a first list
    }
    const std::vector<quorvel::cloud::CloudDocument> later =
        co_await docs->queryEqual(kReportEntries, QStringLiteral("userId"), uid.toStdString(), 0);

    std::map<std::string, const Json*> entries;  // by report id
    std::vector<const Json*> order;
    for (const auto& doc : later) {
      const std::string id = doc.id.toStdString();
      if (!doc.data.is_object() || doc.data.value("id", Json()) != Json(id)) continue;
      entries.emplace(id, &doc.data);
      order.push_back(&doc.data);
    }
    std::stable_sort(order.begin(), order.end(), [](const Json* a, const Json* b) {
      const auto at = [](const Json* e) {
        const Json& c = e->value("createdAt", Json());
        return c.is_number() ? c.get<double>() : 0.0;
      };
      return at(a) < at(b);
    });

    // The first list's entries in its place; a report saved again since is listed as its entry says.
    std::vector<Json> listed;
    std::set<std::string> taken;
    for (const auto& e : first) {
      const Json id = e.is_object() ? e.value("id", Json()) : Json();
      if (id.is_string()) {
        out.second.inFirstList.insert(QString::fromStdString(id.get<std::string>()));
        const auto newer = entries.find(id.get<std::string>());
        if (newer != entries.end()) {
          if (!taken.insert(newer->first).second) continue;
          if (!markedDeleted(e) && !markedDeleted(*newer->second)) listed.push_back(*newer->second);
          continue;
        }
      }
      if (!markedDeleted(e)) listed.push_back(e);
    }
    for (const Json* e : order) {
      if (!taken.count(e->value("id", std::string())) && !markedDeleted(*e)) listed.push_back(*e);
    }
    out.second.reports = quorvel::cloud::readItems<ReportModel>(listed, [](const Json& entry) {
      if (!entry.is_object()) throw zorp::TypeError("A report entry is not a map");
      return ReportModel::fromJson(entry);
    });
  } catch (...) {
    out.first = ZorpException::handle(std::current_exception());
    out.second = {};
  }
  co_return out;
}

QCoro::Task<ResponseStatusModel> UserReportsRepository::save(std::vector<Saved> reports) {
  try {
    const QString uid = requireUid();
    const std::shared_ptr<quorvel::cloud::DocumentClient> docs = access_->client();
    for (size_t from = 0; from < reports.size();) {
      std::vector<quorvel::cloud::DocumentUpdate> writes;
      size_t bytes = 0;
      // A report and its entry are never split between commits; a commit holds one report at least.
      while (from < reports.size() && writes.size() + 2 <= size_t(quorvel::cloud::kMaxCommitWrites)) {
        const size_t more = reports[from].report.map.dump().size() + reports[from].summary.dump().size();
        if (!writes.empty() && bytes + more > kCommitPlainBytes) break;
        bytes += more;
        writes.push_back(std::move(reports[from].report));
        writes.push_back(entryOf(uid, std::move(reports[from].summary)));
        ++from;
      }
      co_await docs->commitUpdates(std::move(writes));
    }
  } catch (...) {
    co_return failureOf(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> UserReportsRepository::markDeleted(
    QString id, Json summary, bool inFirstList, std::vector<quorvel::cloud::DocumentUpdate> alongside) {
  try {
    const QString uid = requireUid();
    // The entry as the program knew it, marked: where no entry document was written (a report of the
    // first list only) it is made marked, and no reader lists it.
    if (!summary.is_object()) summary = Json::object();
    summary["id"] = id.toStdString();
    summary["status"] = "deleted";
    alongside.push_back(entryOf(uid, std::move(summary)));
    if (!inFirstList) {
      const std::shared_ptr<quorvel::cloud::DocumentClient> docs = access_->client();
      co_await docs->commitUpdates(std::move(alongside));
      co_return ResponseStatusModel{};
    }
  } catch (...) {
    co_return failureOf(std::current_exception());
  }
  // The first list's entry is marked in place, never added where it is gone.
  const EntryEdit edit = [](const std::vector<Json>& stored) -> std::optional<Json> {
    if (stored.empty() || !stored.front().is_object()) return std::nullopt;
    Json marked = stored.front();
    marked["status"] = "deleted";
    return marked;
  };
  co_return co_await replaceEntry(std::move(id), edit, std::move(alongside));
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
    co_return failureOf(std::current_exception());
  }
  co_return ResponseStatusModel{};
}
