#pragma once

#include "domain/enums/enum_support.h"

// Interface language of the instrument and of the program.
class LanguageEnum {
 public:
  enum Value : std::uint8_t { english, portuguese, spanish };
  static constexpr const char* kEnumName = "LanguageEnum";
  static constexpr std::array<const char*, 3> kNames = {"english", "portuguese", "spanish"};
  QUORVEL_ENUM_BODY(LanguageEnum)

  // The interface locale: "en", "br", "es".
  QString locale() const;
  int byte() const { return static_cast<int>(value_); }
  QString title() const;
  // english for any other code.
  static LanguageEnum fromByte(long long byte);
  // english for any other locale.
  static LanguageEnum fromLocale(const QString& locale);
};
