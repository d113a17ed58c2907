/*
 * Defines the shared patterns, each built once at its first call and returned by reference.
 */
#include "domain/constants/regex_constants.h"

const QRegularExpression& RegexConstants::kNumberOnly() {
  static const QRegularExpression pattern(QStringLiteral("\\D"));
  return pattern;
}

const QRegularExpression& RegexConstants::kEmail() {
  static const QRegularExpression pattern(
      QStringLiteral("^[a-z0-9!#$%&'*+/=?^_`{|}~-]+(?:\\.[a-z0-9!#$%&'*+/"
                     "=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\\.)+"
                     "[a-z0-9](?:[a-z0-9-]*[a-z0-9])?"));
  return pattern;
}
