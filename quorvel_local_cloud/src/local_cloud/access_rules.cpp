#include "local_cloud/access_rules.h"

#include "cloud_terms/email_address.h"
#include "cloud_terms/keyed_hash.h"

#include <algorithm>
#include <set>
#include <unordered_set>

namespace quorvel::local_cloud {

namespace {

const QString kUsers = QStringLiteral("users");
const QString kEmails = QStringLiteral("user_emails");
const QString kSubscriptions = QStringLiteral("user_subscriptions");
const QString kNotifications = QStringLiteral("user_notifications");
const QString kUserReports = QStringLiteral("user_reports");
const QString kReports = QStringLiteral("reports");
// A report's entry in its owner's list (past the first list, "user_reports"), kept as the report is.
const QString kReportEntries = QStringLiteral("user_report_entries");
const QString kDevices = QStringLiteral("devices");
const QString kSupport = QStringLiteral("support_requests");
const char* const kAuthorizations = "authorizations";
const char* const kAuthorizationsGiven = "authorizationsGiven";

std::optional<std::string> fieldText(const Json* fields, const char* name) {
  if (!fields || !fields->is_object() || !fields->contains(name)) return std::nullopt;
  return document_values::stringOf((*fields)[name]);
}

// The elements of an array field, empty when the field is absent (as the rules' `get(field, [])`).
std::vector<Json> arrayOf(const Json* fields, const char* field) {
  if (!fields || !fields->is_object() || !fields->contains(field)) return {};
  const Json& value = (*fields)[field];
  if (!value.is_object() || !value.contains("arrayValue") || !value["arrayValue"].is_object()) return {};
  const Json values = value["arrayValue"].value("values", Json::array());
  return values.is_array() ? std::vector<Json>(values.begin(), values.end()) : std::vector<Json>{};
}

bool listHolds(const std::vector<Json>& list, const Json& element) {
  return std::any_of(list.begin(), list.end(),
                     [&](const Json& e) { return document_values::equal(e, element); });
}

bool sameList(const std::vector<Json>& a, const std::vector<Json>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), document_values::equal);
}

// Hashed by document_values::equalityKey under the process's key, so that a long list costs its length, not
// its length squared, whatever elements a caller chose.
bool listDistinct(const std::vector<Json>& list) {
  std::unordered_set<std::string, cloud_terms::KeyedHash> seen;
  for (const auto& e : list) {
    if (!seen.insert(document_values::equalityKey(e)).second) return false;
  }
  return true;
}

// The top-level fields whose values differ between the two (added, removed or changed), as the rules'
// `diff(...).affectedKeys()`.
std::set<std::string> affectedKeys(const Json* before, const Json& after) {
  std::set<std::string> out;
  const Json empty = Json::object();
  const Json& b = before ? *before : empty;
  for (const auto& [key, value] : after.items()) {
    if (!b.contains(key) || !document_values::equal(b[key], value)) out.insert(key);
  }
  for (const auto& [key, value] : b.items()) {
    if (!after.contains(key)) out.insert(key);
  }
  return out;
}

bool onlyChanged(const std::set<std::string>& keys, const char* key) {
  return std::all_of(keys.begin(), keys.end(), [key](const std::string& k) { return k == key; });
}

// `element` added at the end and nothing else changed; one already there leaves the list as it was.
bool appendedExactly(const std::vector<Json>& before, const std::vector<Json>& after, const Json& element) {
  if (listHolds(before, element)) return sameList(before, after);
  std::vector<Json> expected = before;
  expected.push_back(element);
  return sameList(expected, after);
}

// `element` was there and every copy of it is gone; nothing else changed.
bool removedExactly(const std::vector<Json>& before, const std::vector<Json>& after, const Json& element) {
  if (!listHolds(before, element)) return false;
  std::vector<Json> expected;
  for (const auto& e : before) {
    if (!document_values::equal(e, element)) expected.push_back(e);
  }
  return sameList(expected, after);
}

// At most this many elements of the caller go in one write (the hosted rules walk the removed ones to a
// bound): its record's address, the one its sign-in carries, those an address change in between left.
constexpr size_t kMaxOwnRemoved = 8;

