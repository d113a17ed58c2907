/*
 * Builds the table of tests: a tile for a test, with an expandable list of its versions, and the
 * view that supplies such tiles to the scrolled list. The view takes a snapshot of the cubit's
 * tests and hands RowsInSight two functions over it, one giving a row's height and one making its
 * tile. Button presses travel from a tile through its callbacks to the cubit. Which tests are open
 * is remembered in the view by path, because tiles come and go with scrolling. A toggle therefore
 * runs from the pressed row to the tile's signal, then into that set, and last to the list, which
 * measures its rows again.
 */
#include "library_screens/widgets/tests_view.h"

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/widgets/library_table_parts.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/helpers/icon_helper.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The accent bar on the right of a child version's leading slot.
class VersionMarker : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The bar hugs the right edge and leaves 8 pixels free above and below: in a slot 48 high it is
  // 3 wide and runs from 8 to 40.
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
  // Acts on release, so a press can still be called off by dragging out of the row before letting
  // go. onPress_ is called unchecked and must not be empty.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onPress_();
  }

 private:
  std::function<void()> onPress_;
};

}  // namespace

QString CustomExpandedTestTile::dateText(const TestModel& test) {
  return DateTimeHelper::getDateAndTimeStringFromTimestamp(test.createdAt, DateTimeHelper::_dateTimeFormat,
                                                           true);
}

QString CustomExpandedTestTile::durationText(const TestModel& test) {
  return DateTimeHelper::getStringHourFromDuration(test.duration.count());
}

// The arguments are moved into the members, so the body must read test_ and columns_, never the
// emptied parameters.
CustomExpandedTestTile::CustomExpandedTestTile(TestModel test, std::vector<TestFilterFieldsEnum> columns,
                                               Action onDelete, Action onView, Action onDownload,
                                               QWidget* parent)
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
  // Counts the name column too, although the name gets no entry in cells: for name, duration and
  // actions, count is 3 and cells holds 2.
  const int count = static_cast<int>(columns_.size());

  std::vector<QWidget*> cells;
  for (const auto c : columns_) {
    switch (c) {
      // The name is passed to TableRow as its own argument; adding it here would show it twice and
      // shift the other cells.
      case TestFilterFieldsEnum::name:
        break;
      case TestFilterFieldsEnum::deviceType:
        cells.push_back(library_table::cell(test_.deviceType.title(), this));
        break;
      case TestFilterFieldsEnum::date:
        cells.push_back(library_table::cell(dateText(test_), this));
        break;
      case TestFilterFieldsEnum::duration:
        cells.push_back(library_table::cell(durationText(test_), this));
        break;
      case TestFilterFieldsEnum::actions:
        cells.push_back(actionCell(test_, 0));
        break;
    }
  }
  const bool hasChildren = !test_.children.empty();
  QWidget* leading = nullptr;
  if (hasChildren) {
    arrow_ = new QLabel;
    arrow_->setAlignment(Qt::AlignCenter);
    leading = arrow_;
  }
  auto* row = new library_table::TableRow(leading, library_table::cell(test_.name, this), cells, count);
  row->setFixedHeight(library_table::kRowHeight);
  if (hasChildren) {
    // Only the test's own row is wrapped, so a click on a version below it does not collapse the
    // tile.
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
    // Slot 0 of buttons_ belongs to the test itself, so versions are numbered from 1.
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
          case TestFilterFieldsEnum::name:
            break;
          // Empty cells hold the place of these columns, keeping a version's duration and buttons
          // under the right headings.
          case TestFilterFieldsEnum::deviceType:
          case TestFilterFieldsEnum::date:
            childCells.push_back(library_table::cell({}, children_));
            break;
          case TestFilterFieldsEnum::duration:
            childCells.push_back(library_table::cell(durationText(child), children_));
            break;
          case TestFilterFieldsEnum::actions:
            childCells.push_back(actionCell(child, index));
            break;
        }
      }
      auto* childRow = new library_table::TableRow(new VersionMarker, name, childCells, count, children_);
      // TestsView::setRows computes an open tile's height from this same constant, so the two must
      // change together.
      childRow->setFixedHeight(library_table::kRowHeight);
      cl->addWidget(childRow);
      ++index;
    }
    column->addWidget(children_);
    // Draws the first arrow and hides the versions. isEnable_ is already false, so no signal is
    // emitted.
    setExpanded(false);
  }
}

