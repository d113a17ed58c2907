#pragma once

#include "domain/models/company_model.h"
#include "domain/models/delete_account_model.h"
#include "domain/models/user_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

class CloudServices;

// The signed-in user's document in "users", the look-up of another user by e-mail, the identity account's
// password and display name, and the account deletion function. Nothing is thrown to the caller.
class UserRepository {
 public:
  static inline const QString kCollection = QStringLiteral("users");
  static inline const QString kDeleteAccountFunction = QStringLiteral("deleteAccount");
  // The look-up of an account by e-mail: "user_emails"/<lookUpKey(address)> holds only {"id", "email"},
  // written by the account itself; rules cannot hide a user record's other fields from a query, so
  // "users" is never queried.
  static inline const QString kLookUpCollection = QStringLiteral("user_emails");
  // The SHA-256 (hex) of the address in lower case: one document per address, whatever its capitals.
  static QString lookUpKey(const QString& email);

  explicit UserRepository(CloudServices& cloud) : cloud_(cloud) {}

  QCoro::Task<ResponseWith<UserModel>> get();
  // Phone and register become their digits in the caller's record before anything is written; with nobody
  // signed in nothing is written and the result is a failure. The account's look-up document
  // follows the record's e-mail (its failure is logged, not returned).
  QCoro::Task<ResponseStatusModel> createOrUpdate(UserModel& user);
  QCoro::Task<ResponseStatusModel> updateCompany(CompanyModel company);
  // The id of the account whose user record's "email" equals the text exactly (its look-up document);
  // empty when none does.
  QCoro::Task<ResponseWith<QString>> getIdByEmail(QString email);
  // Writes the signed-in account's look-up document for `email` (its record's address; nothing for an
  // empty one, nor while the account's address is not confirmed). Done at each sign-in too, so that an
  // account is found from its first sign-in after the confirmation on, and accounts whose records were
  // written before the look-up documents existed are found again.
  QCoro::Task<ResponseStatusModel> publishLookUp(QString email);
  QCoro::Task<ResponseStatusModel> updatePassword(QString currentPassword, QString newPassword);
  QCoro::Task<ResponseStatusModel> updateName(QString name);
  QCoro::Task<ResponseStatusModel> deleteUser(DeleteAccountModel model);

 private:
  QCoro::Task<ResponseStatusModel> write(QString uid, nlohmann::ordered_json map);
  QCoro::Task<ResponseStatusModel> writeRecord(QString uid, nlohmann::ordered_json map, QString email);

  CloudServices& cloud_;
};
