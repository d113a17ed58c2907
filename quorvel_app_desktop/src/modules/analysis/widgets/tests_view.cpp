/*
 * Draws the list of tests held by a TestCubit, with a test's child versions in rows that fold out
 * below it. The view listens to the holder and on each state makes the section of header and tiles
 * anew, while the filter panel is built or removed only when its flag flips. Tiles know nothing of
 * the holder: they get view, delete and download as callbacks, which the view binds to it. Whether
 * a tile is open is kept in the tile, and the search text in the view.
 */
#include "modules/analysis/widgets/tests_view.h"

#include "shared/helpers/transparent_scroll_area.h"

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "modules/analysis/cubits/test_cubit.h"
#include "modules/analysis/widgets/custom_filter_date_modal.h"
#include "modules/analysis/widgets/library_table_parts.h"
#include "shared/components/buttons/custom_hover_icon_button.h"
#include "shared/components/display/custom_app_loading.h"
#include "shared/components/fields/custom_text_form_field.h"
#include "shared/components/overlays/custom_overlay_modal.h"
#include "shared/components/tiles/custom_tiles.h"
#include "shared/helpers/icon_helper.h"
#include "shared/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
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

// The accent bar on the right of a child version's leading slot.
class VersionMarker : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The bar is 3 pixels wide against the right edge and leaves 8 pixels free above and below: in a
  // slot 60 high it is 44 high.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRect(width() - 3, 8, 3, height() - 16), AppColors::accent);
  }
};

// A row that toggles its tile when pressed.
class PressRow : public QWidget {
 public:
  PressRow(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onPress_();
  }

 private:
  std::function<void()> onPress_;
};

}  // namespace

QString CustomExpandedTestTile::dateText(const TestModel& test) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(test.createdAt, DateTimeHelper::_dateTimeFormat, true);
}

// count() strips the unit, so the helper has to expect the unit in which TestModel stores its
// duration.
QString CustomExpandedTestTile::durationText(const TestModel& test) {
  return DateTimeHelper::getStringHourFromDuration(test.duration.count());
}

