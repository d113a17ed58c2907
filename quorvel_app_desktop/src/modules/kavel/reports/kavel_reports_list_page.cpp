/*
 * Builds the report list screen: the page is a marginless wrapper around a view that stacks a
 * heading, a filter row and the table. The view asks the list cubit to load, subscribes to its
 * states and rebuilds the filter button for each one. A tap goes back to the cubit, whose next
 * state decides how the button looks.
 */
#include "modules/kavel/reports/kavel_reports_list_page.h"

#include "i18n/translations.h"
#include "modules/analysis/cubits/report_cubit.h"
#include "modules/analysis/widgets/reports_view.h"
#include "modules/kavel/reports/kavel_reports_cubit.h"
#include "shared/components/buttons/custom_text_icon_button.h"
#include "shared/components/display/custom_message_divider.h"
#include "shared/styles/app_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

KavelReportsListView::KavelReportsListView(std::shared_ptr<KavelReportsCubit> reports, std::shared_ptr<ReportCubit> list,
                                           QWidget* parent)
    : QWidget(parent), reports_(std::move(reports)), list_(std::move(list)) {
  setObjectName(QStringLiteral("kavelReportsListView"));
  const auto& texts = t().views.kavelReportsList;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(60, 32, 60, 32);
  column->setSpacing(12);
  column->addWidget(new CustomMessageDivider({.title = texts.reports, .subtitle = texts.subtitle}, this));
  filterRow_ = new QHBoxLayout();
  filterRow_->addStretch(1);
  column->addLayout(filterRow_);
  // Loading starts before the subscription below, so the explicit onState call at the end picks up
  // whatever state the cubit has reached by then.
  list_->getAllFromDevice();
  table_ = new ReportsView(list_,
                           {ReportFilterFieldsEnum::name, ReportFilterFieldsEnum::company,
                            ReportFilterFieldsEnum::deviceType, ReportFilterFieldsEnum::date,
                            ReportFilterFieldsEnum::actions},
                           this);
  column->addWidget(table_, 1);
  list_->listen(this, [this](const ReportState& s) { onState(s); });
  onState(list_->state());
}

void KavelReportsListView::onState(const ReportState& state) {
  // The old button is removed before the state is examined, so loading and empty lists end up
  // without one. Deletion is deferred because this can run inside the button's own tap handler;
  // hiding it takes it off the screen at once.
  if (filterButton_) {
    filterRow_->removeWidget(filterButton_);
    filterButton_->hide();
    filterButton_->deleteLater();
    filterButton_ = nullptr;
  }
  if (state.status == ReportCubitStatus::loading || state.reports.empty()) return;
  QFont f = font();
  f.setPixelSize(14);
  if (state.isFilterEnabled) f.setWeight(QFont::Medium);
  // The handler holds a weak reference, so a button waiting for deletion does not keep the cubit
  // alive.
  std::weak_ptr<ReportCubit> weak = list_;
  filterButton_ = new CustomTextIconButton(
      {.title = t().views.kavelReportsList.filter,
       .icon = state.isFilterEnabled ? QStringLiteral("filterSelected") : QStringLiteral("filter"),
       .onTap =
           [weak] {
             if (auto c = weak.lock()) c->setFilterStatus();
           },
       .font = f,
       .textColor = state.isFilterEnabled ? AppColors::accent : AppColors::white},
      this);
  filterButton_->setObjectName(QStringLiteral("filterButton"));
  filterRow_->addWidget(filterButton_);
}

KavelReportsListPage::KavelReportsListPage(std::shared_ptr<KavelReportsCubit> reports, std::shared_ptr<ReportCubit> list,
                                           QWidget* parent)
    : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  view_ = new KavelReportsListView(std::move(reports), std::move(list), this);
  l->addWidget(view_);
}
