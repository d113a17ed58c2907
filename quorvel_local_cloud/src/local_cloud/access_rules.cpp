#include "local_cloud/access_rules.h"

#include "local_cloud/email_address.h"

namespace quorvel::local_cloud {

namespace {

const QString kUsers = QStringLiteral("users");
const QString kSubscriptions = QStringLiteral("user_subscriptions");
const QString kNotifications = QStringLiteral("user_notifications");
const QString kUserReports = QStringLiteral("user_reports");
const QString kReports = QStringLiteral("reports");
const QString kDevices = QStringLiteral("devices");
const QString kSupport = QStringLiteral("support_requests");
const QString kAuthorizations = QStringLiteral("authorizations");
const QString kAuthorizationsGiven = QStringLiteral("authorizationsGiven");

std::optional<std::string> fieldText(const Json* fields, const char* name) {
  if (!fields || !fields->is_object() || !fields->contains(name)) return std::nullopt;
  return document_values::stringOf((*fields)[name]);
}

// The "id" of every {"id","email"} element of an array value.
bool arrayHasId(const Json* fields, const QString& field, const QString& id) {
  if (!fields || !fields->contains(field.toStdString())) return false;
  const Json& value = (*fields)[field.toStdString()];
  if (!value.contains("arrayValue") || !value["arrayValue"].contains("values")) return false;
  for (const auto& element : value["arrayValue"]["values"]) {
    if (!element.contains("mapValue") || !element["mapValue"].contains("fields")) continue;
    const auto elementId = fieldText(&element["mapValue"]["fields"], "id");
    if (elementId && QString::fromStdString(*elementId) == id) return true;
  }
  return false;
}

}  // namespace

bool AccessRules::isCatalogue(const QString& collection) {
  return collection == QLatin1String("updates") || collection == QLatin1String("cloud_services") ||
         collection == QLatin1String("news") || collection == QLatin1String("banner_news");
}

bool AccessRules::canRead(const QString& uid, const QString& collection, const QString& id,
                          const Json* fields) const {
  if (isCatalogue(collection)) return true;
  if (uid.isEmpty()) return false;
  if (collection == kUsers || collection == kNotifications || collection == kUserReports) return id == uid;
  if (collection == kSubscriptions) {
    if (id == uid) return true;
    // Another account's instruments are readable once that account has put itself into the caller's
    // "authorizations" (only the granting account can add such an element, see canTransform).
    const auto own = load_(kSubscriptions, uid);
    return own && arrayHasId(&*own, kAuthorizations, id);
  }
  if (collection == kReports) {
    const auto owner = fieldText(fields, "userId");
    return !fields || (owner && QString::fromStdString(*owner) == uid);
  }
  if (collection == kDevices) return true;
  return false;  // support requests are write-only, unknown collections closed
}

bool AccessRules::canWrite(const QString& uid, const QString& collection, const QString& id, const Json* before,
                           const QStringList& changed, const Json& after) const {
  if (uid.isEmpty() || isCatalogue(collection)) return false;
  if (collection == kUsers) return id == uid && ownEmailOnly(uid, after);
  if (collection == kNotifications || collection == kUserReports) return id == uid;
  if (collection == kSubscriptions) {
    // A caller cannot grant themselves access to somebody else's instruments.
    return id == uid && !changed.contains(kAuthorizations);
  }
  if (collection == kReports) {
    if (before) {
      const auto owner = fieldText(before, "userId");
      if (!owner || QString::fromStdString(*owner) != uid) return false;
    }
    const auto newOwner = fieldText(&after, "userId");
    return newOwner && QString::fromStdString(*newOwner) == uid;
  }
  if (collection == kDevices) return true;
  if (collection == kSupport) return before == nullptr;
  return false;
}

bool AccessRules::canTransform(const QString& uid, const QString& collection, const QString& id,
                               const QString& field, const Json& elements, const Json* before,
                               const Json& after) const {
  if (uid.isEmpty()) return false;
  if (collection != kSubscriptions) return canWrite(uid, collection, id, before, {field}, after);
  if (field == kAuthorizationsGiven) {
    if (id == uid) return true;
    // The granted account may leave another account's list of grants it gave, never join it.
    for (const auto& element : elements) {
      if (!element.contains("mapValue") || !element["mapValue"].contains("fields")) return false;
      const auto grantee = fieldText(&element["mapValue"]["fields"], "id");
      if (!grantee || QString::fromStdString(*grantee) != uid) return false;
      if (!arrayHasId(before, kAuthorizationsGiven, uid) || arrayHasId(&after, kAuthorizationsGiven, uid)) return false;
    }
    return !elements.empty();
  }
  if (field != kAuthorizations) return false;
  // An empty transform names nobody; on another account's record it would only write there.
  if (elements.empty() && id != uid) return false;
  // Grants in another account's list must name the caller as the granting account; the owner of the list
  // may also drop grants from it.
  for (const auto& element : elements) {
    if (!element.contains("mapValue") || !element["mapValue"].contains("fields")) return false;
    const auto grantor = fieldText(&element["mapValue"]["fields"], "id");
    if (!grantor) return false;
    if (QString::fromStdString(*grantor) != uid && id != uid) return false;
    if (QString::fromStdString(*grantor) != uid && id == uid) {
      // The owner may only remove: an append by the owner would be a self-grant.
      const Json* beforeNone = before;
      if (!arrayHasId(beforeNone, kAuthorizations, QString::fromStdString(*grantor)) ||
          arrayHasId(&after, kAuthorizations, QString::fromStdString(*grantor))) {
        return false;
      }
    }
  }
  return true;
}

bool AccessRules::canQuery(const QString& uid, const QString& collection, const QString& filterField,
                           bool equality, bool ordered) const {
  if (isCatalogue(collection)) return true;
  if (uid.isEmpty()) return false;
  // Users are found by e-mail only; an ordering would tell which of their fields exist.
  if (collection == kUsers) return equality && filterField == QLatin1String("email") && !ordered;
  return collection == kReports || collection == kDevices;
}

bool AccessRules::ownEmailOnly(const QString& uid, const Json& fields) const {
  if (!fields.is_object() || !fields.contains("email")) return true;
  const Json& value = fields["email"];
  if (value.is_object() && value.contains("nullValue")) return true;
  const auto email = document_values::stringOf(value);
  if (email && email->empty()) return true;  // names nobody, so finds nobody
  const QString own = emailOf_ ? emailOf_(uid) : QString();
  return email && !own.isEmpty() && email_address::key(QString::fromStdString(*email)) == email_address::key(own);
}

bool AccessRules::isGenuineUserRecord(const QString& id, const Json& fields) const {
  const auto email = fieldText(&fields, "email");
  const QString own = emailOf_ ? emailOf_(id) : QString();
  return email && !own.isEmpty() && email_address::key(QString::fromStdString(*email)) == email_address::key(own);
}

bool AccessRules::isMasked(const QString& uid, const QString& collection, const QString& id) {
  return collection == kUsers && id != uid;
}

Json AccessRules::visibleFields(const QString& uid, const QString& collection, const QString& id,
                                const Json& fields) const {
  if (!isMasked(uid, collection, id)) return fields;
  Json out = Json::object();
  for (const char* key : {"id", "email"}) {
    if (fields.contains(key)) out[key] = fields[key];
  }
  return out;
}

}  // namespace quorvel::local_cloud