// Builds the test's own row and, when it has children, a hidden block with one row for each of
// them. The parameters are moved into the members first, so the body must read test_ and columns_;
// actionCell also needs the members to be filled by then.
CustomExpandedTestTile::CustomExpandedTestTile(TestModel test, std::vector<TestFilterFieldsEnum> columns, Action onDelete,
                                               Action onView, Action onDownload, QWidget* parent)
    : QWidget(parent),
      test_(std::move(test)),
      columns_(std::move(columns)),
      onDelete_(std::move(onDelete)),
      onView_(std::move(onView)),
      onDownload_(std::move(onDownload)) {
  setObjectName(QStringLiteral("customExpandedTestTile"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const int count = static_cast<int>(columns_.size());

  std::vector<QWidget*> cells;
  for (const auto c : columns_) {
    switch (c) {
      case TestFilterFieldsEnum::name: break;
      case TestFilterFieldsEnum::deviceType: cells.push_back(library_table::cell(test_.deviceType.title(), this)); break;
      case TestFilterFieldsEnum::date: cells.push_back(library_table::cell(dateText(test_), this)); break;
      case TestFilterFieldsEnum::duration: cells.push_back(library_table::cell(durationText(test_), this)); break;
      case TestFilterFieldsEnum::actions: cells.push_back(actionCell(test_, 0)); break;
    }
  }
  const bool hasChildren = !test_.children.empty();
  QWidget* leading = nullptr;
  if (hasChildren) {
    arrow_ = new QLabel;
    arrow_->setAlignment(Qt::AlignCenter);
    leading = arrow_;
  }
  // Left without a parent here because its place differs: inside a PressRow if there are children
  // to show, straight in the tile if not.
  auto* row = new library_table::TableRow(leading, library_table::cell(test_.name, this), cells, count);
  row->setFixedHeight(library_table::kRowHeight);
  if (hasChildren) {
    auto* press = new PressRow([this] { setExpanded(!isEnable_); }, this);
    auto* pl = new QVBoxLayout(press);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(row);
    column->addWidget(press);
  } else {
    row->setParent(this);
    column->addWidget(row);
  }

  if (hasChildren) {
    children_ = new QWidget(this);
    auto* cl = new QVBoxLayout(children_);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    // Number 0 is the test itself, so children count from 1: the buttons of the third child are
    // found with actionButtons(3).
    int index = 1;
    for (const auto& child : test_.children) {
      auto* name = new QWidget;
      auto* nl = new QVBoxLayout(name);
      nl->setContentsMargins(8, 6, 0, 6);
      nl->setSpacing(2);
      nl->addWidget(library_table::cell(child.name, name));
      const QString updated = DateTimeHelper::getDateAndTimeStringFromTimestamp(child.updatedAt);
      nl->addWidget(library_table::text(t().components.customExpandedTestTile.updated({.time = updated}), 11,
                                        AppColors::textGrey, name));
      std::vector<QWidget*> childCells;
      for (const auto c : columns_) {
        switch (c) {
          case TestFilterFieldsEnum::name: break;
          // Blank cells hold the place of columns that a child does not fill; without them its
          // duration and buttons would move left, out of line with the test's own row.
          case TestFilterFieldsEnum::deviceType:
          case TestFilterFieldsEnum::date: childCells.push_back(library_table::cell({}, children_)); break;
          case TestFilterFieldsEnum::duration: childCells.push_back(library_table::cell(durationText(child), children_)); break;
          case TestFilterFieldsEnum::actions: childCells.push_back(actionCell(child, index)); break;
        }
      }
      auto* childRow = new library_table::TableRow(new VersionMarker, name, childCells, count, children_);
      childRow->setFixedHeight(library_table::kRowHeight);
      cl->addWidget(childRow);
      ++index;
    }
    column->addWidget(children_);
    // Comes last because it needs arrow_ and children_; it also gives the arrow its first picture.
    setExpanded(false);
  }
}

QString CustomExpandedTestTile::arrowIcon() const {
  return isEnable_ ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown");
}

// Works for a tile without children too, where only the flag changes. As the flag lives in the
// tile, rows opened by the user are closed again once the list is rebuilt.
void CustomExpandedTestTile::setExpanded(bool expanded) {
  isEnable_ = expanded;
  if (arrow_) {
    arrow_->setObjectName(arrowIcon());
    arrow_->setPixmap(IconHelper::build(arrowIcon(), 64, 20));
  }
  if (children_) children_->setVisible(expanded);
}

QWidget* CustomExpandedTestTile::actionCell(const TestModel& test, int row) {
  auto* cellWidget = new QWidget(this);
  auto* l = new QHBoxLayout(cellWidget);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  const auto& texts = t().components.customExpandedTestTile;
  std::vector<CustomHoverIconButton*> buttons;
  // With more than four columns every row gets the view button; with four or fewer, only a test
  // saved locally does and the others get download. So a list with name, deviceType, date,
  // duration and actions (5 > 4) never offers download.
  if (columns_.size() > 4 || test.isSavedLocal) {
    buttons.push_back(iconButton("menuMoreView", "menuMoreViewHover", texts.viewOrEdit,
                                 [this, test] { if (onView_) onView_(test); }, cellWidget));
  } else {
    buttons.push_back(iconButton("save", "saveHover", texts.download,
                                 [this, test] { if (onDownload_) onDownload_(test); }, cellWidget));
  }
  buttons.push_back(iconButton("delete", "menuMoreDeleteHover", texts.delete_, [this, test] {
    // Copied out of the tile now, since the confirmed step may run after a rebuild has deleted
    // this tile and so must not use this.
    const Action onDelete = onDelete_;
    library_table::confirmDelete(t().components.customExpandedTestTile.test, [onDelete, test] {
      if (onDelete) onDelete(test);
    });
  }, cellWidget));
  for (auto* b : buttons) l->addWidget(b);
  l->addStretch(1);
  // Grows the table to fit the row number: row 0 makes it 1 long, row 3 makes it 4 long. Without
  // an actions column nothing is filed, and actionButtons returns an empty list.
  if (static_cast<int>(buttons_.size()) <= row) buttons_.resize(static_cast<std::size_t>(row) + 1);
  buttons_[static_cast<std::size_t>(row)] = buttons;
  return cellWidget;
}

// A row past the last filed one gives an empty list; row must be 0 or more, as only the upper end
// is tested.
std::vector<CustomHoverIconButton*> CustomExpandedTestTile::actionButtons(int row) const {
  return row < static_cast<int>(buttons_.size()) ? buttons_[static_cast<std::size_t>(row)]
                                                 : std::vector<CustomHoverIconButton*>{};
}

TestsView::TestsView(std::shared_ptr<TestCubit> cubit, std::vector<TestFilterFieldsEnum> columns, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)), columns_(std::move(columns)) {
  setObjectName(QStringLiteral("testsView"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  cubit_->listen(this, [this](const TestState&) { onState(); });
  onState();
}

// The panel is touched only when the flag differs from panelShown_, so typing in the search field,
// which can bring a new state with each letter, does not destroy the field.
void TestsView::onState() {
  const TestState& s = cubit_->state();
  if (s.isFilterEnabled != panelShown_) {
    panelShown_ = s.isFilterEnabled;
    // deleteLater leaves the panel alive until control is back in the event loop, so a callback of
    // one of its widgets that led here can still finish.
    if (panel_) panel_->deleteLater();
    if (panel_) panel_->hide();
    panel_ = nullptr;
    if (panelShown_) buildPanel();
  }
  buildSection();
}

void TestsView::clearFilters() {
  searchText_.clear();
  cubit_->clearFilterSettings();
}

// The dropdown callbacks hold a plain pointer to the holder and rely on cubit_ for its life;
// search and clear go through this view because they also change searchText_.
void TestsView::buildPanel() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("testsFilterPanel"));
  panel->setFixedHeight(55 + 20);
  auto* l = new QHBoxLayout(panel);
  l->setContentsMargins(0, 20, 0, 0);
  l->setSpacing(0);
  TestCubit* holder = cubit_.get();

  auto* devices = new CustomOverlayModal(TestSelectFilterDropdownEnum(TestSelectFilterDropdownEnum::deviceType).title(),
                                         [holder]() -> QWidget* {
    // The clear callback needs the overlay, and the overlay's constructor needs the callback. The
    // shared slot breaks the circle: it starts null, is filled after construction and, being a
    // QPointer, turns null again if the overlay is destroyed.
    auto self = std::make_shared<QPointer<CustomFilterOverlayModal>>();
    auto* content = new CustomFilterOverlayModal(
        holder->filterSettings()->deviceTypes, [holder](const CheckBoxModel& o) { holder->handleDeviceSelection(o); },
        [holder](const QString& text) { holder->searchDeviceTypeString(text); },
        [holder, self] {
          holder->clearDeviceTypeFilter();
          if (*self) (*self)->redraw();
        });
    *self = content;
    return content;
  }, panel);
  devices->setObjectName(QStringLiteral("devicesDropdown"));
  l->addWidget(devices);
  l->addSpacing(20);
  auto* dates = new CustomOverlayModal(TestSelectFilterDropdownEnum(TestSelectFilterDropdownEnum::createdAt).title(),
                                       [holder]() -> QWidget* { return buildTestFilterDateModal(*holder); }, panel);
  dates->setObjectName(QStringLiteral("dateDropdown"));
  l->addWidget(dates);
  l->addSpacing(20);
  auto* search = new CustomSearchFormField({.hint = t().views.tests.search,
                                            .onChanged =
                                                [this](const QString& text) {
                                                  searchText_ = text;
                                                  cubit_->handleSearchString(text);
                                                },
                                            .initialText = searchText_},
                                           panel);
  search->setObjectName(QStringLiteral("testsSearch"));
  l->addWidget(search, 1);
  l->addStretch(0);
  auto* clear = new CustomHoverIconButton({.icon = QStringLiteral("clear"),
                                           .tooltip = t().views.tests.clearFilters,
                                           .onTap = [this] { clearFilters(); },
                                           .forceSize = 24,
                                           .padding = QMargins(6, 6, 6, 6)},
                                          panel);
  clear->setObjectName(QStringLiteral("clearFilters"));
  l->addWidget(clear);
  column_->insertWidget(0, panel);
  panel_ = panel;
}

void TestsView::buildSection() {
  if (section_) {
    // The old section leaves the layout at once so that it takes no space beside the new one, but
    // is deleted later, because a tap on its own header or tiles may have caused this call.
    column_->removeWidget(section_);
    section_->hide();
    section_->deleteLater();
  }
  // These point into the old section, which is about to go; tiles() tests list_ and must not
  // return its rows.
  header_ = nullptr;
  empty_ = nullptr;
  list_ = nullptr;
  auto* section = new QWidget(this);
  auto* l = new QVBoxLayout(section);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  const TestState& s = cubit_->state();
  // A default TestState is loading and has no filterSettings, so this branch must come before the
  // one that reads the filter record.
  if (s.status == TestCubitStatus::loading) {
    l->addWidget(new CustomAppLoading({}, section), 1);
  } else if (s.tests.empty()) {
    empty_ = library_table::text(t().views.tests.emptyData, 16, AppColors::textGrey, section);
    empty_->setAlignment(Qt::AlignCenter);
    l->addWidget(empty_, 1);
  } else {
    const auto& order = s.filterSettings->order;
    TestCubit* holder = cubit_.get();
    CustomTileTitles::Options titles;
    const auto qt = [](OrderByEnum o) { return o == OrderByEnum::asc ? Qt::AscendingOrder : Qt::DescendingOrder; };
    // Only sortable columns add a tap and an order, so the three lists line up by index as long as
    // actions stands last; moved to second place it would shift every later tap against its title
    // by one.
    for (const auto c : columns_) {
      titles.columns << c.title();
      switch (c) {
        case TestFilterFieldsEnum::name:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByTestName(); });
          titles.orders.push_back(qt(order.orderByName));
          break;
        case TestFilterFieldsEnum::deviceType:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByDeviceType(); });
          titles.orders.push_back(qt(order.orderByDevice));
          break;
        case TestFilterFieldsEnum::date:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByDate(); });
          titles.orders.push_back(qt(order.orderByDate));
          break;
        case TestFilterFieldsEnum::duration:
          titles.onSortTaps.push_back([holder] { holder->handleOrderByTestDuration(); });
          titles.orders.push_back(qt(order.orderByDuration));
          break;
        case TestFilterFieldsEnum::actions: break;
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
    for (const auto& test : s.tests) {
      // The delete and download tasks are not awaited; this view learns of their outcome only
      // through a later state.
      ll->addWidget(new CustomExpandedTestTile(
          test, columns_, [holder](const TestModel& m) { (void)holder->handleDeleteTest(m); },
          [holder](const TestModel& m) { holder->handleTestViewRequest(m); },
          [holder](const TestModel& m) { (void)holder->handleDownloadTestFromDevice(m); }, list));
    }
    ll->addStretch(1);
    scroll->setWidget(list);
    list_ = list;
    l->addWidget(scroll, 1);
  }
  column_->addWidget(section, 1);
  section_ = section;
}

// Looks at direct children only, as buildSection places the tiles straight in list_; while loading
// or with no tests there is no list and the result is empty.
std::vector<CustomExpandedTestTile*> TestsView::tiles() const {
  std::vector<CustomExpandedTestTile*> out;
  if (!list_) return out;
  for (auto* tile : list_->findChildren<CustomExpandedTestTile*>(Qt::FindDirectChildrenOnly)) out.push_back(tile);
  return out;
}
