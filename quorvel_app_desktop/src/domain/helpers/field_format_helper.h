#pragma once

#include <QString>

class FieldFormatHelper {
 public:
  // The decimal digits of the text only ("85 dB" gives "85"); for phones, register numbers and levels.
  static QString phone(const QString& text);
  static QString removeParentheses(const QString& text);
};
