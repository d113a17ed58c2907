/*
 * Maps filter columns, date presets and dropdown entries to their translated labels. Each title()
 * picks one text from the translation group of its own enumeration, so the same value name can
 * read differently in two lists.
 */
#include "library_screens/domain/library_filter_enums.h"

#include "i18n/translations.h"

QString TestFilterFieldsEnum::title() const {
  const auto& e = t().enums.testFilterFieldsEnum;
  switch (value_) {
    case name:
      return e.name;
    case deviceType:
      return e.deviceType;
    case date:
      return e.date;
    case duration:
      return e.duration;
    case actions:
      return e.actions;
  }
  // Reached only when value_ is none of the listed enumerators. With no default case, compilers
  // can warn about an enumerator added without a title.
  return {};
}

QString ReportFilterFieldsEnum::title() const {
  const auto& e = t().enums.reportFilterFieldsEnum;
  switch (value_) {
    case name:
      return e.name;
    case company:
      return e.company;
    case deviceType:
      return e.deviceType;
    case date:
      return e.date;
    case actions:
      return e.actions;
  }
  return {};
}

QString FilterDateRangeEnum::title() const {
  const auto& e = t().enums.filterDateRangeEnum;
  switch (value_) {
    case thisWeek:
      return e.thisWeek;
    case last7Days:
      return e.last7Days;
    case last30Days:
      return e.last30Days;
    case lastWeek:
      return e.lastWeek;
    case lastMonth:
      return e.lastMonth;
    case none:
      return e.none;
  }
  return {};
}

QString TestSelectFilterDropdownEnum::title() const {
  const auto& e = t().enums.testSelectFilterDropdownEnum;
  // Everything but deviceType takes the date label, so a third enumerator would show as the date
  // until it gets its own branch.
  return value_ == deviceType ? e.devices : e.date;
}

QString ReportSelectFilterDropdownEnum::title() const {
  const auto& e = t().enums.reportSelectFilterDropdownEnum;
  switch (value_) {
    case company:
      return e.company;
    case deviceType:
      return e.deviceType;
    case date:
      return e.date;
  }
  return {};
}
