/*
 * Draws the table of reports held by a ReportCubit and turns presses in it into calls on that
 * holder. Each state change runs onState, which rebuilds the filter panel only when its flag
 * flips, but makes the section below it anew every time. Sort, filter, view and delete callbacks
 * go to the holder, and the table changes when the next state arrives. The search text is kept in
 * the view itself, so it outlives the panel that shows it.
 */
#include "modules/analysis/widgets/reports_view.h"

#include "shared/helpers/transparent_scroll_area.h"

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "modules/analysis/cubits/report_cubit.h"
#include "modules/analysis/widgets/custom_filter_date_modal.h"
#include "modules/analysis/widgets/library_table_parts.h"
#include "shared/components/buttons/custom_hover_icon_button.h"
#include "shared/components/display/custom_app_loading.h"
#include "shared/components/fields/custom_text_form_field.h"
#include "shared/components/overlays/custom_overlay_modal.h"
#include "shared/components/tiles/custom_tiles.h"
#include "shared/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

CustomHoverIconButton* iconButton(const QString& icon, const QString& hover, const QString& tooltip,
                                  std::function<void()> onTap, QWidget* parent) {
  return new CustomHoverIconButton({.icon = icon,
                                    .hoverIcon = hover,
                                    .tooltip = tooltip,
                                    .onTap = std::move(onTap),
                                    .size = 64,
                                    .forceSize = 24,
                                    .padding = QMargins(4, 4, 4, 4)},
                                   parent);
}

// A check-box overlay over one of the holder's option lists; its clear button also redraws it.
QWidget* optionsOverlay(std::vector<CheckBoxModel>& options, std::function<void(const CheckBoxModel&)> onSelect,
                        std::function<void(const QString&)> onSearch, std::function<void()> onClear) {
  // The clear callback has to be built before the overlay it redraws exists, so it gets a shared
  // slot that is filled once the overlay is made. The slot is a QPointer, which turns null if the
  // overlay is destroyed.
  auto self = std::make_shared<QPointer<CustomFilterOverlayModal>>();
  auto* content = new CustomFilterOverlayModal(options, std::move(onSelect), std::move(onSearch),
                                               [onClear = std::move(onClear), self] {
                                                 onClear();
                                                 if (*self) (*self)->redraw();
                                               });
  *self = content;
  return content;
}

}  // namespace

QString CustomReportTile::dateText(const ReportModel& report) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(report.createdAt);
}

