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

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Default_Ignorable_Code_Point, as DerivedCoreProperties.txt lists it (Unicode 15.1), then the blank-looking
// letters that are not in it. In code point order.
constexpr Range kInvisible[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x206F},   {0x2800, 0x2800},
    {0x3164, 0x3164},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8},
    {0x16FE4, 0x16FE4}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool invisible(char32_t c) {
  for (const Range& r : kInvisible) {
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

}  // namespace

bool hasInvisible(const QString& text) {
  for (const char32_t c : text.toUcs4()) {
    if (invisible(c)) return true;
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
  return false;
}

bool wellFormed(const QString& email) {
  // Local part: printable, no white space, no "@"; domain: letters, digits and inner hyphens per label.
  static const QRegularExpression re(
      QStringLiteral("^[^@\\s\\p{Cc}\\p{Cf}]+@(?:[\\p{L}\\p{N}](?:[\\p{L}\\p{N}-]{0,61}[\\p{L}\\p{N}])?\\.)+"
                     "[\\p{L}](?:[\\p{L}\\p{N}-]{0,61}[\\p{L}\\p{N}])?$"),
      QRegularExpression::UseUnicodePropertiesOption);
  return plausible(email) && re.match(email).hasMatch() && !hasInvisible(email);
}

}  // namespace quorvel::local_cloud::email_address
