#pragma once

#include "domain/models/company_model.h"
#include "domain/models/delete_account_model.h"
#include "domain/models/user_model.h"
#include "zorp_exception/models/response_status_model.h"

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class CloudServices;
namespace quorvel::cloud {
class DocumentClient;
}

// The signed-in user's document in "users", the look-up of another user by e-mail, the identity account's
// password and display name, and the account deletion function. Nothing is thrown to the caller.
class UserRepository {
 public:
  static inline const QString kCollection = QStringLiteral("users");
  static inline const QString kDeleteAccountFunction = QStringLiteral("deleteAccount");
  // The look-up of an account by e-mail: "user_emails"/<lookUpKey(address)> holds only {"id", "email"},
  // written by the account itself for the address its sign-in proves; rules cannot hide a user record's
  // other fields from a query, so "users" is never queried.
  static inline const QString kLookUpCollection = QStringLiteral("user_emails");
  // The SHA-256 (hex) of the address folded as sign-in folds it (compatibility forms, capitals, final
  // sigma, composition): one document per account, whichever spelling that signs in to it is typed. For a
  // plain lower-case address it is the SHA-256 of the address itself, the name older programs gave it.
  static QString lookUpKey(const QString& email);
  // Whether two spellings are one address (the same fold).
  static bool sameAddress(const QString& a, const QString& b);

  explicit UserRepository(CloudServices& cloud) : cloud_(cloud) {}

  // Each field is read on its own: one of another type (or naming no value) is left at its default,
  // named in the record's unreadFields and logged, and the read goes on with the others.
  QCoro::Task<ResponseWith<UserModel>> get();
  // Makes the signed-in account's record where none is stored: its id, its address (the sign-in's where
  // `user` has none) and what the user gave of name, phone and register (phone and register as digits in
  // the caller's record); nothing else. A stored record is never replaced: the result then fails with
  // grpcAlreadyExists and nothing is written. The look-up document follows a record made.
  QCoro::Task<ResponseStatusModel> createRecord(UserModel& user);
  // Phone and register become their digits in the caller's record before anything is written; with nobody
  // signed in nothing is written and the result is a failure. The account's look-up document
  // follows the record's e-mail (its failure is logged, not returned).
  QCoro::Task<ResponseStatusModel> createOrUpdate(UserModel& user);
  // The completion page's save: only the fields it shows (name, phone, register; phone and register as
  // digits in the caller's record) and the record's id and e-mail, which come from the signed-in account
  // (the record's own e-mail where it has one: it follows a changed address only once that is confirmed).
  // Every other field of the stored record stays as it is.
  QCoro::Task<ResponseStatusModel> completeData(UserModel& user);
  QCoro::Task<ResponseStatusModel> updateCompany(CompanyModel company);
  // The id of the account whose look-up document names an address of the same fold as the text (every
  // spelling that signs in to the account), looked for under the lower-case name and then under the fold;
  // empty when none does.
  QCoro::Task<ResponseWith<QString>> getIdByEmail(QString email);
  // Writes the signed-in account's look-up document for the address its sign-in carries, once that
  // address is confirmed (nothing before), and removes the one an older program named by the address in
  // lower case where that name differs; where the rules take only that name (a hosted project's, which
  // fold capitals only), writes that one. Done at each sign-in too, so that an account is found from its
  // first sign-in after the confirmation on, and accounts whose records were written before the look-up
  // documents existed are found again.
  QCoro::Task<ResponseStatusModel> publishLookUp();
  // Brings a user record just read in step with the sign-in's address: when the account no longer holds
  // the record's address, that address's look-up documents that name it go, and once the new address is
  // confirmed the grants the account gave are carried to it and the record (stored and `record`) takes it. A
  // record whose address folds to the sign-in's is left as it is. `record` must outlive the call.
  QCoro::Task<ResponseStatusModel> followSignInAddress(UserModel& record);
  QCoro::Task<ResponseStatusModel> updatePassword(QString currentPassword, QString newPassword);
  QCoro::Task<ResponseStatusModel> updateName(QString name);
  QCoro::Task<ResponseStatusModel> deleteUser(DeleteAccountModel model);

 private:
  QCoro::Task<ResponseStatusModel> write(QString uid, nlohmann::ordered_json map);
  QCoro::Task<ResponseStatusModel> writeRecord(QString uid, nlohmann::ordered_json map);
  QCoro::Task<ResponseStatusModel> createMap(QString uid, nlohmann::ordered_json map);
  std::optional<nlohmann::ordered_json> accountFields(UserModel& user, bool keepEmpty);
  // The grants the account gave name it by the address `from` in each grantee's "authorizations": each
  // that is still there is replaced by one naming the address `to`, and the elements an earlier carry
  // left under another noted address go. `to` is noted first (UserSubscriptionsRepository::kCarriedEmails).
  QCoro::Task<void> carryGrants(std::shared_ptr<quorvel::cloud::DocumentClient> documents, QString uid,
                                QString from, QString to);
  // Deletes "user_emails"/<key> when it names `uid`; nothing when it is missing or names another account.
  QCoro::Task<void> withdrawLookUp(std::shared_ptr<quorvel::cloud::DocumentClient> documents, QString uid,
                                   QString key);

  CloudServices& cloud_;
};
