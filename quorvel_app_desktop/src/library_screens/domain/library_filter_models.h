#pragma once

#include "library_screens/domain/library_filter_enums.h"
#include "shared_ui/models/check_box_model.h"

#include <vector>

// An order flag holds the direction the next sort request on its column applies, not the direction of
// the current order.
struct TestOrderModel {
  OrderByEnum orderByName = OrderByEnum::asc;
  OrderByEnum orderByDevice = OrderByEnum::asc;
  OrderByEnum orderByDate = OrderByEnum::asc;
  OrderByEnum orderByDuration = OrderByEnum::asc;
  bool operator==(const TestOrderModel&) const = default;
};

struct ReportOrderModel {
  OrderByEnum orderByName = OrderByEnum::asc;
  OrderByEnum orderByDevice = OrderByEnum::asc;
  OrderByEnum orderByDate = OrderByEnum::asc;
  OrderByEnum orderByCompany = OrderByEnum::asc;
  bool operator==(const ReportOrderModel&) const = default;
};

// The filter settings of a test list, owned by its state holder and changed in place by the holder and
// the filter views. start and end are the date slider's ends on its 0..100 scale; they only ever take
// these two values, so the slider always opens at the full span.
struct TestFilterSettingsModel {
  double start = 0.0;
  double end = 100.0;
  std::vector<CheckBoxModel> deviceTypes;  // one per distinct device-type title of the list
  TestOrderModel order;
  FilterDateRangeEnum dateRange = FilterDateRangeEnum::none;
  bool operator==(const TestFilterSettingsModel&) const = default;
};

struct ReportFilterSettingsModel {
  double start = 0.0;
  double end = 100.0;
  std::vector<CheckBoxModel> companies;  // one per distinct evaluated company
  std::vector<CheckBoxModel> deviceTypes;
  ReportOrderModel order;
  FilterDateRangeEnum dateRange = FilterDateRangeEnum::none;
  bool operator==(const ReportFilterSettingsModel&) const = default;
};
