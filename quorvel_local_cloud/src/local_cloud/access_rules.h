#pragma once

#include "local_cloud/document_values.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel::local_cloud {

// Who may read and write which document: the rules of the hosted project's rules file (database.rules),
// checked on a document's fields before and after a write, whatever form the write takes (patch, update
// write, array transform). An empty uid is an anonymous caller.
class AccessRules {
 public:
  // Loads the current fields of a document, nullopt when it does not exist.
  using Loader = std::function<std::optional<Json>(const QString& collection, const QString& id)>;

  // The e-mail of an account (the one its ID tokens carry), empty when there is no such account.
  using EmailOf = std::function<QString(const QString& uid)>;

  // Whether the account's address is confirmed (what its ID tokens say as "email_verified").
  using EmailConfirmed = std::function<bool(const QString& uid)>;

  AccessRules(Loader loader, EmailOf emailOf, EmailConfirmed emailConfirmed)
      : load_(std::move(loader)), emailOf_(std::move(emailOf)), emailConfirmed_(std::move(emailConfirmed)) {}

  static bool isCatalogue(const QString& collection);
  // The collections whose documents name their owning account in "userId" (the reports and their entries).
  static const QStringList& ownedByUserId();
  bool canRead(const QString& uid, const QString& collection, const QString& id, const Json* fields) const;
  // A write of collection/id; `before` is null for a new document, `after` the resulting fields.
  bool canWrite(const QString& uid, const QString& collection, const QString& id, const Json* before,
                const Json& after) const;
  // A DELETE of collection/id, whose stored fields are `before` (null when there is none): only a look-up
  // document, by the account it names.
  bool canDelete(const QString& uid, const QString& collection, const Json* before) const;
  // Whether a query (or, without a filter, a list) of the collection may run at all: never on users or
  // their look-up documents; on reports only filtered by the caller's own "userId".
  bool canQuery(const QString& uid, const QString& collection, const QString& filterField,
                const std::optional<std::string>& filterText) const;

 private:
  // A user record's "email" is absent, null, empty or the account's own e-mail.
  bool ownEmailOnly(const QString& uid, const Json& fields) const;
  bool lookUpEntryOfCaller(const QString& uid, const QString& key, const Json& after) const;
  bool sharingChange(const QString& uid, const QString& id, const Json* before, const Json& after) const;
  // {"id": uid, "email": <its user record's e-mail>} as a typed map value; nullopt without a stored e-mail.
  std::optional<Json> grantOf(const QString& uid) const;

  Loader load_;
  EmailOf emailOf_;
  EmailConfirmed emailConfirmed_;
};

}  // namespace quorvel::local_cloud
