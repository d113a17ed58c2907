#pragma once

#include <QString>
#include <chrono>
#include <optional>

// Form validators: nothing when the text is valid, else the message to show under the field. Lengths
// count UTF-16 code units.
struct PasswordValidatorOptions {
  QString confirmPassword;
  bool isConfirmPassword = false;
  int minLength = 6;
};

class ValidatorHelper {
 public:
  using PasswordOptions = PasswordValidatorOptions;

  static std::optional<QString> string(const QString& text, int minLength = 3);
  static std::optional<QString> email(const QString& text);
  static std::optional<QString> password(const QString& text, const PasswordOptions& options = {});
  // A person's CPF number.
  static std::optional<QString> register_(const QString& text);
  // A company's CNPJ number.
  static std::optional<QString> registerCompany(const QString& text);
  static std::optional<QString> number(const QString& text, long long maximum, long long min = 0);
  // "HHh:MM min", at most 12h:00 min.
  static std::optional<QString> hourAndMinute(const QString& text);

  // 90 minutes give "01h:30 min".
  static QString formatHMTimeDuration(std::chrono::microseconds duration);
  // Minutes of an "HHh:MM min" text; 0 when it cannot be read.
  static int validateTestDuration(const QString& text);

  // The published check-digit rules of the Brazilian registers, on the text as entered: the digits with
  // the usual separators (".", "-", and "/" for CNPJ), no sequence of one repeated digit.
  static bool isCpfValid(const QString& text);
  static bool isCnpjValid(const QString& text);

 private:
  // Hours from characters 1-2, minutes from characters 5-6.
  static std::optional<std::pair<int, int>> readHoursAndMinutes(const QString& text);
};
