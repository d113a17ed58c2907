#pragma once

#include "shared_ui/components/buttons/custom_text_icon_button.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QTabBar;
class QStackedWidget;
class QHBoxLayout;
class AnalysisCubit;
class TestCubit;
class ReportCubit;
class TestsView;
class ReportsView;

// The library page: the header, the tests and reports tabs with the filter button, and the two tables.
// Both lists reload each time the page is built.
class AnalysisView : public QWidget {
  Q_OBJECT
 public:
  AnalysisView(std::shared_ptr<AnalysisCubit> analysis, std::shared_ptr<TestCubit> tests,
               std::shared_ptr<ReportCubit> reports, QWidget* parent = nullptr);

  QTabBar* tabBar() const { return tabs_; }
  QStackedWidget* pages() const { return pages_; }
  CustomTextIconButton* filterButton() const { return filter_; }
  // The icon the filter button shows now: "filterSelected" while the current tab's panel is open.
  QString filterIcon() const;
  TestsView* testsView() const { return testsView_; }
  ReportsView* reportsView() const { return reportsView_; }
  void selectTab(int index);
  void pressFilter();

 private:
  void rebuildFilterButton();

  std::shared_ptr<AnalysisCubit> analysis_;
  std::shared_ptr<TestCubit> tests_;
  std::shared_ptr<ReportCubit> reports_;
  QTabBar* tabs_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QHBoxLayout* bar_ = nullptr;
  QPointer<CustomTextIconButton> filter_;
  TestsView* testsView_ = nullptr;
  ReportsView* reportsView_ = nullptr;
  bool lastTestFilter_ = false;
  bool lastReportFilter_ = false;
};

// The page of "/analysis/main": takes the module's three holders and shows the view over them.
class AnalysisPage : public QWidget {
  Q_OBJECT
 public:
  AnalysisPage(std::shared_ptr<AnalysisCubit> analysis, std::shared_ptr<TestCubit> tests,
               std::shared_ptr<ReportCubit> reports, QWidget* parent = nullptr);
  AnalysisView* view() const { return view_; }

 private:
  AnalysisView* view_;
};
