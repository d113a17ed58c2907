/*
 * Supplies the short name and the band labels of the two layouts. The labels stand in band order,
 * so a label's position is the index of its band within the layout.
 */
#include "domain/enums/octave_types_enum.h"

QString OctaveTypesEnum::abbreviation() const {
  return value_ == entire ? QStringLiteral("1/1") : QStringLiteral("1/3");
}

const QStringList& OctaveTypesEnum::bands() const {
  // Both lists are built on the first call and live until the program ends, so the returned
  // reference stays valid. Their lengths must equal bandCount(), 8 and 28, which the compiler does
  // not check.
  static const QStringList kOctaves = {
      QStringLiteral("63 Hz"), QStringLiteral("125 Hz"), QStringLiteral("250 Hz"), QStringLiteral("500 Hz"),
      QStringLiteral("1 kHz"), QStringLiteral("2 kHz"),  QStringLiteral("4 kHz"),  QStringLiteral("8 kHz")};
  static const QStringList kThirds = {
      QStringLiteral("31,5 Hz"), QStringLiteral("40 Hz"),    QStringLiteral("50 Hz"),
      QStringLiteral("63 Hz"),   QStringLiteral("80 Hz"),    QStringLiteral("100 Hz"),
      QStringLiteral("125 Hz"),  QStringLiteral("160 Hz"),   QStringLiteral("200 Hz"),
      QStringLiteral("250 Hz"),  QStringLiteral("315 Hz"),   QStringLiteral("400 Hz"),
      QStringLiteral("500 Hz"),  QStringLiteral("630 Hz"),   QStringLiteral("800 Hz"),
      QStringLiteral("1 kHz"),   QStringLiteral("1,25 kHz"), QStringLiteral("1,6 kHz"),
      QStringLiteral("2 kHz"),   QStringLiteral("2,5 kHz"),  QStringLiteral("3,15 kHz"),
      QStringLiteral("4 kHz"),   QStringLiteral("5 kHz"),    QStringLiteral("6,3 kHz"),
      QStringLiteral("8 kHz"),   QStringLiteral("10 kHz"),   QStringLiteral("12,5 kHz"),
      QStringLiteral("16 kHz")};
  return value_ == entire ? kOctaves : kThirds;
}
