/*
 * Builds the report list screen by fitting a ReportsView into the shared library frame and
 * wrapping it in a bare page. The view and its table work on the same ReportCubit, so records
 * requested by the view reach the table through it.
 */
#include "reports/kavel_reports_list_page.h"

#include "i18n/translations.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/widgets/reports_view.h"
#include "reports/kavel_reports_cubit.h"

#include <QVBoxLayout>

KavelReportsListView::KavelReportsListView(std::shared_ptr<KavelReportsCubit> reports,
                                           std::shared_ptr<ReportCubit> list, QWidget* parent)
    : LibraryListFrame(list,
                       {.title = t().views.kavelReportsList.reports,
                        .subtitle = t().views.kavelReportsList.subtitle,
                        .filterText = t().views.kavelReportsList.filter,
                        .margins = QMargins(60, 32, 60, 32),
                        .openWeight = QFont::Medium},
                       parent),
      reports_(std::move(reports)) {
  // The base received a copy of list, so the pointer is still valid in this body.
  setObjectName(QStringLiteral("kavelReportsListView"));
  list->getAllFromDevice();
  table_ = new ReportsView(
      list,
      {ReportFilterFieldsEnum::name, ReportFilterFieldsEnum::company, ReportFilterFieldsEnum::deviceType,
       ReportFilterFieldsEnum::date, ReportFilterFieldsEnum::actions},
      this);
  setTable(table_);
}

KavelReportsListPage::KavelReportsListPage(std::shared_ptr<KavelReportsCubit> reports,
                                           std::shared_ptr<ReportCubit> list, QWidget* parent)
    : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  // The view sets its own margins of 60 and 32, and layout defaults would add to them.
  l->setContentsMargins(0, 0, 0, 0);
  view_ = new KavelReportsListView(std::move(reports), std::move(list), this);
  l->addWidget(view_);
}
