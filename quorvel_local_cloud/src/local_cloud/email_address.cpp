#include "local_cloud/email_address.h"

#include "local_cloud/request_limits.h"

#include <QRegularExpression>

namespace quorvel::local_cloud::email_address {

QString normalized(const QString& email) {
  return email.trimmed().normalized(QString::NormalizationForm_C).toLower();
}

QString key(const QString& email) {
  // Folding can decompose a character again, so the result is composed once more.
  return email.trimmed()
      .normalized(QString::NormalizationForm_C)
      .toCaseFolded()
      .normalized(QString::NormalizationForm_C);
}

bool plausible(const QString& email) {
  static const QRegularExpression re(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
  return email.size() <= request_limits::kMaxEmailLength && re.match(email).hasMatch();
}

bool wellFormed(const QString& email) {
  // Local part: printable, no white space, no "@"; domain: letters, digits and inner hyphens per label.
  static const QRegularExpression re(
      QStringLiteral("^[^@\\s\\p{Cc}\\p{Cf}]+@(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]{0,61}[\\p{L}\\p{N}])?\\.)+"
                     "[\\p{L}](?:[\\p{L}\\p{N}-]{0,61}[\\p{L}\\p{N}])?$"),
      QRegularExpression::UseUnicodePropertiesOption);
  return plausible(email) && re.match(email).hasMatch();
}

}  // namespace quorvel::local_cloud::email_address
