/*
 * Checks the shared tiles and the vertical tabs through real Qt widgets, reading back both their
 * accessors and the child widgets they create. Children are looked up by object name, such as
 * "tileColumn:1" or "verticalTab:2", so those names are part of what the tests fix. The tile tests
 * build a widget, size and mostly show it, then compare text, geometry and callback counts. The
 * tab tests share a fixture that counts page builds and records selections, while indicator and
 * page movement is awaited on the running event loop.
 */
#include "domain/models/notification_model.h"
#include "shared_ui/components/tabs/custom_vertical_tabs.h"
#include "shared_ui/components/tiles/custom_tiles.h"

#include "quorvel_async/virtual_scheduler.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The point is in the widget's own coordinates, as mouseClick expects. The widget must exist,
// because its rect is read to find the centre.
void clickCentre(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

TEST(TileTitlesTest, LastColumnShareFollowsColumnCountAndWindowWidth) {
  struct Case {
    int columns;
    int windowWidth;
    int lastShare;
  };
  // Five columns at 1440 give shares 2, 5, 5, 5, 3, and at 1920 the last drops to 2. With four
  // columns the last share is 2 at both widths.
  for (const Case c : {Case{5, 1440, 3}, Case{5, 1920, 2}, Case{4, 1440, 2}, Case{4, 1920, 2}}) {
    QWidget window;
    window.resize(c.windowWidth, 200);
    QStringList titles;
    for (int i = 0; i < c.columns; ++i) titles << QStringLiteral("col%1").arg(i);
    auto* header = new CustomTileTitles({.columns = titles}, &window);
    const std::vector<int> shares = header->columnShares();
    ASSERT_EQ(static_cast<int>(shares.size()), c.columns);
    EXPECT_EQ(shares.front(), 2);
    EXPECT_EQ(shares.back(), c.lastShare) << c.columns << " columns at " << c.windowWidth;
    for (int i = 1; i < c.columns - 1; ++i) EXPECT_EQ(shares[static_cast<std::size_t>(i)], 5);
  }
}

TEST(TileTitlesTest, SortIconFollowsOrderAndHoverAndPressesCallOnlySortableColumns) {
  QWidget window;
  window.resize(1600, 100);
  std::vector<int> taps(3, 0);
  auto* header =
      new CustomTileTitles({.columns = {"name", "date", "actions"},
                            .onSortTaps = {[&] { ++taps[0]; }, [&] { ++taps[1]; }, [&] { ++taps[2]; }},
                            .orders = {Qt::AscendingOrder, Qt::DescendingOrder, Qt::AscendingOrder}},
                           &window);
  window.show();
  EXPECT_EQ(header->sortIcon(0), "sortAscending");
  EXPECT_EQ(header->sortIcon(1), "sortDescending");
  auto* date = header->findChild<QWidget*>("tileColumn:1");
  // The hover events are sent straight to the column, so the result does not depend on where the
  // real pointer is.
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(date, &enter);
  EXPECT_TRUE(header->isHovered(1));
  EXPECT_EQ(header->sortIcon(1), "sortDescendingHover");
  EXPECT_TRUE(date->findChild<QLabel*>("sortDescendingHover"));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(date, &leave);
  EXPECT_EQ(header->sortIcon(1), "sortDescending");

  clickCentre(header->findChild<QWidget*>("tileColumn:0"));
  clickCentre(date);
  clickCentre(header->findChild<QWidget*>("tileColumn:2"));
  // The third column has a callback and an order like the others, yet its count must stay 0, and
  // the enter event below must not mark it as hovered.
  EXPECT_EQ(taps, (std::vector<int>{1, 1, 0}));
  QApplication::sendEvent(header->findChild<QWidget*>("tileColumn:2"), &enter);
  EXPECT_FALSE(header->isHovered(2));
}

TEST(NotificationTileTest, MessageIsCutAfter50LinesAndCloseCallsBack) {
  NotificationModel n;
  n.title = "Calibration due";
  QStringList lines;
  for (int i = 1; i <= 60; ++i) lines << QStringLiteral("line %1").arg(i);
  n.message = lines.join('\n');
  int closed = 0;
  CustomNotificationTile tile(n, [&] { ++closed; });
  tile.resize(400, 80);
  tile.show();
  const QString shown = tile.findChild<QLabel*>("notificationMessage")->text();
  const QStringList shownLines = shown.split('\n');
  ASSERT_EQ(shownLines.size(), 50);
  EXPECT_EQ(shownLines.front(), "line 1");
  EXPECT_TRUE(shownLines.back().startsWith("line 50"));
  EXPECT_TRUE(shownLines.back().endsWith(QChar(0x2026)));
  // The tile keeps its 80 px height, so the fifty lines have to overflow into the scroll area
  // instead of stretching the tile.
  EXPECT_GT(tile.findChild<QScrollArea*>("notificationScroll")->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(tile.height(), 80);
  clickCentre(tile.findChild<QWidget*>("notificationClose"));
  EXPECT_EQ(closed, 1);
}

TEST(TileWithWidgetTest, TitleStartsAtTheLeftWithoutIconAndTrailingSitsRight) {
  auto* trailing = new QWidget;
  trailing->setFixedSize(60, 30);
  CustomTileWithWidget plain(
      {.title = "Language", .description = "one\ntwo\nthree\nfour", .trailing = trailing, .height = 100});
  plain.resize(600, 100);
  plain.show();
  EXPECT_EQ(plain.height(), 100);
  EXPECT_FALSE(plain.findChild<QLabel*>("tileIcon"));
  auto* title = plain.findChild<QLabel*>("tileTitle");
  EXPECT_EQ(title->mapTo(&plain, QPoint(0, 0)).x(), plain.layout()->contentsMargins().left());
  // The trailing widget is 60 wide in a 600 wide tile, so a left edge beyond 500 leaves less than
  // 40 px free at its right.
  EXPECT_GT(trailing->mapTo(&plain, QPoint(0, 0)).x(), 600 - 60 - 40);
  EXPECT_EQ(plain.findChild<QLabel*>("tileDescription")->text().split('\n').size(), 3);

  CustomTileWithWidget withIcon({.title = "Up to date", .description = "", .icon = QStringLiteral("check")});
  withIcon.resize(600, 75);
  withIcon.show();
  ASSERT_TRUE(withIcon.findChild<QLabel*>("tileIcon"));
  EXPECT_GT(withIcon.findChild<QLabel*>("tileTitle")->mapTo(&withIcon, QPoint(0, 0)).x(),
            withIcon.layout()->contentsMargins().left());
}

class VerticalTabsTest : public ::testing::Test {
 protected:
  // Builds four tabs whose pages are made by callbacks, so the built counts show which pages were
  // really created. The selection signal is connected before the window is shown, so tests that
  // look only at later selections clear the list first.
  CustomVerticalTabs* make(int duration) {
    std::vector<QWidget*> tabs;
    std::vector<std::function<QWidget*()>> pages;
    for (int i = 0; i < 4; ++i) {
      tabs.push_back(new QLabel(QStringLiteral("tab %1").arg(i)));
      pages.push_back([this, i] {
        ++built[static_cast<std::size_t>(i)];
        return new QLabel(QStringLiteral("page %1").arg(i));
      });
    }
    auto* tabsWidget =
        new CustomVerticalTabs({.tabs = tabs, .pages = pages, .pageChangeDuration = duration}, &window);
    connect(tabsWidget);
    window.resize(900, 500);
    tabsWidget->resize(900, 500);
    window.show();
    scheduler.advanceBy(1);
    return tabsWidget;
  }
  void connect(CustomVerticalTabs* w) {
    QObject::connect(w, &CustomVerticalTabs::tabSelected, [this](int i) { selections.push_back(i); });
  }

  // Members are destroyed in reverse order, so the window and its tabs go before the scheduler
  // they may use, and the scoped instance goes before the scheduler it refers to.
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  QWidget window;
  std::vector<int> built = std::vector<int>(4, 0);
  std::vector<int> selections;
};

TEST_F(VerticalTabsTest, StartsOnTheFirstTabWithItsBarSpringingInAndTheFirstPage) {
  CustomVerticalTabs* tabs = make(1);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_EQ(tabs->currentPage(), 0);
  // The value is optional: empty means that no change of page by a press is under way.
  EXPECT_FALSE(tabs->changePageByTapView());
  EXPECT_TRUE(tabs->indicatorRunning(0));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(tabs->indicatorProgress(i), 0.0);
  EXPECT_EQ(built[0], 1);
  EXPECT_EQ(built[3], 0);
  ASSERT_TRUE(tabs->page(0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !tabs->indicatorRunning(0); }, 2000));
  EXPECT_EQ(tabs->indicatorProgress(0), 1.0);
}

TEST_F(VerticalTabsTest, PressingTheThirdTabSkipsTheSecondOnTheWay) {
  CustomVerticalTabs* tabs = make(150);
  selections.clear();
  QTest::mouseClick(tabs->findChild<QWidget*>("verticalTab:2"), Qt::LeftButton);
  EXPECT_EQ(tabs->selectedIndex(), 2);
  EXPECT_EQ(tabs->changePageByTapView(), std::optional<bool>(true));
  EXPECT_TRUE(tabs->indicatorRunning(2));
  EXPECT_EQ(tabs->indicatorProgress(0), 0.0);
  // The negation is true only for an empty optional, so the wait ends once page 2 is current and
  // the press has been fully handled, or fails after 3000 ms.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return tabs->currentPage() == 2 && !tabs->changePageByTapView(); }, 3000));
  EXPECT_EQ(tabs->selectedIndex(), 2);
  // A single entry proves that tab 1 was never reported as selected while the pages moved from 0
  // to 2.
  EXPECT_EQ(selections, std::vector<int>{2});
  EXPECT_EQ(built[2], 1);
}

TEST_F(VerticalTabsTest, ScrollingThePagesByHandSelectsTheTabAndAShorterListWorks) {
  CustomVerticalTabs* tabs = make(1);
  const int h = tabs->pageArea()->viewport()->height();
  ASSERT_GT(h, 0);
  // Each page is as tall as the viewport, so an offset of one viewport height lands exactly on
  // page 1.
  tabs->pageArea()->verticalScrollBar()->setValue(h);
  EXPECT_EQ(tabs->currentPage(), 1);
  EXPECT_EQ(tabs->selectedIndex(), 1);
  EXPECT_TRUE(tabs->indicatorRunning(1));
  EXPECT_EQ(built[1], 1);

  // Only the tabs are replaced here, going from four to two, and pressing a new tab must still
  // move the pages.
  tabs->setTabs({new QLabel("a"), new QLabel("b")});
  QCoreApplication::processEvents();
  EXPECT_EQ(tabs->tabCount(), 2);
  QTest::mouseClick(tabs->findChild<QWidget*>("verticalTab:0"), Qt::LeftButton);
  EXPECT_EQ(tabs->selectedIndex(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->currentPage() == 0; }, 2000));
}

}  // namespace
