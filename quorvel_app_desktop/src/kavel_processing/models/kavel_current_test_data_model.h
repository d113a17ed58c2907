/*
 * Holds the chart points of one test as eighteen dosimeter series, two octave series and a length,
 * and picks one series by kind and dosimeter. The accessors pass the first series of their kind to
 * pick, which turns it into a table row and uses the dosimeter's number as the column. The
 * references they return point into the model, so they end with it.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "kavel_processing/enums/kavel_chart_dosimeters_enum.h"
#include "kavel_processing/models/chart_data_model.h"

using ChartSeries = std::vector<ChartDataModel>;

// Every series the charts of one test draw.
struct KavelCurrentTestDataModel {
  // Selection goes by the table in pick, which names its members one by one, so a series added
  // here is not reachable through the accessors until it stands there too.
  ChartSeries instantMicOne, instantMicTwo, instantMicThree;
  ChartSeries instantMireOne, instantMireTwo, instantMireThree;
  ChartSeries dosimeterMicOne, dosimeterMicTwo, dosimeterMicThree;
  ChartSeries dosimeterMireOne, dosimeterMireTwo, dosimeterMireThree;
  ChartSeries histogramMicOne, histogramMicTwo, histogramMicThree;
  ChartSeries histogramMireOne, histogramMireTwo, histogramMireThree;
  ChartSeries octavesMic, octavesMire;
  std::int64_t length = 0;

  ChartSeries& instant(KavelChartDosimetersEnum d) {
    return *pick(d, &KavelCurrentTestDataModel::instantMicOne);
  }
  ChartSeries& dosimeter(KavelChartDosimetersEnum d) {
    return *pick(d, &KavelCurrentTestDataModel::dosimeterMicOne);
  }
  ChartSeries& histogram(KavelChartDosimetersEnum d) {
    return *pick(d, &KavelCurrentTestDataModel::histogramMicOne);
  }
  // The const accessors borrow the non-const ones and put const back on the result; pick takes an
  // address and changes nothing.
  const ChartSeries& instant(KavelChartDosimetersEnum d) const {
    return const_cast<KavelCurrentTestDataModel*>(this)->instant(d);
  }
  const ChartSeries& dosimeter(KavelChartDosimetersEnum d) const {
    return const_cast<KavelCurrentTestDataModel*>(this)->dosimeter(d);
  }
  const ChartSeries& histogram(KavelChartDosimetersEnum d) const {
    return const_cast<KavelCurrentTestDataModel*>(this)->histogram(d);
  }

 private:
  // The six series of one kind lie next to each other in dosimeter order.
  ChartSeries* pick(KavelChartDosimetersEnum d, ChartSeries KavelCurrentTestDataModel::*first) {
    ChartSeries KavelCurrentTestDataModel::*const kinds[3][6] = {
        {&KavelCurrentTestDataModel::instantMicOne, &KavelCurrentTestDataModel::instantMicTwo,
         &KavelCurrentTestDataModel::instantMicThree, &KavelCurrentTestDataModel::instantMireOne,
         &KavelCurrentTestDataModel::instantMireTwo, &KavelCurrentTestDataModel::instantMireThree},
        {&KavelCurrentTestDataModel::dosimeterMicOne, &KavelCurrentTestDataModel::dosimeterMicTwo,
         &KavelCurrentTestDataModel::dosimeterMicThree, &KavelCurrentTestDataModel::dosimeterMireOne,
         &KavelCurrentTestDataModel::dosimeterMireTwo, &KavelCurrentTestDataModel::dosimeterMireThree},
        {&KavelCurrentTestDataModel::histogramMicOne, &KavelCurrentTestDataModel::histogramMicTwo,
         &KavelCurrentTestDataModel::histogramMicThree, &KavelCurrentTestDataModel::histogramMireOne,
         &KavelCurrentTestDataModel::histogramMireTwo, &KavelCurrentTestDataModel::histogramMireThree}};
    // A first member other than these two selects the histogram row, so a fourth kind needs a test
    // here as well as a row.
    const int kind = first == &KavelCurrentTestDataModel::instantMicOne     ? 0
                     : first == &KavelCurrentTestDataModel::dosimeterMicOne ? 1
                                                                            : 2;
    // The index is not range-checked: the enumeration's values must run from 0 to 5 in column
    // order. Value 4 in the dosimeter row, for example, gives dosimeterMireTwo.
    return &(this->*kinds[kind][static_cast<int>(d)]);
  }
};
