#include "cloud/repositories/user_repository.h"

#include "cloud/document_client.h"
#include "cloud/firebase_helper.h"
#include "domain/helpers/field_format_helper.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include <QCryptographicHash>

#include <optional>

using Json = nlohmann::ordered_json;

namespace {

QString signedInUid(CloudServices& cloud) {
  const auto& user = cloud.identity().currentUser();
  if (!user || user->uid.isEmpty()) throw zorp::StateError("Nobody is signed in");
  return user->uid;
}

constexpr int kGrpcNotFound = 5;

Json lookUpEntry(const QString& uid, const QString& email) {
  return Json::object({{"id", uid.toStdString()}, {"email", email.toStdString()}});
}

Json companyMap(const CompanyModel& company) { return Json::object({{"company", company.toJson()}}); }

Json deleteBody(const DeleteAccountModel& model) {
  return Json::object({{"data", Json::object({{"reason", model.reason.title().toStdString()},
                                              {"suggestion", model.suggestion.toStdString()}})}});
}

}  // namespace

QCoro::Task<ResponseWith<UserModel>> UserRepository::get() {
  try {
    const QString uid = signedInUid(cloud_);
    const Json map = co_await cloud_.documents().get(kCollection, uid);
    co_return ResponseWith<UserModel>{ResponseStatusModel{}, UserModel::fromJson(map)};
  } catch (...) {
    co_return ResponseWith<UserModel>{ZorpException::handle(std::current_exception()), UserModel{}};
  }
}

QCoro::Task<ResponseStatusModel> UserRepository::write(QString uid, Json map) {
  try {
    co_await cloud_.documents().update(kCollection, uid, std::move(map));
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> UserRepository::createOrUpdate(UserModel& user) {
  // Done before the first suspension, so the caller sees the digits at once.
  user.phone = FieldFormatHelper::phone(user.phone);
  user.register_ = FieldFormatHelper::phone(user.register_);
  QString uid;
  try {
    uid = signedInUid(cloud_);
  } catch (...) {
    // Nothing can be sent for nobody: the caller learns that the record was not written.
    return [](ResponseStatusModel refused) -> QCoro::Task<ResponseStatusModel> {
      co_return refused;
    }(ZorpException::handle(std::current_exception()));
  }
  return writeRecord(uid, user.toJson(), user.email.value_or(QString()));
}

QCoro::Task<ResponseStatusModel> UserRepository::writeRecord(QString uid, Json map, QString email) {
  const ResponseStatusModel written = co_await write(uid, std::move(map));
  if (written.isSuccess()) co_await publishLookUp(email);
  co_return written;
}

QString UserRepository::lookUpKey(const QString& email) {
  return QString::fromLatin1(
      QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<ResponseStatusModel> UserRepository::publishLookUp(QString email) {
  if (email.isEmpty()) co_return ResponseStatusModel{};
  try {
    const QString uid = signedInUid(cloud_);
    // Only a confirmed address is published (the rules refuse the others): the first sign-in after the
    // confirmation writes it.
    if (!cloud_.identity().currentUser()->emailVerified) co_return ResponseStatusModel{};
    const Json entry = lookUpEntry(uid, email);
    // Held across the write: nobody waits for this one at sign-in, so the client may be replaced meanwhile.
    const std::shared_ptr<quorvel::cloud::DocumentClient> documents = cloud_.sharedDocuments();
    co_await documents->update(kLookUpCollection, lookUpKey(email), entry);
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> UserRepository::updateCompany(CompanyModel company) {
  QString uid;
  try {
    uid = signedInUid(cloud_);
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  const Json map = companyMap(company);
  co_return co_await write(uid, map);
}

QCoro::Task<ResponseWith<QString>> UserRepository::getIdByEmail(QString email) {
  try {
    if (email.isEmpty()) co_return ResponseWith<QString>{ResponseStatusModel{}, QString()};
    std::optional<Json> entry;
    try {
      entry = co_await cloud_.documents().get(kLookUpCollection, lookUpKey(email));
    } catch (const zorp::GrpcError& e) {
      if (e.code() != kGrpcNotFound) throw;  // nobody has the address
    }
    // Found by the address in any capitals, taken only when typed exactly as the account's record has it.
    QString id;
    if (entry && entry->value("email", Json()) == Json(email.toStdString()) &&
        entry->value("id", Json()).is_string()) {
      id = QString::fromStdString((*entry)["id"].get<std::string>());
    }
    co_return ResponseWith<QString>{ResponseStatusModel{}, id};
  } catch (...) {
    co_return ResponseWith<QString>{ZorpException::handle(std::current_exception()), QString()};
  }
}

QCoro::Task<ResponseStatusModel> UserRepository::updatePassword(QString currentPassword,
                                                                QString newPassword) {
  try {
    // Signing in again with the current password is the re-authentication: same account, no sign-in event.
    co_await cloud_.identity().reauthenticate(currentPassword);
    co_await cloud_.identity().updatePassword(newPassword);
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{.message = QStringLiteral("Successfully changed password")};
}

QCoro::Task<ResponseStatusModel> UserRepository::updateName(QString name) {
  try {
    co_await cloud_.identity().updateDisplayName(name);
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{.message = QStringLiteral("Successfully changed name")};
}

QCoro::Task<ResponseStatusModel> UserRepository::deleteUser(DeleteAccountModel model) {
  const Json body = deleteBody(model);
  try {
    co_await cloud_.documents().callFunction(kDeleteAccountFunction, body);
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}
