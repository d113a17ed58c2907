#include "local_cloud/email_address.h"

#include "local_cloud/request_limits.h"

#include <QRegularExpression>

namespace quorvel::local_cloud::email_address {

QString normalized(const QString& email) {
  // Lower case can decompose a letter (a capital dotted I becomes an i and a combining dot above).
  return email.trimmed()
      .normalized(QString::NormalizationForm_C)
      .toLower()
      .normalized(QString::NormalizationForm_C);
}

QString key(const QString& email) {
  // From the kept form, so that a typed address and the one kept for it always have one key. Compatibility
  // forms are the letters they stand for (fullwidth letters, the Kelvin sign); lower case first, as case
  // folding alone leaves a capital dotted I as it is; folding makes a final sigma a sigma. Each step can
  // decompose a character, so the result is composed once more.
  return normalized(email)
      .normalized(QString::NormalizationForm_KC)
      .toLower()
      .toCaseFolded()
      .normalized(QString::NormalizationForm_KC);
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
