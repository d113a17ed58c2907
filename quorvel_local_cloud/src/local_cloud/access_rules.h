#pragma once

#include "local_cloud/document_values.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quorvel::local_cloud {

// Who may read and write which document. An empty uid is an anonymous caller.
class AccessRules {
 public:
  // Loads the current fields of a document, nullopt when it does not exist.
  using Loader = std::function<std::optional<Json>(const QString& collection, const QString& id)>;

  // The e-mail of an account (the one its ID tokens carry), empty when there is no such account.
  using EmailOf = std::function<QString(const QString& uid)>;

  AccessRules(Loader loader, EmailOf emailOf) : load_(std::move(loader)), emailOf_(std::move(emailOf)) {}

  static bool isCatalogue(const QString& collection);

  bool canRead(const QString& uid, const QString& collection, const QString& id, const Json* fields) const;
  // A patch that names `changed` fields; `before` is null for a new document, `after` the resulting fields.
  bool canWrite(const QString& uid, const QString& collection, const QString& id, const Json* before,
                const QStringList& changed, const Json& after) const;
  // One array transform (append or remove) of `elements` on collection/id's field.
  bool canTransform(const QString& uid, const QString& collection, const QString& id, const QString& field,
                    const Json& elements, const Json* before, const Json& after) const;
  // Whether a query on the collection may run at all (users: only an unordered e-mail equality look-up).
  bool canQuery(const QString& uid, const QString& collection, const QString& filterField, bool equality,
                bool ordered = false) const;
  // Whether the caller sees only the look-up form of a queried document (another user's record): the
  // document's name, its "id" and "email", no times.
  static bool isMasked(const QString& uid, const QString& collection, const QString& id);
  // What of a queried document a caller sees: all fields, or for another user's record only id and e-mail.
  Json visibleFields(const QString& uid, const QString& collection, const QString& id, const Json& fields) const;
  // Whether a user record may be found by its "email": only when that is its own account's e-mail, so that
  // nobody can divert the look-up (and the grants made through it) by writing another address.
  bool isGenuineUserRecord(const QString& id, const Json& fields) const;

 private:
  // A user record's "email" is absent, null, empty or the account's own e-mail.
  bool ownEmailOnly(const QString& uid, const Json& fields) const;

  Loader load_;
  EmailOf emailOf_;
};

}  // namespace quorvel::local_cloud
