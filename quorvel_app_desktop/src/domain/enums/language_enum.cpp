/*
 * Converts languages to locales and back, falling back to english.
 */
#include "domain/enums/language_enum.h"

QString LanguageEnum::locale() const {
  // Indexed by the value, so the order must follow Value.
  static constexpr std::array<const char*, kCount> kLocales = {"en", "br", "es"};
  return QString::fromLatin1(kLocales[static_cast<std::size_t>(value_)]);
}

LanguageEnum LanguageEnum::fromByte(long long byte) {
  for (const auto language : values()) {
    if (language.byte() == byte) return language;
  }
  return english;
}

LanguageEnum LanguageEnum::fromLocale(const QString& locale) {
  for (const auto language : values()) {
    // Exact match: "br" finds portuguese, but "pt" or "BR" gives english.
    if (language.locale() == locale) return language;
  }
  return english;
}
