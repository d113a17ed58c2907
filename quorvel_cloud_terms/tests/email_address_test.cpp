#include "cloud_terms/email_address.h"

#include <gtest/gtest.h>

namespace quorvel::cloud_terms::email_address {
namespace {

// Default-ignorable code points in each plane they occur in, the blank-looking letters outside that
// property, the general categories that count, and look-alikes that are visible.
TEST(EmailAddress, InvisibleAreTheDefaultIgnorableTheBlankLettersAndCodePointsWithoutAGlyph) {
  const struct {
    char32_t codePoint;
    bool invisible;
  } cases[] = {{U'a', false},    {0x00E9, false}, {0x00AD, true},  {0x034F, true},  {0x115F, true},
               {0x200B, true},   {0x2060, true},  {0x2800, true},  {0x3164, true},  {0xFE0F, true},
               {0xFEFF, true},   {0xFFA0, true},  {0x16FE4, true}, {0x1D173, true}, {0xE0001, true},
               {0xE01EF, true},  {0x0378, true},  {0xE000, true},  {0x00A0, false}, {0x2000, false},
               {0x1F600, false}, {0x1BCA0, true}};
  for (const auto& c : cases) {
    const QString one = QStringView(QChar::fromUcs4(c.codePoint)).toString();
    EXPECT_EQ(hasInvisible(one), c.invisible) << std::hex << unsigned(c.codePoint);
    EXPECT_EQ(hasInvisible(QStringLiteral("jos") + one + QStringLiteral("@exemplo.com.br")), c.invisible)
        << std::hex << unsigned(c.codePoint);
  }
  // A lone surrogate does not hide an invisible code point after it.
  EXPECT_TRUE(hasInvisible(QString(QChar(char16_t(0xD800))) + QChar(char16_t(0x200B))));
}

}  // namespace
}  // namespace quorvel::cloud_terms::email_address
