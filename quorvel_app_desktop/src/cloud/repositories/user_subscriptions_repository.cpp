#include "cloud/repositories/user_subscriptions_repository.h"

#include "cloud/cloud_items.h"
#include "cloud/document_client.h"
#include "domain/models/device_model.h"
#include "zorp_exception/zorp_exception.h"

using Json = nlohmann::ordered_json;

namespace {

Json transformBody(const char* kind, const AuthorizationModel& entry, const QString& uid,
                   const QString& field, const QString& projectId) {
  const QString document = QStringLiteral("projects/%1/databases/(default)/documents/%2/%3")
                               .arg(projectId, UserSubscriptionsRepository::kCollection, uid);
  Json element = Json::object();
  element["mapValue"]["fields"]["id"]["stringValue"] = entry.id.toStdString();
  element["mapValue"]["fields"]["email"]["stringValue"] = entry.email.toStdString();
  Json fieldTransform = Json::object();
  fieldTransform["fieldPath"] = field.toStdString();
  fieldTransform[kind]["values"] = Json::array({element});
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
  static const Json empty = Json::array();
  const auto it = map.find(key);
  if (it == map.end() || it->is_null()) return empty;
  if (!it->is_array())
    throw zorp::TypeError(std::string("The sharing record's \"") + key + "\" is not a list");
  return *it;
}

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
  return transformBody("appendMissingElements", entry, uid, field, projectId);
}

Json UserSubscriptionsAdapter::removeAuthorizationToMap(const AuthorizationModel& entry, const QString& uid,
                                                        const QString& field, const QString& projectId) {
  return transformBody("removeAllFromArray", entry, uid, field, projectId);
}

UserSubscriptionsRepository::UserSubscriptionsRepository(DocumentAccessPtr access)
    : access_(std::move(access)) {}

QCoro::Task<ResponseWith<UserSubscriptionModel>> UserSubscriptionsRepository::get() {
  try {
    const Json map = co_await access_->documents().get(kCollection, access_->uid());
    UserSubscriptionModel record;
    record.devices = readDevices(listOf(map, "devices"));
    record.authorizations = readAuthorizations(listOf(map, "authorizations"));
    record.authorizationsGiven = readAuthorizations(listOf(map, "authorizationsGiven"));
    co_return ResponseWith<UserSubscriptionModel>{ResponseStatusModel{}, std::move(record)};
  } catch (const std::exception& e) {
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
    quorvel::cloud::validateDocumentId(uid);
    const auto documents = access_->client();  // held across the commit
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
  try {
    quorvel::cloud::validateDocumentId(uid);
    const auto documents = access_->client();  // held across the commit
    Json body = UserSubscriptionsAdapter::removeAuthorizationToMap(entry, uid, field,
                                                                   documents->settings().projectId);
    co_await documents->commit(std::move(body));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}
