#include "cloud/repositories/user_repository.h"

#include "cloud/document_client.h"
#include "cloud/firebase_helper.h"
#include "cloud/repositories/user_subscriptions_repository.h"
#include "domain/helpers/field_format_helper.h"
#include "zorp_exception/errors.h"
#include "zorp_exception/zorp_exception.h"

#include "cloud_terms/email_address.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

QString signedInUid(CloudServices& cloud) {
  const auto& user = cloud.identity().currentUser();
  if (!user || user->uid.isEmpty()) throw zorp::StateError("Nobody is signed in");
  return user->uid;
}

constexpr int kGrpcNotFound = 5;
constexpr int kGrpcPermissionDenied = 7;

Json lookUpEntry(const QString& uid, const QString& email) {
  return Json::object({{"id", uid.toStdString()}, {"email", email.toStdString()}});
}

Json companyMap(const CompanyModel& company) { return Json::object({{"company", company.toJson()}}); }

std::string whyUnread(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown";
  }
}

Json deleteBody(const DeleteAccountModel& model) {
  return Json::object({{"data", Json::object({{"reason", model.reason.title().toStdString()},
                                              {"suggestion", model.suggestion.toStdString()}})}});
}

QCoro::Task<ResponseStatusModel> refusedSignedOut() {
  co_return ZorpException::handle(std::make_exception_ptr(zorp::StateError("Nobody is signed in")));
}

}  // namespace

