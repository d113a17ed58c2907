#pragma once

#include "domain/models/report_model.h"
#include "library_screens/cubits/library_list_state.h"
#include "library_screens/domain/library_filter_models.h"

enum class ReportCubitStatus { initial, loading };

// What a report list shows; a copy keeps a missing settings record missing.
struct ReportState
    : LibraryListState<ReportState, ReportModel, ReportFilterSettingsModel, ReportCubitStatus> {
  std::vector<ReportModel> reports;

  static constexpr bool kFillsMissingSettings = false;
  static auto& itemsOf(auto& state) { return state.reports; }
  bool operator==(const ReportState&) const = default;
};
