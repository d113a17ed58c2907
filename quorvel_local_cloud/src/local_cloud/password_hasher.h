#pragma once

#include <QByteArray>
#include <QString>

namespace quorvel::local_cloud {

// PBKDF2-HMAC-SHA256 with a random salt; the stored form names its own iteration count.
class PasswordHasher {
 public:
  static QString hash(const QString& password, int iterations);
  static bool verify(const QString& password, const QString& stored);
};

}  // namespace quorvel::local_cloud
