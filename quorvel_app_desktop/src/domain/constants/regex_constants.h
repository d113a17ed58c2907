#pragma once

#include <QRegularExpression>

// Case-sensitive, single-line.
struct RegexConstants {
  // Any character that is not a decimal digit.
  static const QRegularExpression& kNumberOnly();
  // Anchored at the start only: a match need not reach the end of the text.
  static const QRegularExpression& kEmail();
};