// The name is not put among the cells but handed to the row as its own part, while the count
// passed on includes it: with the columns name, company, deviceType, date and actions the row gets
// four cells and the count 5.
CustomReportTile::CustomReportTile(ReportModel report, std::vector<ReportFilterFieldsEnum> columns, Action onDelete,
                                   Action onView, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("customReportTile"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  std::vector<QWidget*> cells;
  for (const auto c : columns) {
    switch (c) {
      case ReportFilterFieldsEnum::name: break;
      case ReportFilterFieldsEnum::company: cells.push_back(library_table::cell(report.evaluatedCompany, this)); break;
      case ReportFilterFieldsEnum::deviceType: cells.push_back(library_table::cell(ReportCubit::deviceTitle(report), this)); break;
      case ReportFilterFieldsEnum::date: cells.push_back(library_table::cell(dateText(report), this)); break;
      case ReportFilterFieldsEnum::actions: {
        auto* actions = new QWidget(this);
        auto* l = new QHBoxLayout(actions);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        const auto& texts = t().components.customReportTile;
        // The lambdas copy the report and the actions, since the constructor's parameters are gone
        // when a button is pressed. View is pushed before delete, and actionButtons() returns them
        // in that order.
        buttons_.push_back(iconButton("menuMoreView", "menuMoreViewHover", texts.viewOrEdit,
                                      [onView, report] { if (onView) onView(report); }, actions));
        buttons_.push_back(iconButton("delete", "menuMoreDeleteHover", texts.delete_, [onDelete, report] {
          // The confirmed step holds its own copies and does not use this, because the table can
          // be rebuilt and the tile deleted before the answer comes.
          library_table::confirmDelete(t().components.customReportTile.report, [onDelete, report] {
            if (onDelete) onDelete(report);
          });
        }, actions));
        for (auto* b : buttons_) l->addWidget(b);
        l->addStretch(1);
        cells.push_back(actions);
        break;
      }
    }
  }
  auto* row = new library_table::TableRow(nullptr, library_table::cell(report.name, this), cells,
                                          static_cast<int>(columns.size()), this);
  row->setFixedHeight(library_table::kRowHeight);
  column->addWidget(row);
}

ReportsView::ReportsView(std::shared_ptr<ReportCubit> cubit, std::vector<ReportFilterFieldsEnum> columns, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)), columns_(std::move(columns)) {
  setObjectName(QStringLiteral("reportsView"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  cubit_->listen(this, [this](const ReportState&) { onState(); });
  onState();
}

// Compares the flag with panelShown_ so that an unrelated change, such as a new order or search
// result, leaves the panel and its search field in place. Rebuilding it each time would take the
// cursor out of the field while the user types.
void ReportsView::onState() {
  const ReportState& s = cubit_->state();
  if (s.isFilterEnabled != panelShown_) {
    panelShown_ = s.isFilterEnabled;
    if (panel_) {
      // Deletion waits for the event loop, as the state may have changed from inside a callback of
      // a widget in this panel; hiding takes it off the screen at once.
      panel_->hide();
      panel_->deleteLater();
    }
    panel_ = nullptr;
    if (panelShown_) buildPanel();
  }
  buildSection();
}

// Empties the kept text before calling the holder, because a panel built in answer to that call
// takes searchText_ as its initial text.
void ReportsView::clearFilters() {
  searchText_.clear();
  cubit_->clearFilterSettings();
}

// The dropdown callbacks keep a plain pointer to the holder and so rely on the share this view has
// in cubit_.
void ReportsView::buildPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("reportsFilterPanel"));
  panel->setFixedHeight(55 + 20);
  auto* l = new QHBoxLayout(panel);
  l->setContentsMargins(0, 20, 0, 0);
  l->setSpacing(0);
  ReportCubit* holder = cubit_.get();

  auto* companies = new CustomOverlayModal(ReportSelectFilterDropdownEnum(ReportSelectFilterDropdownEnum::company).title(),
                                           [holder]() -> QWidget* {
    return optionsOverlay(holder->filterSettings()->companies,
                          [holder](const CheckBoxModel& o) { holder->handleCompanySelection(o); },
                          [holder](const QString& text) { holder->searchCompanyString(text); },
                          [holder] { holder->clearCompanyFilter(); });
  }, panel);
  companies->setObjectName(QStringLiteral("companyDropdown"));
  l->addWidget(companies);
  l->addSpacing(20);
  auto* devices = new CustomOverlayModal(ReportSelectFilterDropdownEnum(ReportSelectFilterDropdownEnum::deviceType).title(),
                                         [holder]() -> QWidget* {
    return optionsOverlay(holder->filterSettings()->deviceTypes,
                          [holder](const CheckBoxModel& o) { holder->handleDeviceSelection(o); },
                          [holder](const QString& text) { holder->searchDeviceTypeString(text); },
                          [holder] { holder->clearDeviceTypeFilter(); });
  }, panel);
  devices->setObjectName(QStringLiteral("devicesDropdown"));
  l->addWidget(devices);
  l->addSpacing(20);
  auto* dates = new CustomOverlayModal(ReportSelectFilterDropdownEnum(ReportSelectFilterDropdownEnum::date).title(),
                                       [holder]() -> QWidget* { return buildReportFilterDateModal(*holder); }, panel);
  dates->setObjectName(QStringLiteral("dateDropdown"));
  l->addWidget(dates);
  l->addSpacing(20);
  // Each edit is stored here as well as sent to the holder, so a panel that is closed and opened
  // again starts with the last text.
  auto* search = new CustomSearchFormField({.hint = t().views.reports.search,
                                            .onChanged =
                                                [this](const QString& text) {
                                                  searchText_ = text;
                                                  cubit_->handleSearchString(text);
                                                },
                                            .initialText = searchText_},
                                           panel);
  search->setObjectName(QStringLiteral("reportsSearch"));
  l->addWidget(search, 1);
  auto* clear = new CustomHoverIconButton({.icon = QStringLiteral("clear"),
                                           .tooltip = t().views.reports.clearFilters,
                                           .onTap = [this] { clearFilters(); },
                                           .forceSize = 24,
                                           .padding = QMargins(6, 6, 6, 6)},
                                          panel);
  clear->setObjectName(QStringLiteral("clearFilters"));
  l->addWidget(clear);
  column_->insertWidget(0, panel);
  panel_ = panel;
}

