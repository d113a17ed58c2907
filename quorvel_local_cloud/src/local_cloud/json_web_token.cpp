/*
 * Makes and checks compact HS256 tokens, and loads or creates the key behind them. Signing and
 * checking both take the MAC over the encoded text "header.payload", so a check never has to write
 * the JSON again. Nothing of a token is parsed as JSON before its signature has held; the
 * algorithm and the expiry come after that.
 */
#include "local_cloud/json_web_token.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::local_cloud {

namespace {

constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray mac(const QByteArray& key, const QByteArray& data) {
  return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

// Only the unpadded URL-safe alphabet, in its one canonical spelling: no "=", no stray bits in the last
// character, so that a token has exactly one accepted form.
std::optional<QByteArray> strictBase64Url(const QByteArray& part) {
  for (const char c : part) {
    const bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return std::nullopt;
  }
  const auto decoded = QByteArray::fromBase64Encoding(
      part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  // Encoding again shows stray bits that decoding drops: "QQ" and "QR" both carry the byte "A",
  // but only "QQ" comes back the same.
  if (!decoded || (*decoded).toBase64(kB64) != part) return std::nullopt;
  return *decoded;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // No early exit: the time taken does not tell how many leading bytes agree.
  for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

QByteArray randomBytes(int count) {
  QByteArray out(count, '\0');
  auto* gen = QRandomGenerator::system();
  for (int i = 0; i < count; ++i) out[i] = static_cast<char>(gen->bounded(256));
  return out;
}

}  // namespace

QByteArray JsonWebToken::sign(const nlohmann::ordered_json& claims) const {
  const nlohmann::ordered_json header = {{"alg", "HS256"}, {"kid", "local"}, {"typ", "JWT"}};
  const QByteArray input = QByteArray::fromStdString(header.dump()).toBase64(kB64) + '.' +
                           QByteArray::fromStdString(claims.dump()).toBase64(kB64);
  return input + '.' + mac(key_, input).toBase64(kB64);
}

// A signed text holds no colon, as base64url has none, so the "derive:" prefix keeps these secrets
// apart from the signatures made by sign().
QByteArray JsonWebToken::derive(const QByteArray& label) const { return mac(key_, "derive:" + label); }

std::optional<nlohmann::ordered_json> JsonWebToken::verify(const QByteArray& token, qint64 nowSec) const {
  const QList<QByteArray> parts = token.split('.');
  if (parts.size() != 3) return std::nullopt;
  const QByteArray input = parts[0] + '.' + parts[1];
  const auto sig = strictBase64Url(parts[2]);
  if (!sig || !equalConstantTime(*sig, mac(key_, input))) return std::nullopt;
  const auto header = strictBase64Url(parts[0]);
  const auto payload = strictBase64Url(parts[1]);
  if (!header || !payload) return std::nullopt;
  const auto h = nlohmann::ordered_json::parse((*header).toStdString(), nullptr, false);
  if (!h.is_object() || h.value("alg", "") != "HS256") return std::nullopt;
  auto claims = nlohmann::ordered_json::parse((*payload).toStdString(), nullptr, false);
  if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer())
    return std::nullopt;
  // The end is exclusive: with "exp" at 1000 a token holds at 999 and is refused at 1000.
  if (claims["exp"].template get<qint64>() <= nowSec) return std::nullopt;
  return claims;
}

QByteArray JsonWebToken::loadOrCreateKey(const QString& path) {
  if (path.isEmpty()) return randomBytes(32);
  const QByteArray native = QFile::encodeName(path);
  // An older installation may have left the key readable by others: it is made private before it is used.
  if (const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    QFile file;
    QByteArray key;
    // Once opened, the QFile closes the descriptor itself; only when that fails is it closed by
    // hand.
    if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
      key = file.readAll();
    else
      ::close(fd);
    // A shorter file counts as no key and is overwritten below; tokens signed with an earlier key
    // then no longer verify.
    if (key.size() >= 32) return key;
  }
  const QByteArray key = randomBytes(32);
  // Created with 0600 from the start, so the key is never readable by others.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) {
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    const ssize_t written = ::write(fd, key.constData(), static_cast<size_t>(key.size()));
    ::close(fd);
    if (written != key.size()) ::unlink(native.constData());
  }
  // Returned even when it could not be stored: it then serves this run only.
  return key;
}

}  // namespace quorvel::local_cloud
