#pragma once

#include <QString>
#include <optional>

// Number-to-text forms of acoustic values.
class MathHelper {
 public:
  // Two decimals and " dB"; a negative level gives "0.00 dB".
  static QString doubleToDbString(double value);
  // Sound exposure: two decimals and " Pa²h" from 1 up, below 1 the exponential form "1.23e-2 Pa²h".
  static QString pa2hToString(double value);
  // The shortest text that reads back as exactly `value`, "." as separator: plain decimal with at least
  // one digit after the point for magnitudes from 1e-6 up to below 1e21 (85 gives "85.0"), else
  // exponential ("1e+21", "1.5e-7"); "NaN", "Infinity", "-Infinity".
  static QString doubleToStringWithComma(double value);
  // The same text written at `out`, which has room for kShortestTextSize characters; returns its end.
  static constexpr int kShortestTextSize = 32;
  static char* writeDoubleWithComma(char* out, double value);
  // `value` with exactly `digits` decimals; magnitudes from 1e21 up as doubleToStringWithComma does.
  static QString toStringAsFixed(double value, int digits);
  // One digit, ".", `digits` decimals, "e", the exponent's sign and its digits without leading zeros.
  static QString toStringAsExponential(double value, int digits);
};
