/*
 * Turns doubles into display text: fixed decimals, exponential form, decibel and Pa²h readings,
 * and the shortest text that reads back as the same double. NaN and the infinities become words
 * before any digits are worked out, so the formatting steps see finite numbers. The fixed form
 * hands over to the shortest form from 1e21 up, and the two unit functions build on the fixed and
 * exponential ones.
 */
#include "core/helpers/math_helper.h"

#include <charconv>
#include <cmath>
#include <cstdio>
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
  // printf writes at least two exponent digits. The loop strips leading zeros but keeps the last
  // digit, so 1.5e-07 becomes 1.5e-7 and 1.00e+00 becomes 1.00e+0.
  std::string exponent = text.substr(e + 2);
  while (exponent.size() > 1 && exponent.front() == '0') exponent.erase(exponent.begin());
  return QString::fromStdString(text.substr(0, e) + "e" + sign + exponent);
}

QString MathHelper::doubleToDbString(double value) {
  // Negative levels, minus infinity included, show as zero. NaN fails the comparison and comes out
  // as "NaN dB".
  if (value < 0) return QStringLiteral("0.00 dB");
  return toStringAsFixed(value, 2) + QStringLiteral(" dB");
}

QString MathHelper::pa2hToString(double value) {
  // Small values would vanish in two decimals: 0.00012 gives "1.20e-4 Pa²h" here.
  if (value < 1) return toStringAsExponential(value, 2) + QStringLiteral(" Pa²h");
  return toStringAsFixed(value, 2) + QStringLiteral(" Pa²h");
}

QString MathHelper::doubleToStringWithComma(double value) {
  if (auto special = nonFinite(value)) return *special;
  if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");
  // The shortest round-trip digits and the decimal exponent.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string sci(buffer, result.ptr);
  const auto e = sci.find('e');
  std::string mantissa = sci.substr(0, e);
  const int exponent = std::stoi(sci.substr(e + 1));
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.erase(mantissa.begin());
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const std::string sign = negative ? "-" : "";
  const double magnitude = std::fabs(value);
  if (magnitude >= 1e-6 && magnitude < 1e21) {
    std::string out;
    // 0.00123 has digits 123 and exponent -3, so two zeros go between the point and the digits.
    if (exponent < 0) {
      out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
      out = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
      out = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
            digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    return QString::fromStdString(sign + out);
  }
  // Outside the plain range the exponent stays: 2.5e-7 gives "2.5e-7" and 1e21 gives "1e+21".
  std::string out = digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += exponent < 0 ? "e-" : "e+";
  out += std::to_string(exponent < 0 ? -exponent : exponent);
  return QString::fromStdString(sign + out);
}
