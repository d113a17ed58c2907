#pragma once

#include "cloud/repositories/document_access.h"
#include "domain/models/authorization_model.h"
#include "domain/models/user_subscription_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

class DeviceModel;

// The REST commit bodies that add one grant to, or remove it from, a list field of an account's sharing
// record. The database adds the element only when no equal one is there and removes every equal one.
class UserSubscriptionsAdapter {
 public:
  static nlohmann::ordered_json addAuthorizationToMap(const AuthorizationModel& entry, const QString& uid,
                                                      const QString& field, const QString& projectId);
  static nlohmann::ordered_json removeAuthorizationToMap(const AuthorizationModel& entry, const QString& uid,
                                                         const QString& field, const QString& projectId);
  // One transform that removes every element equal to one of the entries.
  static nlohmann::ordered_json removeAuthorizationsToMap(const std::vector<AuthorizationModel>& entries,
                                                          const QString& uid, const QString& field,
                                                          const QString& projectId);
};

// The accounts' sharing records in "user_subscriptions": registered instruments and the two grant lists.
// The grant lists change only through array transforms, never by rewriting the list.
class UserSubscriptionsRepository {
 public:
  static inline const QString kCollection = QStringLiteral("user_subscriptions");
  static inline const QString kAuthorizations = QStringLiteral("authorizations");
  static inline const QString kAuthorizationsGiven = QStringLiteral("authorizationsGiven");
  // The addresses the account's grants were ever carried to, in its own record: noted before any
  // grantee's list names one, so that a withdrawal removes an element a lost write left under any of them.
  static inline const QString kCarriedEmails = QStringLiteral("carriedEmails");

  explicit UserSubscriptionsRepository(DocumentAccessPtr access = cloudDocumentAccess());

  // The signed-in account's record; bad list elements are skipped, a key that is not a list fails the read.
  QCoro::Task<ResponseWith<UserSubscriptionModel>> get();
  // Another account's instruments. A record without a "devices" list is a failure.
  QCoro::Task<ResponseWith<std::vector<std::shared_ptr<DeviceModel>>>> getDevicesAuthorizations(QString uid);
  // `field` is "authorizations" or "authorizationsGiven".
  QCoro::Task<ResponseStatusModel> addAuthorization(AuthorizationModel entry, QString uid, QString field);
  QCoro::Task<ResponseStatusModel> removeAuthorization(AuthorizationModel entry, QString uid, QString field);
  // Every element equal to one of the entries goes, in one write.
  QCoro::Task<ResponseStatusModel> removeAuthorizations(std::vector<AuthorizationModel> entries, QString uid,
                                                        QString field);
  // The elements that can name the signed-in account in a grantee's list: by its stored record's address
  // (`heldEmail` where none is stored), by the address its sign-in carries now (the token renewed) and by
  // every address its grants were carried to (kCarriedEmails).
  QCoro::Task<ResponseWith<std::vector<AuthorizationModel>>> ownElements(QString heldEmail);

  // The kCarriedEmails of a sharing record (plain, as get() gives it); none when absent or not a list.
  static QStringList carriedEmailsOf(const nlohmann::ordered_json& sharing);

  const DocumentAccess& access() const { return *access_; }

 private:
  DocumentAccessPtr access_;
};
