/*
 * Builds the two-tab library screen and keeps its filter button in step with three shared holders.
 * A press hands the current tab index to the analysis holder, and each state that holder reports
 * replaces the button with a new one. The test and report holders are watched too, but only a
 * change of their filter flag is passed on to the analysis holder. The tab index is the link
 * between the tab bar, the stacked pages and the analysis holder's questions about the current
 * tab.
 */
#include "library_screens/pages/analysis_page.h"

#include "i18n/translations.h"
#include "library_screens/cubits/analysis_cubit.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/widgets/reports_view.h"
#include "library_screens/widgets/tests_view.h"
#include "shared_ui/components/buttons/custom_text_icon_button.h"
#include "shared_ui/components/display/custom_message_divider.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

const std::vector<TestFilterFieldsEnum> kTestColumns = {
    TestFilterFieldsEnum::name, TestFilterFieldsEnum::deviceType, TestFilterFieldsEnum::date,
    TestFilterFieldsEnum::duration, TestFilterFieldsEnum::actions};
const std::vector<ReportFilterFieldsEnum> kReportColumns = {
    ReportFilterFieldsEnum::name, ReportFilterFieldsEnum::company, ReportFilterFieldsEnum::deviceType,
    ReportFilterFieldsEnum::date, ReportFilterFieldsEnum::actions};

}  // namespace

AnalysisView::AnalysisView(std::shared_ptr<AnalysisCubit> analysis, std::shared_ptr<TestCubit> tests,
                           std::shared_ptr<ReportCubit> reports, QWidget* parent)
    : QWidget(parent),
      analysis_(std::move(analysis)),
      tests_(std::move(tests)),
      reports_(std::move(reports)) {
  setObjectName(QStringLiteral("analysisView"));
  // Each opening reloads both lists.
  (void)tests_->getAll();
  reports_->getAll();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 24, 0, 24);
  outer->setSpacing(24);
  const auto& texts = t().views.analysis;
  auto* headerRow = new QHBoxLayout;
  // The stretches of 5, 90 and 5 give the header about nine tenths of the width: of 1000 pixels,
  // 50 stay free on each side. The block below uses the same split, so that both line up.
  headerRow->addStretch(5);
  headerRow->addWidget(new CustomMessageDivider({.title = texts.analysis, .subtitle = texts.subtitle}, this),
                       90);
  headerRow->addStretch(5);
  outer->addLayout(headerRow);

  auto* blockRow = new QHBoxLayout;
  blockRow->addStretch(5);
  auto* block = new QWidget(this);
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  bar_ = new QHBoxLayout;
  tabs_ = new QTabBar(block);
  tabs_->setObjectName(QStringLiteral("analysisTabs"));
  // The tab index is used directly as the page index, so the tabs and the widgets added to
  // `pages_` must keep the same order: 0 for tests, 1 for reports.
  tabs_->addTab(texts.tests);
  tabs_->addTab(texts.reports);
  tabs_->setDrawBase(false);
  tabs_->setExpanding(false);
  tabs_->setStyleSheet(
      QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 8px 18px; font-size: 16px;"
                     " border-bottom: 2px solid transparent; }"
                     "QTabBar::tab:selected { color: white; border-bottom: 2px solid %2; }")
          .arg(AppColors::textGrey.name(), AppColors::accent.name()));
  bar_->addWidget(tabs_);
  // Takes up the free space, so the filter button, which is appended after it at each rebuild,
  // sits at the right edge.
  bar_->addStretch(1);
  column->addLayout(bar_);
  pages_ = new QStackedWidget(block);
  testsView_ = new TestsView(tests_, kTestColumns, pages_);
  reportsView_ = new ReportsView(reports_, kReportColumns, pages_);
  pages_->addWidget(testsView_);
  pages_->addWidget(reportsView_);
  column->addWidget(pages_, 1);
  blockRow->addWidget(block, 90);
  blockRow->addStretch(5);
  outer->addLayout(blockRow, 1);

  // Connected only after the tabs and pages exist: QTabBar makes the first added tab current and
  // emits this signal, which would otherwise reach a null `pages_`.
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    pages_->setCurrentIndex(index);
    analysis_->update();
  });
  analysis_->listen(this, [this](const AnalysisState&) { rebuildFilterButton(); });
  // Panels closed from inside a list (its "Clear filters") put the button back in step.
  lastTestFilter_ = tests_->state().isFilterEnabled;
  // Both flags are read before the listeners are added. With a panel already open, the default
  // false would make the first state look like a change.
  lastReportFilter_ = reports_->state().isFilterEnabled;
  tests_->listen(this, [this](const TestState& s) {
    // A state that leaves the flag alone, such as one with only a new list, stops here and does
    // not touch the analysis holder.
    if (s.isFilterEnabled == lastTestFilter_) return;
    lastTestFilter_ = s.isFilterEnabled;
    // The reports flag is the first argument and the tests flag the second, so nullopt here gives
    // no value for reports.
    analysis_->update(std::nullopt, s.isFilterEnabled);
  });
  reports_->listen(this, [this](const ReportState& s) {
    if (s.isFilterEnabled == lastReportFilter_) return;
    lastReportFilter_ = s.isFilterEnabled;
    analysis_->update(s.isFilterEnabled);
  });
  // Makes the first button without waiting for a state to arrive.
  rebuildFilterButton();
}

QString AnalysisView::filterIcon() const {
  return analysis_->handleFilteredTabBar(tabs_->currentIndex()) ? QStringLiteral("filterSelected")
                                                                : QStringLiteral("filter");
}

// Goes through the tab bar and not `pages_`, so that the handler above switches the page and
// updates the analysis holder. Selecting the current tab again emits nothing.
void AnalysisView::selectTab(int index) { tabs_->setCurrentIndex(index); }

void AnalysisView::pressFilter() { analysis_->handleTabBar(tabs_->currentIndex()); }

void AnalysisView::rebuildFilterButton() {
  // A rebuild can run inside this button's own `onTap`, by way of pressFilter() and the analysis
  // holder's state, so the button must not be deleted at once. It is hidden first because it lives
  // on until the event loop deletes it and would show beside the new one.
  if (filter_) {
    bar_->removeWidget(filter_);
    filter_->hide();
    filter_->deleteLater();
  }
  const bool on = analysis_->handleFilteredTabBar(tabs_->currentIndex());
  QFont f = font();
  f.setPixelSize(14);
  f.setWeight(on ? QFont::Medium : QFont::Normal);
  filter_ = new CustomTextIconButton({.title = t().views.analysis.filter,
                                      .icon = filterIcon(),
                                      .onTap = [this] { pressFilter(); },
                                      .font = f,
                                      .textColor = on ? AppColors::accent : AppColors::white},
                                     this);
  // The icon's name doubles as the object name, so a lookup by name also tells which state the
  // button shows.
  filter_->setObjectName(filterIcon());
  bar_->addWidget(filter_);
}

AnalysisPage::AnalysisPage(std::shared_ptr<AnalysisCubit> analysis, std::shared_ptr<TestCubit> tests,
                           std::shared_ptr<ReportCubit> reports, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("analysisPage"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  view_ = new AnalysisView(std::move(analysis), std::move(tests), std::move(reports), this);
  l->addWidget(view_);
}
