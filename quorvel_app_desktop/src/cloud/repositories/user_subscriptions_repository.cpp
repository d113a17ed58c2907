/*
 * Reads and edits the per-account sharing records in the document database. Grant edits go through
 * one body builder, which turns entries into a single array transform that the repository commits,
 * so the current list is never read first. Reads fetch the whole record and convert its lists, and
 * ownElements combines the identity token with two records to find the addresses the account may
 * be listed under. The asynchronous methods catch what is thrown inside them and hand it back as a
 * status, so callers must check that status before using the data.
 */
#include "cloud/repositories/user_subscriptions_repository.h"

#include "cloud/cloud_items.h"
#include "cloud/document_client.h"
#include "cloud/identity_client.h"
#include "domain/models/device_model.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include <algorithm>
#include <optional>

using Json = nlohmann::ordered_json;

namespace {

// The gRPC status code for a missing document. ownElements takes it as "no record yet", while
// every other code ends its read.
constexpr int kGrpcNotFound = 5;

// `kind` is the transform's own key, "appendMissingElements" or "removeAllFromArray"; the rest of
// the body is the same for both. Empty `entries` still give one write, with an empty values array.
Json transformBody(const char* kind, const std::vector<AuthorizationModel>& entries, const QString& uid,
                   const QString& field, const QString& projectId) {
  const QString document = QStringLiteral("projects/%1/databases/(default)/documents/%2/%3")
                               .arg(projectId, UserSubscriptionsRepository::kCollection, uid);
  Json values = Json::array();
  for (const AuthorizationModel& entry : entries) {
    Json element = Json::object();
    // Array transforms compare whole values, so an element matches only when its id and email both
    // equal the stored ones and the stored map has no further field. Adding a field here would
    // stop removals from matching elements already stored.
    element["mapValue"]["fields"]["id"]["stringValue"] = entry.id.toStdString();
    element["mapValue"]["fields"]["email"]["stringValue"] = entry.email.toStdString();
    // Repeated entries are sent once. ordered_json compares object keys in insertion order too,
    // which works because each element gets id before email.
    if (std::find(values.begin(), values.end(), element) == values.end())
      values.push_back(std::move(element));
  }
  Json fieldTransform = Json::object();
  fieldTransform["fieldPath"] = field.toStdString();
  fieldTransform[kind]["values"] = std::move(values);
  Json transform = Json::object();
  transform["document"] = document.toStdString();
  transform["fieldTransforms"] = Json::array({fieldTransform});
  Json write = Json::object();
  write["transform"] = transform;
  Json body = Json::object();
  body["writes"] = Json::array({write});
  return body;
}

// The list under `key`, empty when absent; anything else than a list fails the whole read.
const Json& listOf(const Json& map, const char* key) {
  // Static because the function returns a reference: a local array would be gone by the time the
  // caller reads it. In the other case the reference points into `map`, which must outlive its
  // use.
  static const Json empty = Json::array();
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return empty;
  if (!it->is_array())
    throw zorp::TypeError(std::string("The sharing record's \"") + key + "\" is not a list");
  return *it;
}

// The account's elements for each non-empty address, once each.
std::vector<AuthorizationModel> elementsOf(const QString& uid, const QStringList& addresses) {
  std::vector<AuthorizationModel> out;
  for (const QString& address : addresses) {
    // The comparison is exact, case included, and the first occurrence keeps its place: "a@x", "",
    // "a@x", "b@x" gives two elements, a@x then b@x, both with the same uid.
    const bool known = std::any_of(out.begin(), out.end(), [&](const auto& e) { return e.email == address; });
    if (!address.isEmpty() && !known) out.push_back({.email = address, .id = uid});
  }
  return out;
}

}  // namespace

// More lenient than listOf: a value that is not a list counts as none, and entries that are not
// strings are passed over, so a malformed note does not fail the caller's read.
QStringList UserSubscriptionsRepository::carriedEmailsOf(const Json& sharing) {
  QStringList out;
  const auto it = sharing.find(kCarriedEmails.toStdString());
  if (it == sharing.end() || !it->is_array()) return out;
  for (const Json& address : *it) {
    if (address.is_string()) out.push_back(QString::fromStdString(address.get<std::string>()));
  }
  return out;
}

namespace {

std::vector<std::shared_ptr<DeviceModel>> readDevices(const Json& items) {
  return quorvel::cloud::readItems<std::shared_ptr<DeviceModel>>(
      items, [](const Json& item) { return std::make_shared<DeviceModel>(DeviceModel::fromJson(item)); });
}

std::vector<AuthorizationModel> readAuthorizations(const Json& items) {
  return quorvel::cloud::readItems<AuthorizationModel>(items, &AuthorizationModel::fromJson);
}

}  // namespace

Json UserSubscriptionsAdapter::addAuthorizationToMap(const AuthorizationModel& entry, const QString& uid,
                                                     const QString& field, const QString& projectId) {
  return transformBody("appendMissingElements", {entry}, uid, field, projectId);
}

Json UserSubscriptionsAdapter::removeAuthorizationToMap(const AuthorizationModel& entry, const QString& uid,
                                                        const QString& field, const QString& projectId) {
  return transformBody("removeAllFromArray", {entry}, uid, field, projectId);
}

Json UserSubscriptionsAdapter::removeAuthorizationsToMap(const std::vector<AuthorizationModel>& entries,
                                                         const QString& uid, const QString& field,
                                                         const QString& projectId) {
  return transformBody("removeAllFromArray", entries, uid, field, projectId);
}

UserSubscriptionsRepository::UserSubscriptionsRepository(DocumentAccessPtr access)
    : access_(std::move(access)) {}

