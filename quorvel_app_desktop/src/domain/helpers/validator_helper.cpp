#include "domain/helpers/validator_helper.h"

#include <vector>

#include "domain/constants/regex_constants.h"
#include "i18n/translations.h"

namespace {
const auto& messages() { return t().validator.validatorHelper; }

// The digits of a register number after removing the allowed separators; empty when anything else is
// in it.
std::vector<int> registerDigits(const QString& text, const QString& separators) {
  std::vector<int> digits;
  for (const QChar c : text) {
    if (separators.contains(c)) continue;
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return {};
    digits.push_back(c.unicode() - '0');
  }
  return digits;
}

bool allSame(const std::vector<int>& digits) {
  for (const int d : digits) {
    if (d != digits.front()) return false;
  }
  return true;
}

// Mod-11 check digit of digits[0..count) with the given weights.
int checkDigit(const std::vector<int>& digits, std::size_t count, const std::vector<int>& weights) {
  int sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += digits[i] * weights[i];
  const int rest = sum % 11;
  return rest < 2 ? 0 : 11 - rest;
}
}  // namespace

std::optional<QString> ValidatorHelper::string(const QString& text, int minLength) {
  if (text.isEmpty()) return messages().emptyData;
  if (text.size() < minLength) return messages().string({.minLength = minLength});
  return std::nullopt;
}

std::optional<QString> ValidatorHelper::email(const QString& text) {
  if (text.isEmpty()) return messages().emptyData;
  if (!RegexConstants::kEmail().match(text).hasMatch()) return messages().email;
  if (text.contains(QLatin1Char(' '))) return messages().removeSpaces;
  return std::nullopt;
}

std::optional<QString> ValidatorHelper::password(const QString& text, const PasswordOptions& options) {
  if (text.isEmpty()) return messages().emptyData;
  if (text.size() < options.minLength) return messages().passwordSize({.minLength = options.minLength});
  if (options.isConfirmPassword && text != options.confirmPassword) return messages().passwordNotMatched;
  return std::nullopt;
}

std::optional<QString> ValidatorHelper::register_(const QString& text) {
  if (text.isEmpty()) return messages().emptyData;
  if (!isCpfValid(text)) return messages().isCpfValid;
  return std::nullopt;
}

std::optional<QString> ValidatorHelper::registerCompany(const QString& text) {
  if (text.isEmpty()) return messages().emptyData;
  if (!isCnpjValid(text)) return messages().isRegisterValid;
  return std::nullopt;
}

std::optional<QString> ValidatorHelper::number(const QString& text, long long maximum, long long min) {
  if (text.isEmpty()) return messages().emptyData;
  bool ok = false;
  const long long value = text.toLongLong(&ok, 10);
  if (!ok) return messages().invalidValue;
  if (value < min) return messages().minimum({.min = min});
  if (value > maximum) return messages().maximum({.max = maximum});
  return std::nullopt;
}

std::optional<std::pair<int, int>> ValidatorHelper::readHoursAndMinutes(const QString& text) {
  if (text.size() < 6) return std::nullopt;
  bool hoursOk = false;
  bool minutesOk = false;
  const int hours = text.mid(0, 2).toInt(&hoursOk, 10);
  const int minutes = text.mid(4, 2).toInt(&minutesOk, 10);
  if (!hoursOk || !minutesOk) return std::nullopt;
  return std::make_pair(hours, minutes);
}

std::optional<QString> ValidatorHelper::hourAndMinute(const QString& text) {
  if (text.isEmpty()) return messages().emptyData;
  const auto read = readHoursAndMinutes(text);
  if (!read) return messages().validValue;
  const auto [hours, minutes] = *read;
  if (hours > 12 || hours < 0 || minutes > 59 || minutes < 0 || (hours == 12 && minutes != 0)) {
    return messages().maximumHours({.maxHour = 12});
  }
  return std::nullopt;
}

QString ValidatorHelper::formatHMTimeDuration(std::chrono::microseconds duration) {
  const long long us = duration.count();
  const long long hours = us / 3600000000LL;
  const long long minutes = us / 60000000LL - 60 * hours;
  return QStringLiteral("%1h:%2 min")
      .arg(QString::number(hours).rightJustified(2, QLatin1Char('0')),
           QString::number(minutes).rightJustified(2, QLatin1Char('0')));
}

int ValidatorHelper::validateTestDuration(const QString& text) {
  if (text.isEmpty()) return 0;
  const auto read = readHoursAndMinutes(text);
  return read ? read->first * 60 + read->second : 0;
}

bool ValidatorHelper::isCpfValid(const QString& text) {
  const std::vector<int> d = registerDigits(text, QStringLiteral(".-"));
  if (d.size() != 11 || allSame(d)) return false;
  return checkDigit(d, 9, {10, 9, 8, 7, 6, 5, 4, 3, 2}) == d[9] &&
         checkDigit(d, 10, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}) == d[10];
}

bool ValidatorHelper::isCnpjValid(const QString& text) {
  const std::vector<int> d = registerDigits(text, QStringLiteral(".-/"));
  if (d.size() != 14 || allSame(d)) return false;
  return checkDigit(d, 12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == d[12] &&
         checkDigit(d, 13, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) == d[13];
}
