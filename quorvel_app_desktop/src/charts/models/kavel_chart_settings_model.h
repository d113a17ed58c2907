/*
 * Stores the chart settings as named fields and gives access to a dosimeter's visibility flag and
 * standard by enum value. Both accessors index a table of pointers with the enum's number, so the
 * table order and the enum order have to stay the same.
 */
#pragma once

#include "charts/enums/chart_pointer_settings_enum.h"
#include "charts/enums/intervals_enum.h"
#include "kavel_processing/enums/kavel_chart_dosimeters_enum.h"
#include "kavel_processing/models/kavel_standard_model.h"

// What the charts of a test show and how the pointer behaves over them.
struct KavelChartSettingsModel {
  // The channel switches are separate from the dosimeter flags: the line charts look at the flags
  // alone, while the column charts also use the switches to choose their channel.
  bool isMicActivated = false;
  bool isMireActivated = false;
  bool showMicDosimeterOne = false;
  bool showMicDosimeterTwo = false;
  bool showMicDosimeterThree = false;
  bool showMireDosimeterOne = false;
  bool showMireDosimeterTwo = false;
  bool showMireDosimeterThree = false;
  ChartPointerSettingsEnum pointer = ChartPointerSettingsEnum::trackBall;
  IntervalsEnum paginationTime = IntervalsEnum::thirty;
  IntervalsEnum dosimeterInterval = IntervalsEnum::one;
  KavelStandardModel standardMicOne, standardMicTwo, standardMicThree;
  KavelStandardModel standardMireOne, standardMireTwo, standardMireThree;

  bool& show(KavelChartDosimetersEnum d) {
    bool* flags[] = {&showMicDosimeterOne,  &showMicDosimeterTwo,  &showMicDosimeterThree,
                     &showMireDosimeterOne, &showMireDosimeterTwo, &showMireDosimeterThree};
    // Index 3, for example, picks showMireDosimeterOne. There is no range check, so d must convert
    // to 0 to 5.
    return *flags[static_cast<int>(d)];
  }
  bool show(KavelChartDosimetersEnum d) const { return const_cast<KavelChartSettingsModel*>(this)->show(d); }
  KavelStandardModel& standard(KavelChartDosimetersEnum d) {
    KavelStandardModel* list[] = {&standardMicOne,  &standardMicTwo,  &standardMicThree,
                                  &standardMireOne, &standardMireTwo, &standardMireThree};
    return *list[static_cast<int>(d)];
  }
  const KavelStandardModel& standard(KavelChartDosimetersEnum d) const {
    return const_cast<KavelChartSettingsModel*>(this)->standard(d);
  }
};
