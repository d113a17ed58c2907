#include "cloud/services/secret_session_store.h"

#include "domain/models/json_fields.h"
#include "platform/services/secret_store.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel::cloud {

namespace {

using Json = nlohmann::ordered_json;

std::string toText(const SessionTokens& t) {
  Json j = Json::object();
  j["uid"] = t.uid.toStdString();
  j["idToken"] = t.idToken.toStdString();
  j["refreshToken"] = t.refreshToken.toStdString();
  j["expiresAtMs"] = t.expiresAtMs;
  return j.dump();
}

// The account's id names its documents ("users"/<uid>): one path segment of printable characters.
bool isAccountId(const QString& uid) {
  if (uid.isEmpty() || uid.size() > 128) return false;
  return std::none_of(uid.begin(), uid.end(), [](QChar c) { return c == QLatin1Char('/') || !c.isPrint(); });
}

// The stored sign-in as toText wrote it, or none: a field of another type, a missing one or a value out of
// range makes the whole record unreadable.
std::optional<SessionTokens> fromText(const QString& text) {
  const Json j = Json::parse(text.toStdString(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  SessionTokens t;
  try {
    t.uid = json_fields::requireString(j, "uid");
    t.idToken = json_fields::requireString(j, "idToken");
    t.refreshToken = json_fields::requireString(j, "refreshToken");
    t.expiresAtMs = json_fields::requireInt(j, "expiresAtMs");
  } catch (const zorp::TypeError&) {
    return std::nullopt;
  }
  if (!isAccountId(t.uid) || t.refreshToken.isEmpty() || t.expiresAtMs < 0) return std::nullopt;
  return t;
}

QCoro::Task<void> writeSecret(SecretStore& secrets, QString key, QString value) {
  co_await secrets.write(std::move(key), std::move(value));
}

QCoro::Task<void> removeSecret(SecretStore& secrets, QString key) { co_await secrets.remove(std::move(key)); }

}  // namespace

QCoro::Task<void> SecretSessionStore::loadFromSecrets() {
  const std::optional<QString> stored = co_await secrets_.read(kKey);
  tokens_ = stored ? fromText(*stored) : std::nullopt;
  if (stored && !tokens_) {
    // Not what this program writes (edited by hand, another version): the user signs in again.
    qWarning("session: the stored sign-in cannot be read; it is dropped");
    co_await secrets_.remove(kKey);
  }
}

void SecretSessionStore::save(const SessionTokens& tokens) {
  tokens_ = tokens;
  writeSecret(secrets_, kKey, QString::fromStdString(toText(tokens)));
}

void SecretSessionStore::clear() {
  tokens_.reset();
  removeSecret(secrets_, kKey);
}

}  // namespace quorvel::cloud
