#pragma once

#include <QStringList>

#include "domain/enums/enum_support.h"

// Band layout of a record's band levels. A record holds 28 band values in the order of the third-octave
// labels; in the 1/1 layout the eight octave values come first.
class OctaveTypesEnum {
 public:
  enum Value : std::uint8_t { entire, oneThird };
  static constexpr const char* kEnumName = "OctaveTypesEnum";
  static constexpr std::array<const char*, 2> kNames = {"entire", "oneThird"};
  QUORVEL_ENUM_BODY(OctaveTypesEnum)

  QString abbreviation() const;  // "1/1", "1/3"
  int bandCount() const { return value_ == entire ? 8 : 28; }
  // Band labels with a decimal comma ("31,5 Hz", ..., "1 kHz", ...).
  const QStringList& bands() const;
  QString title() const;
};
