#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <optional>

namespace quorvel::local_cloud {

// Compact HS256 tokens signed with the installation's key.
class JsonWebToken {
 public:
  explicit JsonWebToken(QByteArray key) : key_(std::move(key)) {}

  QByteArray sign(const nlohmann::ordered_json& claims) const;
  // The claims when the signature holds and "exp" (seconds) lies after nowSec; nullopt otherwise.
  std::optional<nlohmann::ordered_json> verify(const QByteArray& token, qint64 nowSec) const;

  // A secret of its own for `label`, made from the key: kept as long as the key is, shown by nothing else.
  QByteArray derive(const QByteArray& label) const;

  // Reads the key from path, or makes a new random one there with mode 0600. Empty path: a fresh key.
  static QByteArray loadOrCreateKey(const QString& path);

 private:
  QByteArray key_;
};

}  // namespace quorvel::local_cloud
