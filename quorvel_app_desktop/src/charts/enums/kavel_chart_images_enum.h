/*
 * Identifies the chart images of a report and derives file name, dosimeter number and title from
 * the enumerator. The position of an enumerator carries meaning, since the file name is looked up
 * by it and the dosimeter number computed from it. ChartHelper finds the image to draw by
 * comparing imageName() of the values with the requested name.
 */
#pragma once

#include "domain/enums/enum_support.h"

// The twenty report chart images, in the order a report lists them.
class KavelChartImagesEnum {
 public:
  // The values before the octaves come in groups of three, one per dosimeter, each group starting
  // at a multiple of 3. So dosimeterMireTwo is 10, and 10 % 3 + 1 = 2. Inserting or moving one
  // shifts the numbers of those after it.
  enum Value : std::uint8_t {
    instantMicOne,
    instantMicTwo,
    instantMicThree,
    instantMireOne,
    instantMireTwo,
    instantMireThree,
    dosimeterMicOne,
    dosimeterMicTwo,
    dosimeterMicThree,
    dosimeterMireOne,
    dosimeterMireTwo,
    dosimeterMireThree,
    histogramMicDosimeterOne,
    histogramMicDosimeterTwo,
    histogramMicDosimeterThree,
    histogramMireDosimeterOne,
    histogramMireDosimeterTwo,
    histogramMireDosimeterThree,
    // The octave images must stay last, because dosimeterNumber() returns 0 from this value on.
    octavesMic,
    octavesMire
  };
  static constexpr const char* kEnumName = "KavelChartImagesEnum";
  // Kept in the order of Value. The file names in imageName() are a separate list, so a new image
  // needs an entry in both.
  static constexpr std::array<const char*, 20> kNames = {"instantMicOne",
                                                         "instantMicTwo",
                                                         "instantMicThree",
                                                         "instantMireOne",
                                                         "instantMireTwo",
                                                         "instantMireThree",
                                                         "dosimeterMicOne",
                                                         "dosimeterMicTwo",
                                                         "dosimeterMicThree",
                                                         "dosimeterMireOne",
                                                         "dosimeterMireTwo",
                                                         "dosimeterMireThree",
                                                         "histogramMicDosimeterOne",
                                                         "histogramMicDosimeterTwo",
                                                         "histogramMicDosimeterThree",
                                                         "histogramMireDosimeterOne",
                                                         "histogramMireDosimeterTwo",
                                                         "histogramMireDosimeterThree",
                                                         "octavesMic",
                                                         "octavesMire"};
  QUORVEL_ENUM_BODY(KavelChartImagesEnum)

  // The file name without ".png".
  QString imageName() const;
  // 1, 2 or 3; 0 for the octave images.
  int dosimeterNumber() const { return value_ >= octavesMic ? 0 : static_cast<int>(value_) % 3 + 1; }
  // Instant, dosimeter and histogram images of one dosimeter share a title, so it does not
  // identify an image.
  QString title() const;
};
