/*
 * Writes doubles as text in fixed, exponential and shortest round-trip form. The unit functions
 * choose between the first two by the size of the value and append the unit. The shortest form is
 * written into a caller's buffer by writeDoubleWithComma, which doubleToStringWithComma wraps into
 * a QString; toStringAsFixed also turns to it for very large values.
 */
#include "domain/helpers/math_helper.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::optional<QString> nonFinite(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return std::nullopt;
}
}  // namespace

QString MathHelper::toStringAsFixed(double value, int digits) {
  if (auto special = nonFinite(value)) return *special;
  if (std::fabs(value) >= 1e21) return doubleToStringWithComma(value);
  return QString::number(value, 'f', digits);
}

QString MathHelper::toStringAsExponential(double value, int digits) {
  if (auto special = nonFinite(value)) return *special;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*e", digits, value);
  std::string text(buffer);
  const auto e = text.find('e');
  if (e == std::string::npos) return QString::fromStdString(text);
  const char sign = text[e + 1];
  // C prints at least two exponent digits: 0.0123 with two decimals gives "1.23e-02", which
  // becomes "1.23e-2". The last digit stays, so an exponent of 0 reads "e+0".
  std::string exponent = text.substr(e + 2);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.erase(exponent.begin());
  return QString::fromStdString(text.substr(0, e) + "e" + sign + exponent);
}

QString MathHelper::doubleToDbString(double value) {
  // Negative infinity ends here too; NaN fails the comparison and gives "NaN dB".
  if (value < 0) return QStringLiteral("0.00 dB");
  return toStringAsFixed(value, 2) + QStringLiteral(" dB");
}

QString MathHelper::pa2hToString(double value) {
  // Zero and negative values also take this form; 0 gives "0.00e+0 Pa²h".
  if (value < 1) return toStringAsExponential(value, 2) + QStringLiteral(" Pa²h");
  return toStringAsFixed(value, 2) + QStringLiteral(" Pa²h");
}

QString MathHelper::doubleToStringWithComma(double value) {
  char text[kShortestTextSize];
  // The buffer has no terminating null, so the length is passed.
  return QString::fromLatin1(text, writeDoubleWithComma(text, value) - text);
}

char* MathHelper::writeDoubleWithComma(char* out, double value) {
  const auto put = [&out](const char* text) {
    while (*text) *out++ = *text++;
    return out;
  };
  if (std::isnan(value)) return put("NaN");
  if (std::isinf(value)) return put(value > 0 ? "Infinity" : "-Infinity");
  // Zero needs its own line, since it lies below 1e-6 and would otherwise come out in exponential
  // form.
  if (value == 0) return put(std::signbit(value) ? "-0.0" : "0.0");
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-6 && magnitude < 1e15) {
    // The plain form of the shortest digits, short of ".0" for whole values. (From 2^53 up the plain
    // form spells out the exact integer instead of the shortest digits.)
    char* const end = std::to_chars(out, out + kShortestTextSize, value, std::chars_format::fixed).ptr;
    // A point means the text already has decimals, as in "0.5"; "85" has none and gets ".0".
    if (std::memchr(out, '.', static_cast<std::size_t>(end - out))) return end;
    end[0] = '.';
    end[1] = '0';
    return end + 2;
  }
  // The shortest round-trip digits and the decimal exponent.
  char sci[kShortestTextSize];
  const char* const end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
  const char* p = sci;
  if (*p == '-') {
    *out++ = '-';
    ++p;
  }
  char digits[24];
  int count = 0;
  // Collects the digits without the point: "1.5e+20" leaves "15" with count 2, and the exponent is
  // then read as 20.
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  ++p;
  const bool negativeExponent = *p++ == '-';
  int exponent = 0;
  for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negativeExponent) exponent = -exponent;
  // From 1e15 up to below 1e21 the plain form is assembled from the shortest digits.
  if (magnitude >= 1e-6 && magnitude < 1e21) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
      for (int i = 0; i < count; ++i) *out++ = digits[i];
    } else if (exponent + 1 >= count) {
      for (int i = 0; i < count; ++i) *out++ = digits[i];
      // Zeros fill the places up to the exponent: 1.5e20 writes "15", 19 zeros and ".0".
      for (int i = count; i < exponent + 1; ++i) *out++ = '0';
      *out++ = '.';
      *out++ = '0';
    } else {
      for (int i = 0; i < count; ++i) {
        // The whole part has exponent + 1 digits: 1234567890123456.5 has exponent 15, so the point
        // goes before index 16.
        if (i == exponent + 1) *out++ = '.';
        *out++ = digits[i];
      }
    }
    return out;
  }
  *out++ = digits[0];
  // A single digit gets no point, hence "1e+21" but "1.5e-7".
  if (count > 1) {
    *out++ = '.';
    for (int i = 1; i < count; ++i) *out++ = digits[i];
  }
  *out++ = 'e';
  *out++ = negativeExponent ? '-' : '+';
  // A double's decimal exponent has at most three digits, so four places suffice.
  return std::to_chars(out, out + 4, negativeExponent ? -exponent : exponent).ptr;
}
