/*
 * Carries what a report list shows from its holder to the views. Each new state is made from the
 * last by copyWith(), which replaces only the fields that are set in Changes.
 */
#pragma once

#include "domain/models/report_model.h"
#include "framework/cubit.h"
#include "modules/analysis/domain/library_filter_models.h"

#include <memory>
#include <optional>
#include <vector>

enum class ReportCubitStatus { initial, loading };

// What a report list shows. filterSettings is the holder's own record, shared by reference; it is
// absent only in the first state.
struct ReportState {
  ReportCubitStatus status = ReportCubitStatus::loading;
  std::vector<ReportModel> reports;
  bool isFilterEnabled = false;
  std::shared_ptr<ReportFilterSettingsModel> filterSettings;

  struct Changes {
    std::optional<ReportCubitStatus> status;
    std::optional<std::vector<ReportModel>> reports;
    std::optional<bool> isFilterEnabled;
    // Null means "keep the current record", so copyWith() cannot take the record away again.
    std::shared_ptr<ReportFilterSettingsModel> filterSettings;
  };
  ReportState copyWith(Changes changes) const {
    ReportState next = *this;
    if (changes.status) next.status = *changes.status;
    // An empty vector that is set clears the list; only an unset one keeps it.
    if (changes.reports) next.reports = std::move(*changes.reports);
    if (changes.isFilterEnabled) next.isFilterEnabled = *changes.isFilterEnabled;
    if (changes.filterSettings) next.filterSettings = std::move(changes.filterSettings);
    // Equality compares filterSettings by pointer and misses edits made inside the record; the
    // flipped flag sets the new state apart.
    next.flag_ = flag_.flipped();
    return next;
  }
  bool operator==(const ReportState&) const = default;

 private:
  framework::FlipFlag flag_;
};
