#pragma once

#include <memory>
#include <optional>

#include "framework/cubit.h"
#include "kavel_processing/models/kavel_current_test_data_model.h"
#include "kavel_processing/models/kavel_test_model.h"
#include "reports/enums/kavel_report_status_enums.h"
#include "reports/models/kavel_report_model.h"

// The state of the report screens. The records are shared with the holder, which changes the report in
// place; they compare by identity and the flip flag makes every copy differ from the state before it.
struct KavelReportsState {
  KavelReportCubitStatusEnum status = KavelReportCubitStatusEnum::loading;
  KavelProcessChartStatusEnum chartStatus = KavelProcessChartStatusEnum::idle;
  std::shared_ptr<const KavelTestModel> test;
  std::shared_ptr<KavelReportModel> report;
  std::shared_ptr<const KavelCurrentTestDataModel> chart;
  std::shared_ptr<const KavelReportStringsConversionModel> autoCompleteStrings;
  framework::FlipFlag flag;

  struct Changes {
    std::optional<KavelReportCubitStatusEnum> status;
    std::optional<KavelProcessChartStatusEnum> chartStatus;
    std::shared_ptr<const KavelTestModel> test;
    std::shared_ptr<KavelReportModel> report;
    std::shared_ptr<const KavelCurrentTestDataModel> chart;
    std::shared_ptr<const KavelReportStringsConversionModel> autoCompleteStrings;
  };
  // A field not given (or given as null) keeps its value.
  KavelReportsState copyWith(const Changes& c) const {
    KavelReportsState next = *this;
    if (c.status) next.status = *c.status;
    if (c.chartStatus) next.chartStatus = *c.chartStatus;
    if (c.test) next.test = c.test;
    if (c.report) next.report = c.report;
    if (c.chart) next.chart = c.chart;
    if (c.autoCompleteStrings) next.autoCompleteStrings = c.autoCompleteStrings;
    next.flag = flag.flipped();
    return next;
  }

  bool operator==(const KavelReportsState&) const = default;
};
