/*
 * Builds a constant table of fourteen hearing-protector records on the first call and hands out
 * that same table afterwards. The lists of a row run in parallel: item k of the noise reduction
 * and item k of the deviation belong to the same band, from 125 Hz up to 8 kHz. The first row has
 * no band lists.
 */
#include "reports/constants/kavel_hearing_protection_constants.h"

namespace {

KavelHearingEquipmentModel row(const char* ca, const char* manufacturer, const char* name,
                               const char* standard, double nRRsf, std::vector<double> noiseReduction,
                               std::vector<double> deviation) {
  // Designated initialisers must follow the model's declaration order, so nRRsf stands before name
  // here although the parameters come in another order.
  return KavelHearingEquipmentModel({.ca = QString::fromUtf8(ca),
                                     .manufacturer = QString::fromUtf8(manufacturer),
                                     .nRRsf = nRRsf,
                                     .name = QString::fromUtf8(name),
                                     .standard = QString::fromUtf8(standard),
                                     .noiseReduction = std::move(noiseReduction),
                                     .standardDeviation = std::move(deviation)});
}

}  // namespace

// The row count is part of the type, so adding a row means changing it here, in the static below
// and in the header.
const std::array<KavelHearingEquipmentModel, 14>& KavelConstants::kHearingProtection() {
  // A local static is built once, on first use, even with several threads calling. The report code
  // takes two deviations off each reduction: the first band of CA 5745 gives 23 - 2 * 5 = 13,
  // while that of CA 14545 gives 6 - 2 * 7 = -8, which counts as no attenuation.
  static const std::array<KavelHearingEquipmentModel, 14> rows = {
      KavelHearingEquipmentModel({.ca = QStringLiteral("N/A"),
                                  .manufacturer = QStringLiteral("N/A"),
                                  .nRRsf = 0,
                                  .name = QStringLiteral("N/A"),
                                  .standard = QStringLiteral("N/A")}),
      row("5745", "3M", "3M POMP PLUS", "NBR 16076 - 2016 - B", 19, {23, 24, 27, 23, 27, 33, 38},
          {5, 5, 5, 5, 4, 6, 5}),
      row("29176", "3M", "3M 1426", "ANSI S12.6:2008 - B", 19, {8, 14, 22, 32, 33, 29, 27},
          {2, 2, 4, 4, 2, 4, 4}),
      row("14235", "3M", "3M MUFFLER", "ABNT NBR 16076:2020 - B", 20, {12, 17, 26, 35, 31, 29, 27},
          {3, 3, 3, 4, 1, 2, 4}),
      row("11512", "MAXXY ROYAL", "MAXXI SILICONE - FLANGES UNIVERSAL", "ABNT NBR 16076:2020 - B", 18,
          {21, 22, 24, 23, 27, 30, 37}, {6, 6, 7, 5, 3, 5, 6}),
      row("19578", "VEAJ PLAST", "Protect Plug", "ANSI S12.6 - 2008 - B", 15, {17, 17, 19, 19, 27, 30, 35},
          {6, 5, 5, 3, 4, 7, 8}),
      row("37272", "Vonder", "ARV 100", "NBR 16076 - 2016 - B", 10, {4, 6, 13, 20, 23, 29, 29},
          {2, 3, 3, 5, 6, 5, 3}),
      row("14545", "Carbografite", "CG 103", "ANSI S12.6 - 2008 - B", 12, {6, 11, 16, 19, 27, 33, 36},
          {7, 5, 6, 2, 2, 3, 4}),
      row("12717", "Carbografite", "CG 109", "ABNT NBR 16076:2020 - B", 17, {7, 13, 21, 30, 30, 30, 26},
          {2, 4, 3, 4, 3, 3, 3}),
      row("5228", "Carbografite", "CG 104", "ABNT NBR 16076:2020 - B", 16, {10, 8, 20, 26, 30, 41, 34},
          {3, 3, 2, 2, 2, 1, 4}),
      row("33137", "Nadus", "ND-400", "ANSI S12.6 - 2016 - B", 23, {18, 20, 23, 33, 35, 38, 38},
          {4, 3, 4, 2, 3, 4, 6}),
      row("41949", "Plastcor", "SUPER MAX", "ANSI S12.6 - 2008 - B", 24, {12, 20, 30, 35, 33, 35, 38},
          {3, 2, 3, 4, 2, 2, 3}),
      row("34088", "Carbografite", "CG PTF223", "ANSI S12.6 - 2016 - B", 25, {18, 25, 34, 37, 32, 31, 31},
          {5, 3, 4, 2, 2, 2, 4}),
      row("32841", "3M", "X5A", "ANSI S12.6 - 2008 - B", 29, {20, 28, 39, 43, 38, 37, 35},
          {3, 4, 3, 3, 2, 3, 3}),
  };
  return rows;
}