// Only elements of the caller (by their id, whatever addresses they name) went, one at least and at most
// kMaxOwnRemoved, every copy of each; nothing else changed.
bool removedOwn(const std::vector<Json>& before, const std::vector<Json>& after, const std::string& uid) {
  std::unordered_set<std::string, cloud_terms::KeyedHash> staying;
  for (const auto& e : after) staying.insert(document_values::equalityKey(e));
  std::vector<Json> kept;
  size_t removed = 0;
  for (const auto& e : before) {
    if (staying.count(document_values::equalityKey(e))) {
      kept.push_back(e);
      continue;
    }
    const Json* fields = nullptr;
    if (e.is_object() && e.contains("mapValue") && e["mapValue"].is_object() &&
        e["mapValue"].contains("fields"))
      fields = &e["mapValue"]["fields"];
    if (++removed > kMaxOwnRemoved || fieldText(fields, "id") != uid) return false;
  }
  return removed > 0 && sameList(kept, after);
}

// The list only lost elements and holds none twice.
bool onlyShrunk(const std::vector<Json>& before, const std::vector<Json>& after) {
  if (!listDistinct(after) || after.size() > before.size()) return false;
  std::unordered_set<std::string, cloud_terms::KeyedHash> held;
  for (const auto& e : before) held.insert(document_values::equalityKey(e));
  return std::all_of(after.begin(), after.end(),
                     [&](const Json& e) { return held.count(document_values::equalityKey(e)) > 0; });
}

}  // namespace

const QStringList& AccessRules::ownedByUserId() {
  static const QStringList collections{kReports, kReportEntries};
  return collections;
}

bool AccessRules::isCatalogue(const QString& collection) {
  return collection == QLatin1String("updates") || collection == QLatin1String("cloud_services") ||
         collection == QLatin1String("news") || collection == QLatin1String("banner_news");
}

std::optional<Json> AccessRules::grantOf(const QString& uid) const {
  const auto record = load_(kUsers, uid);
  if (!record || !record->is_object() || !record->contains("email")) return std::nullopt;
  Json element = Json::object();
  element["mapValue"]["fields"]["id"]["stringValue"] = uid.toStdString();
  element["mapValue"]["fields"]["email"] = (*record)["email"];
  return element;
}

bool AccessRules::canRead(const QString& uid, const QString& collection, const QString& id,
                          const Json* fields) const {
  if (isCatalogue(collection)) return true;
  if (uid.isEmpty()) return false;
  if (collection == kUsers || collection == kNotifications || collection == kUserReports) return id == uid;
  if (collection == kEmails) return true;  // one by one, by an address the caller knows
  if (collection == kSubscriptions) {
    if (id == uid) return true;
    // Another account's instruments are readable once that account has put itself into the caller's
    // "authorizations" (only the granting account can add its element there, see sharingChange).
    const auto own = load_(kSubscriptions, uid);
    const auto grant = grantOf(id);
    return own && grant && listHolds(arrayOf(&*own, kAuthorizations), *grant);
  }
  if (ownedByUserId().contains(collection)) {
    const auto owner = fieldText(fields, "userId");
    return !fields || (owner && QString::fromStdString(*owner) == uid);
  }
  if (collection == kDevices) return true;
  return false;  // support requests are write-only, unknown collections closed
}

bool AccessRules::canWrite(const QString& uid, const QString& collection, const QString& id,
                           const Json* before, const Json& after) const {
  if (uid.isEmpty() || isCatalogue(collection)) return false;
  if (collection == kUsers) return id == uid && ownEmailOnly(uid, after);
  if (collection == kEmails) return lookUpEntryOfCaller(uid, id, after);
  if (collection == kNotifications || collection == kUserReports) return id == uid;
  if (collection == kSubscriptions) return sharingChange(uid, id, before, after);
  if (ownedByUserId().contains(collection)) {
    if (before) {
      const auto owner = fieldText(before, "userId");
      if (!owner || QString::fromStdString(*owner) != uid) return false;
    } else if (collection == kReportEntries) {
      // An entry comes only with its report (written before it in the same commit, or stored), by the
      // report's owner: nobody makes one under a report id learned elsewhere, which would block the owner.
      const auto report = load_(kReports, id);
      const auto reportOwner = report ? fieldText(&*report, "userId") : std::nullopt;
      if (!reportOwner || QString::fromStdString(*reportOwner) != uid) return false;
    }
    const auto newOwner = fieldText(&after, "userId");
    return newOwner && QString::fromStdString(*newOwner) == uid;
  }
  if (collection == kDevices) return true;
  if (collection == kSupport) return before == nullptr;
  return false;
}

