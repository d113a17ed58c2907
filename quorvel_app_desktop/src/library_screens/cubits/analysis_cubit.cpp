/*
 * Keeps one panel flag per library tab and passes a toggle on to that tab's list holder, if there
 * is one. Setting flags through update leaves the holders alone, so mirroring a holder's flag does
 * not toggle it again.
 */
#include "library_screens/cubits/analysis_cubit.h"

#include "library_screens/cubits/report_cubit.h"
#include "library_screens/cubits/test_cubit.h"

AnalysisCubit::AnalysisCubit(std::shared_ptr<TestCubit> tests, std::shared_ptr<ReportCubit> reports)
    : Cubit(AnalysisState{}), tests_(std::move(tests)), reports_(std::move(reports)) {}

AnalysisCubit::AnalysisCubit(std::shared_ptr<TestCubit> tests,
                             std::function<std::shared_ptr<ReportCubit>()> reports)
    : Cubit(AnalysisState{}), tests_(std::move(tests)), findReports_(std::move(reports)) {}

bool AnalysisCubit::handleFilteredTabBar(int tabIndex) const {
  return tabIndex == 0 ? _isTestFiltered : _isReportFiltered;
}

void AnalysisCubit::handleTabBar(int tabIndex) {
  // Flag first: the page mirrors the holder's panel flag into this holder as soon as it emits.
  if (tabIndex == 0) {
    _isTestFiltered = !_isTestFiltered;
    if (tests_) tests_->setFilterStatus();
  } else {
    _isReportFiltered = !_isReportFiltered;
    // A found holder is kept; after a null lookup the flag alone flips and the next toggle looks
    // again.
    if (!reports_ && findReports_) reports_ = findReports_();
    if (reports_) reports_->setFilterStatus();
  }
  update();
}

// An absent argument keeps its flag: update(false) clears only the reports flag.
void AnalysisCubit::update(std::optional<bool> reportFilter, std::optional<bool> testFilter) {
  if (reportFilter) _isReportFiltered = *reportFilter;
  if (testFilter) _isTestFiltered = *testFilter;
  emitState(state().copyWith());
}