QString CustomExpandedTestTile::arrowIcon() const {
  return isEnable_ ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown");
}

// Arrow and version list are updated before the signal, so listeners find the tile in its new
// state. Setting the state it already has emits nothing, and a tile without versions has no arrow
// or list to update.
void CustomExpandedTestTile::setExpanded(bool expanded) {
  const bool changed = isEnable_ != expanded;
  isEnable_ = expanded;
  if (arrow_) {
    arrow_->setObjectName(arrowIcon());
    arrow_->setPixmap(IconHelper::build(arrowIcon(), 64, 20));
  }
  if (children_) children_->setVisible(expanded);
  if (changed) Q_EMIT expandedChanged(expanded);
}

// The first button is view or download. With four columns or fewer, a test not saved locally gets
// download; a fifth column, or a local copy, gives view. The callbacks capture the test by value,
// so they don't depend on the reference passed in.
QWidget* CustomExpandedTestTile::actionCell(const TestModel& test, int row) {
  const auto& texts = t().components.customExpandedTestTile;
  std::vector<library_table::RowAction> actions;
  if (columns_.size() > 4 || test.isSavedLocal) {
    actions.push_back({.icon = "menuMoreView",
                       .hoverIcon = "menuMoreViewHover",
                       .tooltip = texts.viewOrEdit,
                       .onTap = [this, test] {
                         if (onView_) onView_(test);
                       }});
  } else {
    actions.push_back(
        {.icon = "save", .hoverIcon = "saveHover", .tooltip = texts.download, .onTap = [this, test] {
           if (onDownload_) onDownload_(test);
         }});
  }
  actions.push_back(
      {.icon = "delete", .hoverIcon = "menuMoreDeleteHover", .tooltip = texts.delete_, .onTap = [this, test] {
         // The confirmation gets its own copy of the callback and does not capture this, since the
         // tile may be dropped before the user answers.
         const Action onDelete = onDelete_;
         library_table::confirmDelete(t().components.customExpandedTestTile.test, [onDelete, test] {
           if (onDelete) onDelete(test);
         });
       }});
  std::vector<CustomHoverIconButton*> buttons;
  QWidget* cellWidget = library_table::actionCell(actions, this, buttons);
  // Grows the list only when needed: storing row 2 in a list of one makes it three long, and a
  // slot not yet filled is empty.
  if (static_cast<int>(buttons_.size()) <= row) buttons_.resize(static_cast<std::size_t>(row) + 1);
  buttons_[static_cast<std::size_t>(row)] = buttons;
  return cellWidget;
}

// A row past the end, or a tile without an actions column, gives an empty list. The row must not
// be negative.
std::vector<CustomHoverIconButton*> CustomExpandedTestTile::actionButtons(int row) const {
  return row < static_cast<int>(buttons_.size()) ? buttons_[static_cast<std::size_t>(row)]
                                                 : std::vector<CustomHoverIconButton*>{};
}

