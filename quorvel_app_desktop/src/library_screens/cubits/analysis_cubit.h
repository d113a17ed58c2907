#pragma once

#include "framework/cubit.h"

#include <functional>
#include <memory>
#include <optional>

class TestCubit;
class ReportCubit;

enum class AnalysisStatus { initial, loading };

// Only its flip makes states differ: every emission redraws the page's filter button.
struct AnalysisState {
  AnalysisStatus status = AnalysisStatus::loading;
  AnalysisState copyWith(std::optional<AnalysisStatus> next = std::nullopt) const {
    AnalysisState s = *this;
    if (next) s.status = *next;
    s.flag_ = flag_.flipped();
    return s;
  }
  bool operator==(const AnalysisState&) const = default;

 private:
  framework::FlipFlag flag_;
};

// Remembers which tab of the library page has its filter panel open, for the filter button.
class AnalysisCubit : public framework::Cubit<AnalysisState> {
 public:
  AnalysisCubit(std::shared_ptr<TestCubit> tests, std::shared_ptr<ReportCubit> reports);
  // The module binds the report holder after this one, so it is looked up when first needed.
  AnalysisCubit(std::shared_ptr<TestCubit> tests, std::function<std::shared_ptr<ReportCubit>()> reports);

  // Tab 0 is the tests tab; any other index the reports tab.
  bool handleFilteredTabBar(int tabIndex) const;
  void handleTabBar(int tabIndex);
  void update(std::optional<bool> reportFilter = std::nullopt, std::optional<bool> testFilter = std::nullopt);

 private:
  std::shared_ptr<TestCubit> tests_;
  std::shared_ptr<ReportCubit> reports_;
  std::function<std::shared_ptr<ReportCubit>()> findReports_;
  bool _isTestFiltered = false;
  bool _isReportFiltered = false;
};
