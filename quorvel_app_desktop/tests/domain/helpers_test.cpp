/*
 * Checks the helpers behind input fields and displayed numbers: validators, text clean-up, level
 * and exposure texts, and random identifiers. A validator returns no value when the input is
 * accepted and otherwise the message to show, so the tests compare against std::nullopt or an
 * entry of the translation table. The duration functions form a pair: what formatHMTimeDuration()
 * writes must be readable by validateTestDuration(). Inputs sit mostly on either side of a limit,
 * where a changed comparison would show first.
 */
#include <gtest/gtest.h>

#include <QSet>
#include <cmath>
#include <limits>

#include "domain/helpers/field_format_helper.h"
#include "domain/helpers/math_helper.h"
#include "domain/helpers/random_helper.h"
#include "domain/helpers/validator_helper.h"
#include "i18n/translations.h"

using V = ValidatorHelper;

namespace {
// Expected messages come from the table the validators use, so the tests check which message is
// chosen and not its wording.
const auto& msg() { return t().validator.validatorHelper; }
}  // namespace

TEST(ValidatorHelperTest, StringAndPassword) {
  EXPECT_EQ(V::string(QString()), msg().emptyData);
  // The minimum length is 3 unless the caller gives another, and a text of exactly that length
  // passes.
  EXPECT_EQ(V::string(QStringLiteral("ab")), msg().string({.minLength = 3}));
  EXPECT_EQ(V::string(QStringLiteral("abc")), std::nullopt);
  EXPECT_EQ(V::string(QStringLiteral("abcd"), 5), msg().string({.minLength = 5}));
  EXPECT_EQ(V::password(QString()), msg().emptyData);
  EXPECT_EQ(V::password(QStringLiteral("12345")), msg().passwordSize({.minLength = 6}));
  EXPECT_EQ(V::password(QStringLiteral("123456")), std::nullopt);
  EXPECT_EQ(V::password(QStringLiteral("123456"),
                        {.confirmPassword = QStringLiteral("654321"), .isConfirmPassword = true}),
            msg().passwordNotMatched);
  // The second password is compared only when isConfirmPassword is set, so this mismatch passes
  // while the same pair above does not.
  EXPECT_EQ(V::password(QStringLiteral("123456"), {.confirmPassword = QStringLiteral("654321")}),
            std::nullopt);
  EXPECT_EQ(V::password(QStringLiteral("123456"),
                        {.confirmPassword = QStringLiteral("123456"), .isConfirmPassword = true}),
            std::nullopt);
}