// Replaces everything below the panel with one of three contents: a loading sign, the empty text,
// or the header with its rows. header_, empty_ and list_ are set only for the content that has
// them, so the accessors give null or an empty result otherwise.
void ReportsView::buildSection() {
  if (section_) {
    // The section may be replaced from a tap on its own header, so it is only hidden and taken out
    // of the layout here, and deleted after that handler has returned.
    column_->removeWidget(section_);
    section_->hide();
    section_->deleteLater();
  }
  // The old widgets exist until the event loop deletes them, so the QPointers would not be null
  // yet; without this reset tiles() could return rows of the old list.
  header_ = nullptr;
  empty_ = nullptr;
  list_ = nullptr;
  auto* section = new QWidget(this);
  auto* l = new QVBoxLayout(section);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  const ReportState& s = cubit_->state();
  // Loading is tested before emptiness, so a list that has not arrived yet is not reported as
  // empty.
  if (s.status == ReportCubitStatus::loading) {
    l->addWidget(new CustomAppLoading({}, section), 1);
  } else if (s.reports.empty()) {
    empty_ = library_table::text(t().views.reports.emptyData, 16, AppColors::textGrey, section);
    empty_->setAlignment(Qt::AlignCenter);
    l->addWidget(empty_, 1);
  } else {
    const auto& order = s.filterSettings->order;
    ReportCubit* holder = cubit_.get();
    const auto qt = [](OrderByEnum o) { return o == OrderByEnum::asc ? Qt::AscendingOrder : Qt::DescendingOrder; };
    CustomTileTitles::Options titles;
    // Every column gets a title, but actions gets no tap and no order. Index i means the same
    // column in all three lists only while actions comes last: five columns ending in actions give
    // five titles, four taps and four orders.
    for (const auto c : columns_) {
      titles.columns << c.title();
      switch (c) {
        case ReportFilterFieldsEnum::name:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByName(); });
          titles.orders.push_back(qt(order.orderByName));
          break;
        case ReportFilterFieldsEnum::company:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByCompany(); });
          titles.orders.push_back(qt(order.orderByCompany));
          break;
        case ReportFilterFieldsEnum::deviceType:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByDeviceType(); });
          titles.orders.push_back(qt(order.orderByDevice));
          break;
        case ReportFilterFieldsEnum::date:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByDate(); });
          titles.orders.push_back(qt(order.orderByDate));
          break;
        case ReportFilterFieldsEnum::actions: break;
      }
    }
    l->addSpacing(36);
    header_ = new CustomTileTitles(titles, section);
    header_->setFixedHeight(36);
    l->addWidget(header_);
    auto* scroll = transparentScrollArea(section);
    auto* list = new QWidget;
    auto* ll = new QVBoxLayout(list);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->setSpacing(0);
    for (const auto& report : s.reports) {
      ll->addWidget(new CustomReportTile(
          report, columns_, [holder](const ReportModel& r) { (void)holder->deleteReport(r); },
          [holder](const ReportModel& r) { holder->selectDeviceReport(r); }, list));
    }
    ll->addStretch(1);
    scroll->setWidget(list);
    list_ = list;
    l->addWidget(scroll, 1);
  }
  column_->addWidget(section, 1);
  section_ = section;
}

// Gives nothing while the list is loading or empty. Only direct children are searched, which is
// where buildSection puts the rows.
std::vector<CustomReportTile*> ReportsView::tiles() const {
  std::vector<CustomReportTile*> out;
  if (!list_) return out;
  for (auto* tile : list_->findChildren<CustomReportTile*>(Qt::FindDirectChildrenOnly)) out.push_back(tile);
  return out;
}
