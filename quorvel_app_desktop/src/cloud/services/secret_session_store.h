#pragma once

#include "cloud/identity_client.h"

#include <qcoro/qcorotask.h>

class SecretStore;

namespace quorvel::cloud {

// The sign-in tokens in the secret store (one secret, JSON). Read once at start; writes go through in the
// background, the in-memory copy answers at once.
class SecretSessionStore final : public SessionStore {
 public:
  static inline const QString kKey = QStringLiteral("cloud_session");

  explicit SecretSessionStore(SecretStore& secrets) : secrets_(secrets) {}

  QCoro::Task<void> loadFromSecrets();

  std::optional<SessionTokens> load() override { return tokens_; }
  void save(const SessionTokens& tokens) override;
  void clear() override;

 private:
  SecretStore& secrets_;
  std::optional<SessionTokens> tokens_;
};

}  // namespace quorvel::cloud
