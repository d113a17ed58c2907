/*
 * Turns a report image's enumerator into its file name and its translated title.
 */
#include "charts/enums/kavel_chart_images_enum.h"

#include "i18n/translations.h"

QString KavelChartImagesEnum::imageName() const {
  // Indexed by value_, so the order must match Value. The histogram names leave out Dosimeter:
  // histogramMicDosimeterOne gives HistogramMicOne.
  static constexpr const char* kImageNames[] = {
      "InstantMicOne",     "InstantMicTwo",      "InstantMicThree",   "InstantMireOne",
      "InstantMireTwo",    "InstantMireThree",   "DosimeterMicOne",   "DosimeterMicTwo",
      "DosimeterMicThree", "DosimeterMireOne",   "DosimeterMireTwo",  "DosimeterMireThree",
      "HistogramMicOne",   "HistogramMicTwo",    "HistogramMicThree", "HistogramMireOne",
      "HistogramMireTwo",  "HistogramMireThree", "OctavesMic",        "OctavesMire"};
  return QString::fromLatin1(kImageNames[value_]);
}

QString KavelChartImagesEnum::title() const {
  const auto& texts = t().enums.kavelChartImagesEnum;
  // The octave images are handled first: their dosimeter number is 0, which the choice below would
  // title as three.
  if (value_ == octavesMic) return texts.octaves({.value = texts.mic});
  if (value_ == octavesMire) return texts.octaves({.value = texts.mire});
  const int n = dosimeterNumber();
  return texts.dosimeter({.number = n == 1 ? texts.one : n == 2 ? texts.two : texts.three});
}