// The base receives its copy of cubit before cubit_ takes the pointer over, since bases are
// initialized before members. Texts are passed as functions, so they are looked up when called and
// not fixed here.
TestsView::TestsView(std::shared_ptr<TestCubit> cubit, std::vector<TestFilterFieldsEnum> columns,
                     QWidget* parent)
    : LibraryListView(
          cubit,
          {.objectName = QStringLiteral("testsView"),
           .panelName = QStringLiteral("testsFilterPanel"),
           .searchName = QStringLiteral("testsSearch"),
           .searchHint = [] { return t().views.tests.search; },
           .clearTooltip = [] { return t().views.tests.clearFilters; },
           .emptyText = [] { return t().views.tests.emptyData; },
           .dropdowns =
               {{.title =
                     [] {
                       return TestSelectFilterDropdownEnum(TestSelectFilterDropdownEnum::deviceType).title();
                     },
                 .objectName = QStringLiteral("devicesDropdown"),
                 .optionList = TestListTraits::kDeviceTypes},
                {.title =
                     [] {
                       return TestSelectFilterDropdownEnum(TestSelectFilterDropdownEnum::createdAt).title();
                     },
                 .objectName = QStringLiteral("dateDropdown"),
                 .optionList = std::nullopt}},
           .dateKind = DateWindowModalModel::Kind::tests},
          parent),
      cubit_(std::move(cubit)),
      columns_(std::move(columns)) {
  // Called here and not from the base constructor: only now are cubit_ and columns_ set and do
  // virtual calls reach this class's overrides.
  start();
}

CustomTileTitles::Options TestsView::headerOptions() const {
  using Sort = library_table::SortColumn<TestFilterFieldsEnum::Value, TestCubit, TestOrderModel>;
  // Ties a column to its order field and the cubit method that sorts by it. The actions column has
  // no entry; a new sortable column also needs the array size raised.
  static constexpr std::array<Sort, 4> kSorts{{
      {TestFilterFieldsEnum::name, &TestOrderModel::orderByName, &TestCubit::handleOrderByTestName},
      {TestFilterFieldsEnum::deviceType, &TestOrderModel::orderByDevice, &TestCubit::handleOrderByDeviceType},
      {TestFilterFieldsEnum::date, &TestOrderModel::orderByDate, &TestCubit::handleOrderByDate},
      {TestFilterFieldsEnum::duration, &TestOrderModel::orderByDuration,
       &TestCubit::handleOrderByTestDuration},
  }};
  return library_table::headerOptions(columns_, cubit_.get(), cubit_->state().filterSettings->order, kSorts);
}

void TestsView::setRows(RowsInSight* rows) {
  TestCubit* holder = cubit_.get();
  // The rows are made later, from the list of this state.
  const auto tests = std::make_shared<const std::vector<TestModel>>(cubit_->state().tests);
  // An open test with three versions is four row heights tall, a closed one is one. A test without
  // versions counts as closed even if its path is still in expanded_, matching the childList()
  // check in make.
  const auto height = [this, tests](std::size_t i) {
    const TestModel& test = (*tests)[i];
    const bool open = !test.children.empty() && expanded_.count(test.path);
    return library_table::kRowHeight * (1 + (open ? static_cast<int>(test.children.size()) : 0));
  };
  const auto make = [this, holder, rows, tests](std::size_t i, QWidget* parent) -> QWidget* {
    const TestModel& test = (*tests)[i];
    auto* tile = new CustomExpandedTestTile(
        test, columns_, [holder](const TestModel& m) { (void)holder->handleDeleteTest(m); },
        [holder](const TestModel& m) { holder->handleTestViewRequest(m); },
        [holder](const TestModel& m) { (void)holder->handleDownloadTestFromDevice(m); }, parent);
    // Reopened before the signal is connected; otherwise restoring the state would call
    // heightsChanged while the row is still being made.
    if (tile->childList() && expanded_.count(test.path)) tile->setExpanded(true);
    // The path is copied because the handler runs long after make returns. expanded_ must be
    // updated before heightsChanged, as height reads it.
    connect(tile, &CustomExpandedTestTile::expandedChanged, rows, [this, rows, path = test.path](bool open) {
      if (open) {
        expanded_.insert(path);
      } else {
        expanded_.erase(path);
      }
      rows->heightsChanged();
    });
    return tile;
  };
  rows->setRows(tests->size(), height, make);
}