TEST(ValidatorHelperTest, Email) {
  struct Case {
    const char* text;
    std::optional<QString> expected;
  };
  // The pattern must match from the first character, so a leading space or capital letter gives
  // the general email message. The request to remove spaces appears when an address is followed by
  // a space. A domain needs a dot, and its label cannot begin with a hyphen.
  const Case cases[] = {
      {"", msg().emptyData},
      {"ana.souza@mail.example.com", std::nullopt},
      {"Ana.souza@mail.example.com", msg().email},
      {"ana@localhost", msg().email},
      {"ana@mail.example.com extra", msg().removeSpaces},
      {"ana@mail.example.comX", std::nullopt},  // the match need not reach the end
      {" ana@mail.example.com", msg().email},
      {"a+b_c@x-y.io", std::nullopt},
      {"ana@-x.io", msg().email},
  };
  for (const auto& c : cases) EXPECT_EQ(V::email(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ValidatorHelperTest, BrazilianRegisters) {
  struct Case {
    const char* text;
    bool valid;
  };
  // The last two digits are check digits. For 529982247 the weights 10 down to 2 give 295, the
  // remainder by 11 is 9, and 11 - 9 = 2 is the first; the second comes out as 5. One entry spoils
  // each of them. 111.111.111-11 passes that arithmetic and so needs its own refusal, and
  // separators must be the usual ones.
  const Case cpf[] = {
      {"529.982.247-25", true},  {"52998224725", true},   {"111.444.777-35", true},
      {"529.982.247-26", false}, {"52998224735", false},  {"111.111.111-11", false},
      {"5299822472", false},     {"529982247250", false}, {"529.982.247/25", false},
      {"52a98224725", false},
  };
  for (const auto& c : cpf) EXPECT_EQ(V::isCpfValid(QString::fromUtf8(c.text)), c.valid) << c.text;
  // Same scheme with 14 digits: for 112223330001 the weighted sum is 102, the remainder by 11 is
  // 3, and 11 - 3 = 8 is the first check digit. All zeros would satisfy the sums, yet is refused.
  const Case cnpj[] = {
      {"11.222.333/0001-81", true},  {"11222333000181", true},      {"11.444.777/0001-61", true},
      {"11.222.333/0001-82", false}, {"11222333000191", false},     {"00.000.000/0000-00", false},
      {"1122233300018", false},      {"11.222.333.0001 81", false},
  };
  for (const auto& c : cnpj) EXPECT_EQ(V::isCnpjValid(QString::fromUtf8(c.text)), c.valid) << c.text;

  EXPECT_EQ(V::register_(QString()), msg().emptyData);
  EXPECT_EQ(V::register_(QStringLiteral("529.982.247-26")), msg().isCpfValid);
  EXPECT_EQ(V::register_(QStringLiteral("529.982.247-25")), std::nullopt);
  EXPECT_EQ(V::registerCompany(QString()), msg().emptyData);
  EXPECT_EQ(V::registerCompany(QStringLiteral("11.222.333/0001-82")), msg().isRegisterValid);
  EXPECT_EQ(V::registerCompany(QStringLiteral("11.222.333/0001-81")), std::nullopt);
}

TEST(ValidatorHelperTest, NumberAndHoursAndMinutes) {
  EXPECT_EQ(V::number(QString(), 10), msg().emptyData);
  EXPECT_EQ(V::number(QStringLiteral("a"), 10), msg().invalidValue);
  // Only whole numbers are accepted, so a fraction counts as invalid and not as within range.
  EXPECT_EQ(V::number(QStringLiteral("1.5"), 10), msg().invalidValue);
  // The lower limit is 0 unless a third argument raises it, and both a minimum and a maximum are
  // named in the message. The upper limit itself is allowed, as 10 shows.
  EXPECT_EQ(V::number(QStringLiteral("-1"), 10), msg().minimum({.min = 0}));
  EXPECT_EQ(V::number(QStringLiteral("11"), 10), msg().maximum({.max = 10}));
  EXPECT_EQ(V::number(QStringLiteral("10"), 10), std::nullopt);
  EXPECT_EQ(V::number(QStringLiteral("3"), 10, 5), msg().minimum({.min = 5}));

  const auto maxHours = msg().maximumHours({.maxHour = 12});
  EXPECT_EQ(V::hourAndMinute(QString()), msg().emptyData);
  // Twelve hours is the inclusive limit: 12h:00 passes and 12h:01 does not. Minutes of 60 get the
  // same message although the hour is small, while a text of the wrong shape gets validValue.
  EXPECT_EQ(V::hourAndMinute(QStringLiteral("12h:00 min")), std::nullopt);
  EXPECT_EQ(V::hourAndMinute(QStringLiteral("00h:59 min")), std::nullopt);
  EXPECT_EQ(V::hourAndMinute(QStringLiteral("12h:01 min")), maxHours);
  EXPECT_EQ(V::hourAndMinute(QStringLiteral("13h:00 min")), maxHours);
  EXPECT_EQ(V::hourAndMinute(QStringLiteral("05h:60 min")), maxHours);
  EXPECT_EQ(V::hourAndMinute(QStringLiteral("1h:30")), msg().validValue);
  EXPECT_EQ(V::hourAndMinute(QStringLiteral("ab:cd:ef")), msg().validValue);

  // The result is in minutes, 1 * 60 + 30 = 90. Unreadable or empty text gives 0, which cannot be
  // told apart from a real zero duration, so the format has to be validated separately.
  EXPECT_EQ(V::validateTestDuration(QStringLiteral("01h:30 min")), 90);
  EXPECT_EQ(V::validateTestDuration(QStringLiteral("abcdefgh")), 0);
  EXPECT_EQ(V::validateTestDuration(QString()), 0);
  // 125 minutes split into 2 hours and 5 minutes, each padded to two digits. Leftover seconds are
  // dropped, not rounded, and hours beyond 99 take a third digit instead of wrapping.
  EXPECT_EQ(V::formatHMTimeDuration(std::chrono::minutes(125)), QStringLiteral("02h:05 min"));
  EXPECT_EQ(V::formatHMTimeDuration(std::chrono::minutes(90)), QStringLiteral("01h:30 min"));
  EXPECT_EQ(V::formatHMTimeDuration(std::chrono::seconds(59)), QStringLiteral("00h:00 min"));
  EXPECT_EQ(V::formatHMTimeDuration(std::chrono::hours(100)), QStringLiteral("100h:00 min"));
  // What the field writes, the validators read.
  EXPECT_EQ(V::validateTestDuration(V::formatHMTimeDuration(std::chrono::minutes(12 * 60))), 720);
}

TEST(FieldFormatHelperTest, DigitsAndParentheses) {
  EXPECT_EQ(FieldFormatHelper::phone(QStringLiteral("+55 (11) 98765-4321")), QStringLiteral("5511987654321"));
  // Keeps the digits of any text, so it also strips a unit; a text without digits becomes empty.
  EXPECT_EQ(FieldFormatHelper::phone(QStringLiteral("85 dB")), QStringLiteral("85"));
  EXPECT_EQ(FieldFormatHelper::phone(QStringLiteral("dB")), QString());
  EXPECT_EQ(FieldFormatHelper::removeParentheses(QStringLiteral("(11) 9(8)")), QStringLiteral("11 98"));
}

TEST(MathHelperTest, LevelAndExposureTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(MathHelper::doubleToDbString(78.456), QStringLiteral("78.46 dB"));
  EXPECT_EQ(MathHelper::doubleToDbString(0), QStringLiteral("0.00 dB"));
  // A level below zero is shown as zero, but NaN is not caught by that limit and stays visible as
  // NaN.
  EXPECT_EQ(MathHelper::doubleToDbString(-3.2), QStringLiteral("0.00 dB"));
  EXPECT_EQ(MathHelper::doubleToDbString(nan), QStringLiteral("NaN dB"));
  // From 1 upwards the value has two fixed decimals; below 1, zero included, it switches to
  // exponent form so that small exposures do not all read 0.00. The exponent has a sign but no
  // padding.
  EXPECT_EQ(MathHelper::pa2hToString(1), QStringLiteral("1.00 Pa²h"));
  EXPECT_EQ(MathHelper::pa2hToString(12.345), QStringLiteral("12.35 Pa²h"));
  EXPECT_EQ(MathHelper::pa2hToString(0.5), QStringLiteral("5.00e-1 Pa²h"));
  EXPECT_EQ(MathHelper::pa2hToString(0.0123), QStringLiteral("1.23e-2 Pa²h"));
  EXPECT_EQ(MathHelper::pa2hToString(0), QStringLiteral("0.00e+0 Pa²h"));
  EXPECT_EQ(MathHelper::pa2hToString(1.5e-12), QStringLiteral("1.50e-12 Pa²h"));
  EXPECT_EQ(MathHelper::pa2hToString(nan), QStringLiteral("NaN Pa²h"));
}

TEST(MathHelperTest, ShortestRoundTripText) {
  struct Case {
    double value;
    const char* text;
  };
  // Uses the fewest digits that read back as the same double. Plain notation runs from 0.000001 up
  // to just below 1e21, and whole numbers there get a ".0"; outside that range an exponent is
  // used. For 21745674781223550976 the digits after the shortest form are filled with zeros. The
  // decimal mark is a dot, and negative zero keeps its sign.
  const Case cases[] = {
      {85, "85.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {78.456, "78.456"},
      {-2.5, "-2.5"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000.0"},
      {123456.789, "123456.789"},
      {0.30000000000000004, "0.30000000000000004"},
      {-1.25e22, "-1.25e+22"},
      {21745674781223550976.0, "21745674781223550000.0"},
      {999999999999999.9, "999999999999999.9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MathHelper::doubleToStringWithComma(c.value), QString::fromLatin1(c.text)) << c.text;
  EXPECT_EQ(MathHelper::doubleToStringWithComma(std::numeric_limits<double>::quiet_NaN()),
            QStringLiteral("NaN"));
  EXPECT_EQ(MathHelper::doubleToStringWithComma(std::numeric_limits<double>::infinity()),
            QStringLiteral("Infinity"));
}

TEST(RandomHelperTest, IdentifiersAndUuids) {
  const QString code = RandomHelper::identifier(6);
  EXPECT_EQ(code.size(), 6);
  // Only capital letters and digits are allowed, 36 characters in all, so six of them give 36^6,
  // about 2.2 billion codes.
  for (const QChar c : code) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << c.toLatin1();
  EXPECT_EQ(RandomHelper::identifier().size(), 28);
  EXPECT_TRUE(RandomHelper::identifier(0).isEmpty());
  QSet<QString> seen;
  for (int i = 0; i < 50; ++i) seen.insert(RandomHelper::identifier(6));
  // The draws are random, so a few repeats among the 50 are tolerated; a generator that keeps
  // returning the same codes still fails.
  EXPECT_GT(seen.size(), 45);
  const QString uuid = RandomHelper::generateUuid();
  EXPECT_EQ(uuid.size(), 36);
  // 36 characters are 32 hex digits and 4 hyphens. Index 14 follows 8 digits, a hyphen, 4 digits
  // and a hyphen, which is where a UUID states its version, here 4 for random.
  EXPECT_EQ(uuid[14], QLatin1Char('4'));
}