QCoro::Task<ResponseWith<UserSubscriptionModel>> UserSubscriptionsRepository::get() {
  try {
    const Json map = co_await access_->documents().get(kCollection, access_->uid());
    UserSubscriptionModel record;
    // listOf throws on a key of the wrong type, so one bad list discards the whole record,
    // including lists already converted.
    record.devices = readDevices(listOf(map, "devices"));
    record.authorizations = readAuthorizations(listOf(map, "authorizations"));
    record.authorizationsGiven = readAuthorizations(listOf(map, "authorizationsGiven"));
    co_return ResponseWith<UserSubscriptionModel>{ResponseStatusModel{}, std::move(record)};
  } catch (const std::exception& e) {
    // The partly filled record is local to the try block, so the details passed on here are an
    // empty model's JSON.
    ZorpException::i(QString::fromStdString(UserSubscriptionModel{}.toJson().dump()),
                     QString::fromUtf8(e.what()));
    co_return ResponseWith<UserSubscriptionModel>{ZorpException::handle(std::current_exception()), {}};
  } catch (...) {
    co_return ResponseWith<UserSubscriptionModel>{ZorpException::handle(std::current_exception()), {}};
  }
}

QCoro::Task<ResponseWith<std::vector<std::shared_ptr<DeviceModel>>>>
UserSubscriptionsRepository::getDevicesAuthorizations(QString uid) {
  using Result = ResponseWith<std::vector<std::shared_ptr<DeviceModel>>>;
  try {
    const Json map = co_await access_->documents().get(kCollection, uid);
    const auto it = map.find("devices");
    // Stricter than get(): an absent or null list is an error here too, so a caller can tell it
    // from an account with an empty list.
    if (it == map.end() || !it->is_array())
      throw zorp::TypeError("The sharing record has no \"devices\" list");
    co_return Result{ResponseStatusModel{}, readDevices(*it)};
  } catch (...) {
    co_return Result{ZorpException::handle(std::current_exception()), {}};
  }
}

QCoro::Task<ResponseStatusModel> UserSubscriptionsRepository::addAuthorization(AuthorizationModel entry,
                                                                               QString uid, QString field) {
  try {
    // Checked before the body is built, because transformBody puts the uid straight into the
    // document's path.
    quorvel::cloud::validateDocumentId(uid);
    const auto documents = access_->client();  // held across the commit
    // The project id comes from the same client that commits, so path and connection belong
    // together.
    Json body =
        UserSubscriptionsAdapter::addAuthorizationToMap(entry, uid, field, documents->settings().projectId);
    co_await documents->commit(std::move(body));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> UserSubscriptionsRepository::removeAuthorization(AuthorizationModel entry,
                                                                                  QString uid,
                                                                                  QString field) {
  std::vector<AuthorizationModel> entries;
  entries.push_back(std::move(entry));
  co_return co_await removeAuthorizations(std::move(entries), std::move(uid), std::move(field));
}

QCoro::Task<ResponseStatusModel> UserSubscriptionsRepository::removeAuthorizations(
    std::vector<AuthorizationModel> entries, QString uid, QString field) {
  try {
    quorvel::cloud::validateDocumentId(uid);
    const auto documents = access_->client();  // held across the commit
    Json body = UserSubscriptionsAdapter::removeAuthorizationsToMap(entries, uid, field,
                                                                    documents->settings().projectId);
    co_await documents->commit(std::move(body));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseWith<std::vector<AuthorizationModel>>> UserSubscriptionsRepository::ownElements(
    QString heldEmail) {
  using Result = ResponseWith<std::vector<AuthorizationModel>>;
  try {
    // Copied once before the first suspension, so both reads and the resulting elements use the
    // same account id throughout.
    const QString uid = access_->uid();
    if (uid.isEmpty()) throw zorp::StateError("Nobody is signed in");
    const auto documents = access_->client();  // held across the reads
    // A renewed token: it carries the address the account holds now, also when it changed meanwhile.
    const QString token = co_await documents->identity().idToken(true);
    // A missing or non-text claim becomes an empty address, which elementsOf drops.
    const Json claimed = quorvel::cloud::jwtClaims(token).value("email", Json());
    const QString signInEmail =
        claimed.is_string() ? QString::fromStdString(claimed.get<std::string>()) : QString();
    std::optional<Json> record;
    try {
      record = co_await documents->get(QStringLiteral("users"), uid);
    } catch (const zorp::GrpcError& e) {
      // Only a missing record is tolerated. Another failure must end the call, since a shorter
      // address list returned as success would leave grants behind in a withdrawal.
      if (e.code() != kGrpcNotFound) throw;
    }
    const Json stored = record ? record->value("email", Json()) : Json();
    // The stored record's address, which another program of the account may have carried since this one
    // read it; the held one only where none is stored.
    const QString recorded =
        stored.is_string() ? QString::fromStdString(stored.get<std::string>()) : heldEmail;
    // The order decides the result's order: recorded a@x, sign-in b@x and carried a@x, c@x give
    // a@x, b@x, c@x.
    QStringList addresses{recorded, signInEmail};
    std::optional<Json> sharing;
    try {
      sharing = co_await documents->get(kCollection, uid);
    } catch (const zorp::GrpcError& e) {
      if (e.code() != kGrpcNotFound) throw;
    }
    if (sharing) addresses += carriedEmailsOf(*sharing);
    co_return Result{ResponseStatusModel{}, elementsOf(uid, addresses)};
  } catch (...) {
    co_return Result{ZorpException::handle(std::current_exception()), {}};
  }
}
