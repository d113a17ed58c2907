/*
 * Turns a password into one text of four '$'-separated parts (scheme, iteration count, salt, key)
 * and checks a password by deriving the key again from the parts stored there. Both directions
 * share one derivation, so digest, encoding and key length match.
 */
#include "local_cloud/password_hasher.h"

#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace quorvel::local_cloud {

namespace {

constexpr int kKeyLength = 32;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
  return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                            kKeyLength);
}

}  // namespace

QString PasswordHasher::hash(const QString& password, int iterations) {
  QByteArray salt(16, '\0');
  for (auto& c : salt) c = static_cast<char>(QRandomGenerator::system()->bounded(256));
  // Base64 has no '$', so verify can split this back into exactly four parts.
  return QStringLiteral("pbkdf2_sha256$%1$%2$%3")
      .arg(iterations)
      .arg(QString::fromLatin1(salt.toBase64()),
           QString::fromLatin1(derive(password, salt, iterations).toBase64()));
}

bool PasswordHasher::verify(const QString& password, const QString& stored) {
  const QStringList parts = stored.split(QLatin1Char('$'));
  if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2_sha256")) return false;
  bool ok = false;
  // The count comes from the stored text, so hashes made under another setting still verify.
  const int iterations = parts[1].toInt(&ok);
  if (!ok || iterations <= 0) return false;
  const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
  const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
  const QByteArray actual = derive(password, salt, iterations);
  // The loop below indexes both arrays by the size of the first, so the sizes must agree.
  if (actual.size() != expected.size()) return false;
  // Differences pile up without an early exit, so the time taken does not show where the first
  // wrong byte is.
  unsigned char diff = 0;
  for (qsizetype i = 0; i < actual.size(); ++i) diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
  return diff == 0;
}

}  // namespace quorvel::local_cloud
