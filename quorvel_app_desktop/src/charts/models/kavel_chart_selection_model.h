/*
 * Holds the limits and the selected span of the instant chart, and lets callers reach a
 * dosimeter's two end points by enum value instead of by field name. Both start and end go through
 * points, which maps a dosimeter to its pair of fields, so reading and writing share one mapping.
 */
#pragma once

#include <optional>
#include <utility>

#include "kavel_processing/enums/kavel_chart_dosimeters_enum.h"
#include "kavel_processing/models/chart_data_model.h"

// The visible limits of the instant chart's page and the span selected for cutting, as record
// positions of the whole test, with each dosimeter's level at the span's ends.
struct KavelChartSelectionModel {
  int min = 0;
  // Unset means that no upper limit has been given yet, which 0 could not express because it is a
  // valid position.
  std::optional<int> max;
  std::optional<ChartDataModel> micOneStart, micOneEnd, micTwoStart, micTwoEnd, micThreeStart, micThreeEnd;
  std::optional<ChartDataModel> mireOneStart, mireOneEnd, mireTwoStart, mireTwoEnd, mireThreeStart,
      mireThreeEnd;
  std::optional<std::pair<double, double>> currentSelectRange;

  std::optional<ChartDataModel>& start(KavelChartDosimetersEnum d) { return *points(d).first; }
  std::optional<ChartDataModel>& end(KavelChartDosimetersEnum d) { return *points(d).second; }
  // The cast only reaches the non-const points; the result leaves as a const reference, so a const
  // model cannot be changed through it.
  const std::optional<ChartDataModel>& start(KavelChartDosimetersEnum d) const {
    return *const_cast<KavelChartSelectionModel*>(this)->points(d).first;
  }
  const std::optional<ChartDataModel>& end(KavelChartDosimetersEnum d) const {
    return *const_cast<KavelChartSelectionModel*>(this)->points(d).second;
  }

 private:
  std::pair<std::optional<ChartDataModel>*, std::optional<ChartDataModel>*> points(
      KavelChartDosimetersEnum d) {
    switch (d) {
      case KavelChartDosimetersEnum::micOne:
        return {&micOneStart, &micOneEnd};
      case KavelChartDosimetersEnum::micTwo:
        return {&micTwoStart, &micTwoEnd};
      case KavelChartDosimetersEnum::micThree:
        return {&micThreeStart, &micThreeEnd};
      case KavelChartDosimetersEnum::mireOne:
        return {&mireOneStart, &mireOneEnd};
      case KavelChartDosimetersEnum::mireTwo:
        return {&mireTwoStart, &mireTwoEnd};
      // mireThree leaves the switch for the shared return below, which gives the function a result
      // on every path.
      case KavelChartDosimetersEnum::mireThree:
        break;
    }
    return {&mireThreeStart, &mireThreeEnd};
  }
};
