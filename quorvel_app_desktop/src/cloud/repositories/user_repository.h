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

  explicit UserRepository(CloudServices& cloud) : cloud_(cloud) {}

  QCoro::Task<ResponseWith<UserModel>> get();
  // Phone and register become their digits in the caller's record before anything is written; with nobody
  // signed in nothing is written and the result is a failure.
  QCoro::Task<ResponseStatusModel> createOrUpdate(UserModel& user);
  QCoro::Task<ResponseStatusModel> updateCompany(CompanyModel company);
  // The id of the document whose "email" equals the text exactly; empty when none does.
  QCoro::Task<ResponseWith<QString>> getIdByEmail(QString email);
  QCoro::Task<ResponseStatusModel> updatePassword(QString currentPassword, QString newPassword);
  QCoro::Task<ResponseStatusModel> updateName(QString name);
  QCoro::Task<ResponseStatusModel> deleteUser(DeleteAccountModel model);

 private:
  QCoro::Task<ResponseStatusModel> write(QString uid, nlohmann::ordered_json map);

  CloudServices& cloud_;
};