QCoro::Task<ResponseWith<UserModel>> UserRepository::get() {
  try {
    const QString uid = signedInUid(cloud_);
    const Json map = co_await cloud_.documents().get(kCollection, uid);
    // A field the program cannot read keeps nobody out: the account goes on with the others.
    std::vector<std::exception_ptr> skipped;
    UserModel record = UserModel::fromJson(map, &skipped);
    for (qsizetype i = 0; i < record.unreadFields.size() && i < qsizetype(skipped.size()); ++i) {
      qWarning("cloud: the user record's field \"%s\" cannot be read (%s); going on without it",
               qPrintable(record.unreadFields[i]), whyUnread(skipped[size_t(i)]).c_str());
      ZorpException::handle(skipped[size_t(i)]);
    }
    co_return ResponseWith<UserModel>{ResponseStatusModel{}, std::move(record)};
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
  return writeRecord(uid, user.toJson());
}

// The record's fields the account itself gives: its id and address, and the page's three fields in
// digits. Left empty, those three are written only by `keepEmpty` (the completion page's save); a new
// record holds nothing the user was not asked for. Null where nobody is signed in.
std::optional<Json> UserRepository::accountFields(UserModel& user, bool keepEmpty) {
  user.phone = FieldFormatHelper::phone(user.phone);
  user.register_ = FieldFormatHelper::phone(user.register_);
  const auto& account = cloud_.identity().currentUser();
  if (!account || account->uid.isEmpty()) return std::nullopt;
  user.id = account->uid;
  if (user.email.value_or(QString()).isEmpty()) user.email = account->email;
  Json map = Json::object();
  map["id"] = user.id->toStdString();
  map["email"] = user.email->toStdString();
  const auto put = [&](const char* key, const QString& value) {
    if (keepEmpty || !value.isEmpty()) map[key] = value.toStdString();
  };
  put("name", user.name.value_or(QString()));
  put("phone", user.phone);
  put("register", user.register_);
  return map;
}

QCoro::Task<ResponseStatusModel> UserRepository::completeData(UserModel& user) {
  std::optional<Json> map = accountFields(user, true);
  if (!map) return refusedSignedOut();
  return writeRecord(*user.id, std::move(*map));
}

QCoro::Task<ResponseStatusModel> UserRepository::createRecord(UserModel& user) {
  std::optional<Json> map = accountFields(user, false);
  if (!map) return refusedSignedOut();
  return createMap(*user.id, std::move(*map));
}

QCoro::Task<ResponseStatusModel> UserRepository::createMap(QString uid, Json map) {
  try {
    co_await cloud_.documents().create(kCollection, uid, std::move(map));
  } catch (const zorp::GrpcError& e) {
    // Not a failure of the program's: the record is there, and is read rather than written.
    if (quorvel::cloud::DocumentClient::isAlreadyStored(e.code()))
      co_return ResponseStatusModel::failed(ZorpExceptionCodesEnum::grpcAlreadyExists);
    co_return ZorpException::handle(std::current_exception());
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_await publishLookUp();
  co_return ResponseStatusModel{};
}

QCoro::Task<ResponseStatusModel> UserRepository::writeRecord(QString uid, Json map) {
  const ResponseStatusModel written = co_await write(uid, std::move(map));
  if (written.isSuccess()) co_await publishLookUp();
  co_return written;
}

QString UserRepository::lookUpKey(const QString& email) {
  return quorvel::cloud_terms::email_address::lookUpKey(email);
}

bool UserRepository::sameAddress(const QString& a, const QString& b) {
  return quorvel::cloud_terms::email_address::key(a) == quorvel::cloud_terms::email_address::key(b);
}

QCoro::Task<void> UserRepository::withdrawLookUp(std::shared_ptr<quorvel::cloud::DocumentClient> documents,
                                                 QString uid, QString key) {
  std::optional<Json> entry;
  try {
    entry = co_await documents->get(kLookUpCollection, key);
  } catch (const zorp::GrpcError& e) {
    if (e.code() != kGrpcNotFound) throw;
  }
  // The rules let an account delete only what names it; another account's document stays its own.
  if (!entry || entry->value("id", Json()) != Json(uid.toStdString())) co_return;
  co_await documents->remove(kLookUpCollection, key);
}

QCoro::Task<ResponseStatusModel> UserRepository::publishLookUp() {
  try {
    const QString uid = signedInUid(cloud_);
    // The address the sign-in proves, never the record's: the rules take no other. Only a confirmed one
    // (the rules refuse the others): the first sign-in after the confirmation writes it.
    const auto account = *cloud_.identity().currentUser();
    if (account.email.isEmpty() || !account.emailVerified) co_return ResponseStatusModel{};
    const Json entry = lookUpEntry(uid, account.email);
    // Held across the writes: nobody waits for this one at sign-in, so the client may be replaced meanwhile.
    const std::shared_ptr<quorvel::cloud::DocumentClient> documents = cloud_.sharedDocuments();
    const QString key = lookUpKey(account.email);
    const QString lowerCase = quorvel::cloud_terms::email_address::lowerCaseLookUpKey(account.email);
    bool refused = false;
    try {
      co_await documents->update(kLookUpCollection, key, entry);
    } catch (const zorp::GrpcError& e) {
      if (e.code() != kGrpcPermissionDenied || lowerCase == key) throw;
      refused = true;
    }
    if (refused) {
      // A hosted project's rules fold capitals only, as its sign-in does: its name is the lower case one.
      co_await documents->update(kLookUpCollection, lowerCase, entry);
    } else if (lowerCase != key) {
      co_await withdrawLookUp(documents, uid, lowerCase);  // an older program's, under a name now unused
    }
  } catch (...) {
    co_return ZorpException::handle(std::current_exception());
  }
  co_return ResponseStatusModel{};
}

QCoro::Task<void> UserRepository::carryGrants(std::shared_ptr<quorvel::cloud::DocumentClient> documents,
                                              QString uid, QString from, QString to) {
  using Subscriptions = UserSubscriptionsRepository;
  std::optional<Json> sharing;
  try {
    sharing = co_await documents->get(Subscriptions::kCollection, uid);
  } catch (const zorp::GrpcError& e) {
    if (e.code() != kGrpcNotFound) throw;
  }
  const Json given = sharing ? sharing->value("authorizationsGiven", Json::array()) : Json::array();
  if (!given.is_array() || given.empty()) co_return;  // nothing to carry, nothing to note
  const QStringList carried = sharing ? Subscriptions::carriedEmailsOf(*sharing) : QStringList();
  // Noted before any grantee's list names it: a write lost below can leave an element of this address
  // behind, and a withdrawal removes the elements of every noted address.
  if (!carried.contains(to)) {
    Json added = Json::array();
    added.push_back({{"stringValue", to.toStdString()}});
    co_await documents->changeArray(Subscriptions::kCollection, uid, Subscriptions::kCarriedEmails,
                                    Json::array(), std::move(added));
  }
  // Every element an earlier carry may have left goes with the record's: only the new one stays.
  std::vector<AuthorizationModel> before;
  before.push_back({.email = from, .id = uid});
  for (const QString& address : carried) {
    if (address != to && address != from) before.push_back({.email = address, .id = uid});
  }
  const AuthorizationModel now{.email = to, .id = uid};
  const QString field = Subscriptions::kAuthorizations;
  const QString project = documents->settings().projectId;
  for (const Json& entry : given) {
    const Json id = entry.is_object() ? entry.value("id", Json()) : Json();
    if (!id.is_string() || id.get<std::string>().empty()) continue;
    const QString grantee = QString::fromStdString(id.get<std::string>());
    // The rules take the new element only beside the one it replaces: one the grantee has dropped stays
    // dropped. A refusal of the removal: none of them was there (withdrawn meanwhile).
    Json adding = UserSubscriptionsAdapter::addAuthorizationToMap(now, grantee, field, project);
    Json removing = UserSubscriptionsAdapter::removeAuthorizationsToMap(before, grantee, field, project);
    for (int step = 0; step < 2; ++step) {
      try {
        co_await documents->commit(std::move(step == 0 ? adding : removing));
      } catch (const zorp::GrpcError& e) {
        if (e.code() != kGrpcPermissionDenied) throw;
      }
    }
  }
}

QCoro::Task<ResponseStatusModel> UserRepository::followSignInAddress(UserModel& record) {
  try {
    const auto& current = cloud_.identity().currentUser();
    if (!current || current->uid.isEmpty() || current->email.isEmpty()) co_return ResponseStatusModel{};
    const auto account = *current;
    const QString recorded = record.email.value_or(QString());
    if (recorded.isEmpty() || sameAddress(recorded, account.email)) co_return ResponseStatusModel{};
    const std::shared_ptr<quorvel::cloud::DocumentClient> documents = cloud_.sharedDocuments();
    // First the look-ups of the address it no longer holds, so that a failure leaves the record's address
    // for the next sign-in to try again.
    const QString key = lookUpKey(recorded);
    co_await withdrawLookUp(documents, account.uid, key);
    const QString lowerCase = quorvel::cloud_terms::email_address::lowerCaseLookUpKey(recorded);
    if (lowerCase != key) co_await withdrawLookUp(documents, account.uid, lowerCase);
    if (!account.emailVerified) co_return ResponseStatusModel{};
    // Before the record: a failure leaves the record's address, and the next sign-in carries them again.
    // A withdrawal meanwhile removes the elements of every address the carry can have written (see
    // UserSubscriptionsRepository::ownElements), and the rules take the new one only beside the old one,
    // so none outlives it.
    try {
      co_await carryGrants(documents, account.uid, recorded, account.email);
      Json change = Json::object();
      change["email"] = account.email.toStdString();
      co_await documents->update(kCollection, account.uid, change);
    } catch (...) {
      const ResponseStatusModel failed = ZorpException::handle(std::current_exception());
      qWarning(
          "cloud: the grants could not be carried to the account's new address (%s); the next sign-in "
          "tries again",
          qPrintable(failed.codeText()));
      co_return failed;
    }
    record.email = account.email;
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
    // Under the name of the address in lower case first: on a hosted project, whose sign-in folds capitals
    // only, that is the account the address opens; then under the fold (one name where both agree).
    QStringList keys{quorvel::cloud_terms::email_address::lowerCaseLookUpKey(email)};
    if (lookUpKey(email) != keys.front()) keys.push_back(lookUpKey(email));
    for (const QString& key : keys) {
      std::optional<Json> entry;
      try {
        entry = co_await cloud_.documents().get(kLookUpCollection, key);
      } catch (const zorp::GrpcError& e) {
        if (e.code() != kGrpcNotFound) throw;  // nobody has the address
      }
      // Taken only when the address the document names (the one its account's sign-in proved) folds to
      // the address typed.
      const Json named = entry ? entry->value("email", Json()) : Json();
      if (named.is_string() && sameAddress(QString::fromStdString(named.get<std::string>()), email) &&
          entry->value("id", Json()).is_string()) {
        co_return ResponseWith<QString>{ResponseStatusModel{},
                                        QString::fromStdString((*entry)["id"].get<std::string>())};
      }
    }
    co_return ResponseWith<QString>{ResponseStatusModel{}, QString()};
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
