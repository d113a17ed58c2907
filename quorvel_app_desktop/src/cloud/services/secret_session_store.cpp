#include "cloud/services/secret_session_store.h"

#include "platform/services/secret_store.h"

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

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

// A text field as toText writes it: present, a string.
std::optional<QString> textField(const Json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return QString::fromStdString(it->get<std::string>());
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
  const auto uid = textField(j, "uid");
  const auto idToken = textField(j, "idToken");
  const auto refreshToken = textField(j, "refreshToken");
  const auto expires = j.find("expiresAtMs");
  if (!uid || !idToken || !refreshToken || expires == j.end() || !expires->is_number_integer())
    return std::nullopt;
  // An unsigned value past the signed range reads as negative.
  const auto expiresAtMs = expires->get<std::int64_t>();
  if (!isAccountId(*uid) || refreshToken->isEmpty() || expiresAtMs < 0 ||
      (expires->is_number_unsigned() && expires->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
    return std::nullopt;
  SessionTokens t;
  t.uid = *uid;
  t.idToken = *idToken;
  t.refreshToken = *refreshToken;
  t.expiresAtMs = expiresAtMs;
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
