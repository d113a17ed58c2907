#include "cloud_terms/email_address.h"

#include "cloud_terms/bounds.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace quorvel::cloud_terms::email_address {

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
  return email.size() <= bounds::kMaxEmailLength && re.match(email).hasMatch();
}

bool hasInvisible(const QString& text) {
  const QList<uint> codePoints = text.toUcs4();
  bool ascii = true;
  for (const uint c : codePoints) {
    ascii = ascii && c < 0x80;
    switch (QChar::category(c)) {
      case QChar::Other_NotAssigned:
      case QChar::Other_PrivateUse:
      case QChar::Other_Surrogate:
      case QChar::Other_Format:
        return true;
      default:
        break;
    }
  }
  // No ASCII code point is default-ignorable, and most addresses are ASCII: they need no match.
  if (ascii) return false;
  // The default-ignorable code points, then the blank-looking letters that are not among them (the braille
  // blank, the Khitan filler). A text with a lone surrogate is matched as its code points were read (the
  // surrogate as U+FFFD), since the match reads no text that is not UTF-16.
  static const QRegularExpression invisible(QStringLiteral("[\\p{DI}\\x{2800}\\x{16FE4}]"));
  if (text.isValidUtf16()) return invisible.match(text).hasMatch();
  return invisible
      .match(QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()), codePoints.size()))
      .hasMatch();
}

bool wellFormed(const QString& email) {
  // Local part: printable, no white space, no "@"; domain: letters, digits and inner hyphens per label.
  static const QRegularExpression re(
      QStringLiteral("^[^@\\s\\p{Cc}\\p{Cf}]+@(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]{0,61}[\\p{L}\\p{N}])?\\.)+"
                     "[\\p{L}](?:[\\p{L}\\p{N}-]{0,61}[\\p{L}\\p{N}])?$"),
      QRegularExpression::UseUnicodePropertiesOption);
  return plausible(email) && re.match(email).hasMatch() && !hasInvisible(email);
}

QString lookUpKey(const QString& email) {
  return QString::fromLatin1(
      QCryptographicHash::hash(key(email).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString lowerCaseLookUpKey(const QString& email) {
  return QString::fromLatin1(
      QCryptographicHash::hash(hostedLowerCase(email).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString hostedLowerCase(const QString& text) {
  QString out = text.toLower();
  constexpr char16_t kCapitalSigma = 0x03A3;
  // A lower case that changed the length (a capital dotted I) moved the positions; no such address ends
  // a word with a capital sigma in practice, so it is left as it is.
  if (!text.contains(QChar(kCapitalSigma)) || out.size() != text.size()) return out;
  const auto letterAt = [&](qsizetype i, int step) {
    while (i >= 0 && i < text.size() && text[i].category() == QChar::Mark_NonSpacing) i += step;
    return i >= 0 && i < text.size() && text[i].isLetter();
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QChar(kCapitalSigma) && letterAt(i - 1, -1) && !letterAt(i + 1, 1))
      out[i] = QChar(char16_t(0x03C2));
  }
  return out;
}

}  // namespace quorvel::cloud_terms::email_address
