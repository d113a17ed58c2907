/*
 * Shows the reports of a ReportCubit as a table with one row per report. ReportsView configures
 * the base view with its texts, two check-box drop-downs and a date drop-down, then supplies the
 * header and rows whenever the base builds a non-empty section. A row's buttons reach the cubit
 * through callbacks, and the table is redrawn through the cubit's state changes. Header and rows
 * read the same columns_, which keeps titles and cells in step.
 */
#include "library_screens/widgets/reports_view.h"

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/widgets/library_table_parts.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"

#include <QLabel>
#include <QVBoxLayout>

QString CustomReportTile::dateText(const ReportModel& report) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(report.createdAt);
}

// Cells follow the order of columns, so the tile lines up with a header made from the same list.
// The name is skipped in the loop because TableRow gives it a slot of its own with a different
// stretch.
CustomReportTile::CustomReportTile(ReportModel report, std::vector<ReportFilterFieldsEnum> columns,
                                   Action onDelete, Action onView, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("customReportTile"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  std::vector<QWidget*> cells;
  for (const auto c : columns) {
    switch (c) {
      case ReportFilterFieldsEnum::name:
        break;
      case ReportFilterFieldsEnum::company:
        cells.push_back(library_table::cell(report.evaluatedCompany, this));
        break;
      case ReportFilterFieldsEnum::deviceType:
        cells.push_back(library_table::cell(ReportCubit::deviceTitle(report), this));
        break;
      case ReportFilterFieldsEnum::date:
        cells.push_back(library_table::cell(dateText(report), this));
        break;
      case ReportFilterFieldsEnum::actions: {
        const auto& texts = t().components.customReportTile;
        cells.push_back(library_table::actionCell(
            {{.icon = "menuMoreView",
              .hoverIcon = "menuMoreViewHover",
              .tooltip = texts.viewOrEdit,
              .onTap =
                  [onView, report] {
                    if (onView) onView(report);
                  }},
             {.icon = "delete",
              .hoverIcon = "menuMoreDeleteHover",
              .tooltip = texts.delete_,
              .onTap =
                  [onDelete, report] {
                    // The handlers hold copies of the report and the callback, so a confirmation
                    // given after this tile was scrolled away or rebuilt still concerns the report
                    // that was tapped.
                    library_table::confirmDelete(t().components.customReportTile.report, [onDelete, report] {
                      if (onDelete) onDelete(report);
                    });
                  }}},
            this, buttons_));
        break;
      }
    }
  }
  // The column count includes the name, as cellShares() expects: five columns go with four cells.
  auto* row = new library_table::TableRow(nullptr, library_table::cell(report.name, this), cells,
                                          static_cast<int>(columns.size()), this);
  row->setFixedHeight(library_table::kRowHeight);
  column->addWidget(row);
}

// The base is constructed before the members, so it gets a copy of cubit; moving it there would
// leave cubit_ null. The date drop-down has no option list, which makes the base open the date
// modal for it.
ReportsView::ReportsView(std::shared_ptr<ReportCubit> cubit, std::vector<ReportFilterFieldsEnum> columns,
                         QWidget* parent)
    : LibraryListView(
          cubit,
          {.objectName = QStringLiteral("reportsView"),
           .panelName = QStringLiteral("reportsFilterPanel"),
           .searchName = QStringLiteral("reportsSearch"),
           .searchHint = [] { return t().views.reports.search; },
           .clearTooltip = [] { return t().views.reports.clearFilters; },
           .emptyText = [] { return t().views.reports.emptyData; },
           .dropdowns =
               {{.title =
                     [] {
                       return ReportSelectFilterDropdownEnum(ReportSelectFilterDropdownEnum::company).title();
                     },
                 .objectName = QStringLiteral("companyDropdown"),
                 .optionList = ReportListTraits::kCompanies},
                {.title =
                     [] {
                       return ReportSelectFilterDropdownEnum(ReportSelectFilterDropdownEnum::deviceType)
                           .title();
                     },
                 .objectName = QStringLiteral("devicesDropdown"),
                 .optionList = ReportListTraits::kDeviceTypes},
                {.title =
                     [] {
                       return ReportSelectFilterDropdownEnum(ReportSelectFilterDropdownEnum::date).title();
                     },
                 .objectName = QStringLiteral("dateDropdown"),
                 .optionList = std::nullopt}},
           .dateKind = DateWindowModalModel::Kind::reports},
          parent),
      cubit_(std::move(cubit)),
      columns_(std::move(columns)) {
  // Comes last because start() may build the header and rows at once, and those overrides read
  // cubit_ and columns_.
  start();
}

CustomTileTitles::Options ReportsView::headerOptions() const {
  using Sort = library_table::SortColumn<ReportFilterFieldsEnum::Value, ReportCubit, ReportOrderModel>;
  // Actions has no entry, so it gets a title but no sort action. The sort lists are filled without
  // gaps, so their indices match the titles' only while actions comes after the sortable columns.
  static constexpr std::array<Sort, 4> kSorts{{
      {ReportFilterFieldsEnum::name, &ReportOrderModel::orderByName, &ReportCubit::handleOrderByName},
      {ReportFilterFieldsEnum::company, &ReportOrderModel::orderByCompany,
       &ReportCubit::handleOrderByCompany},
      {ReportFilterFieldsEnum::deviceType, &ReportOrderModel::orderByDevice,
       &ReportCubit::handleOrderByDeviceType},
      {ReportFilterFieldsEnum::date, &ReportOrderModel::orderByDate, &ReportCubit::handleOrderByDate},
  }};
  return library_table::headerOptions(columns_, cubit_.get(), cubit_->state().filterSettings->order, kSorts);
}

void ReportsView::setRows(RowsInSight* rows) {
  ReportCubit* holder = cubit_.get();
  // The rows are made later, from the list of this state.
  const auto reports = std::make_shared<const std::vector<ReportModel>>(cubit_->state().reports);
  // The maker indexes the snapshot, not the cubit: if the cubit's list shrinks from 10 reports to
  // 9 before the section is rebuilt, making row 9 still finds its report.
  rows->setRows(
      reports->size(), [](std::size_t) { return library_table::kRowHeight; },
      [this, holder, reports](std::size_t i, QWidget* parent) -> QWidget* {
        return new CustomReportTile(
            (*reports)[i], columns_, [holder](const ReportModel& r) { (void)holder->deleteReport(r); },
            [holder](const ReportModel& r) { holder->selectDeviceReport(r); }, parent);
      });
}