bool AccessRules::sharingChange(const QString& uid, const QString& id, const Json* before,
                                const Json& after) const {
  const std::set<std::string> changed = affectedKeys(before, after);
  if (id == uid) {
    // The owner only drops accounts that gave her access, and writes her own given list and instruments.
    if (changed.count(kAuthorizations) &&
        !onlyShrunk(arrayOf(before, kAuthorizations), arrayOf(&after, kAuthorizations))) {
      return false;
    }
    return !changed.count(kAuthorizationsGiven) || listDistinct(arrayOf(&after, kAuthorizationsGiven));
  }
  // Another account appends or removes exactly its own element of "authorizations", or leaves the
  // "authorizationsGiven" list it is in. Only a confirmed account grants: its element names it by an
  // address it has proven, as its look-up does.
  const auto grant = grantOf(uid);
  if (!grant) return false;
  if (onlyChanged(changed, kAuthorizations)) {
    const auto b = arrayOf(before, kAuthorizations);
    const auto a = arrayOf(&after, kAuthorizations);
    const bool confirmed = emailConfirmed_ && emailConfirmed_(uid);
    if ((confirmed && appendedExactly(b, a, *grant)) || removedExactly(b, a, *grant)) return true;
    const QString now = emailOf_ ? emailOf_(uid) : QString();
    Json carried = Json::object();
    carried["mapValue"]["fields"]["id"]["stringValue"] = uid.toStdString();
    carried["mapValue"]["fields"]["email"]["stringValue"] = now.toStdString();
    // Any of the caller's own elements, whatever addresses they name, go at once: a withdrawal, or the
    // end of a carry.
    if (removedOwn(b, a, uid.toStdString())) return true;
    // A changed address carried to a grant: the element that names the confirmed address the account now
    // holds joins the one that names it by its record's address, which then goes as above.
    if (confirmed && !now.isEmpty() && listHolds(b, *grant) && appendedExactly(b, a, carried)) return true;
  }
  if (onlyChanged(changed, kAuthorizationsGiven)) {
    return removedExactly(arrayOf(before, kAuthorizationsGiven), arrayOf(&after, kAuthorizationsGiven),
                          *grant);
  }
  return false;
}

// Only a confirmed address: whoever first signs up with an address nobody has proven would otherwise be
// found under it, and receive what others share with that address.
bool AccessRules::lookUpEntryOfCaller(const QString& uid, const QString& key, const Json& after) const {
  if (!emailConfirmed_ || !emailConfirmed_(uid)) return false;
  const QString own = emailOf_ ? emailOf_(uid) : QString();
  if (own.isEmpty() || key != cloud_terms::email_address::lookUpKey(own) || !after.is_object() ||
      after.size() != 2)
    return false;
  const auto id = fieldText(&after, "id");
  const auto email = fieldText(&after, "email");
  return id && email && QString::fromStdString(*id) == uid &&
         cloud_terms::email_address::key(QString::fromStdString(*email)) ==
             cloud_terms::email_address::key(own);
}

bool AccessRules::canDelete(const QString& uid, const QString& collection, const Json* before) const {
  // Only a look-up document, by the account it names: one for an address it no longer holds goes.
  if (uid.isEmpty() || collection != kEmails || !before) return false;
  const auto id = fieldText(before, "id");
  return id && QString::fromStdString(*id) == uid;
}

bool AccessRules::canQuery(const QString& uid, const QString& collection, const QString& filterField,
                           const std::optional<std::string>& filterText) const {
  if (isCatalogue(collection)) return true;
  if (uid.isEmpty()) return false;
  // The database cannot show a query only the fields the caller may see, so none reads another account's
  // record; reports only when the query itself keeps to the caller's own.
  if (ownedByUserId().contains(collection))
    return filterField == QLatin1String("userId") && filterText && *filterText == uid.toStdString();
  return collection == kDevices;
}

bool AccessRules::ownEmailOnly(const QString& uid, const Json& fields) const {
  if (!fields.is_object() || !fields.contains("email")) return true;
  const Json& value = fields["email"];
  if (value.is_object() && value.contains("nullValue")) return true;
  const auto email = document_values::stringOf(value);
  if (email && email->empty()) return true;  // names nobody, so finds nobody
  const QString own = emailOf_ ? emailOf_(uid) : QString();
  return email && !own.isEmpty() &&
         cloud_terms::email_address::key(QString::fromStdString(*email)) ==
             cloud_terms::email_address::key(own);
}

}  // namespace quorvel::local_cloud
