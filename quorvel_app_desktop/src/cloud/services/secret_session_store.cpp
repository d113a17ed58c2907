#include "cloud/services/secret_session_store.h"

#include "platform/services/secret_store.h"

#include <nlohmann/json.hpp>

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

std::optional<SessionTokens> fromText(const QString& text) {
  const Json j = Json::parse(text.toStdString(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  SessionTokens t;
  t.uid = QString::fromStdString(j.value("uid", ""));
  t.idToken = QString::fromStdString(j.value("idToken", ""));
  t.refreshToken = QString::fromStdString(j.value("refreshToken", ""));
  t.expiresAtMs = j.value("expiresAtMs", qint64(0));
  if (t.uid.isEmpty() || t.refreshToken.isEmpty()) return std::nullopt;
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
