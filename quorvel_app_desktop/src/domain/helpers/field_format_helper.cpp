/*
 * Filters text on a copy, because QString::remove edits in place; the characters kNumberOnly
 * matches are those dropped.
 */
#include "domain/helpers/field_format_helper.h"

#include "domain/constants/regex_constants.h"

QString FieldFormatHelper::phone(const QString& text) {
  QString out = text;
  return out.remove(RegexConstants::kNumberOnly());
}

QString FieldFormatHelper::removeParentheses(const QString& text) {
  QString out = text;
  return out.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
}
