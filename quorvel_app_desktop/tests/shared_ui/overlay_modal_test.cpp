/*
 * Checks a button that opens a floating panel in its window, and a filter panel with a search
 * field and tick boxes. The button test follows one cycle: a click builds the panel and a click
 * layer over the window, a click on that layer outside the panel takes both away, and the next
 * click builds a new panel. The filter panel works on the caller's own vector, so ticks show up
 * there and a search callback that refills it changes the rows drawn.
 */
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/overlays/custom_overlay_modal.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sends both events to the same widget, at a point in that widget's own coordinates.
void click(QWidget* w, QPoint at) {
  QTest::mousePress(w, Qt::LeftButton, {}, at);
  QTest::mouseRelease(w, Qt::LeftButton, {}, at);
}
void click(QWidget* w) { click(w, w->rect().center()); }

class OverlayModalTest : public ::testing::Test {
 protected:
  CustomOverlayModal* button(QPoint at) {
    auto* b = new CustomOverlayModal(
        "Company",
        [this] {
          // Counts how often the panel is built, which tells a fresh panel from a reused one.
          ++opened;
          auto* panel = new QWidget;
          panel->setFixedSize(260, 360);
          return panel;
        },
        &window);
    b->move(at);
    b->resize(150, 36);
    return b;
  }
  void SetUp() override {
    window.resize(1200, 800);
    window.show();
  }
  QWidget window;
  int opened = 0;
};

TEST_F(OverlayModalTest, OpensBelowTheButtonAndAnyClickOutsideClosesIt) {
  CustomOverlayModal* b = button({100, 100});
  b->show();
  EXPECT_EQ(b->arrowIcon(), "arrowDown");
  click(b);
  ASSERT_TRUE(b->isOpened());
  EXPECT_EQ(b->arrowIcon(), "arrowUp");
  ASSERT_TRUE(b->panel());
  // The button's middle is at (174, 117): 100 plus 74 across and 100 plus 17 down, as
  // QRect::center() rounds down. The panel therefore starts at y 157 and, being 260 wide, at x 44.
  const QPoint target = b->mapTo(&window, b->rect().center());
  const QRect panel(b->panel()->mapTo(&window, QPoint(0, 0)), b->panel()->size());
  EXPECT_EQ(panel.top(), target.y() + 40);
  EXPECT_EQ(panel.left() + panel.width() / 2, target.x());

  // A click on the panel keeps it; one on the layer where the button lies closes it.
  click(b->clickLayer(), b->panel()->geometry().center());
  EXPECT_TRUE(b->isOpened());
  // The layer covers the button while the panel is open, so this click goes to the layer, with the
  // button's middle mapped into the layer's coordinates.
  click(b->clickLayer(), b->clickLayer()->mapFrom(&window, target));
  EXPECT_FALSE(b->isOpened());
  EXPECT_EQ(b->arrowIcon(), "arrowDown");
  EXPECT_FALSE(b->panel());

  click(b);
  EXPECT_TRUE(b->isOpened());
  EXPECT_EQ(opened, 2);
  // Hiding the button has to take the panel and layer along, or the layer would go on catching
  // clicks meant for other widgets.
  b->hide();  // the page goes
  EXPECT_FALSE(b->isOpened());
  EXPECT_FALSE(b->clickLayer());
}

TEST_F(OverlayModalTest, APanelThatDoesNotFitBelowOpensAbove) {
  CustomOverlayModal* b = button({100, 700});
  b->show();
  click(b);
  ASSERT_TRUE(b->panel());
  const QPoint target = b->mapTo(&window, b->rect().center());
  const QRect panel(b->panel()->mapTo(&window, QPoint(0, 0)), b->panel()->size());
  // The middle is now at y 717. Below, the panel would run from 757 to 1117 in a window 800 high,
  // so it ends at 677 instead. QRect::bottom() is the last row inside, hence the added 1.
  EXPECT_EQ(panel.bottom() + 1, target.y() - 40);
}

TEST(FilterOverlayModalTest, TicksEntriesInPlaceAndShowsTheCallersListAtEachRedraw) {
  // Declared before the panel, which goes on reading this vector, so it is still alive when the
  // panel is destroyed.
  std::vector<CheckBoxModel> list = {{"Acme", false}, {"Beta", true}};
  std::vector<CheckBoxModel> changed;
  QStringList searches;
  int clears = 0;
  CustomFilterOverlayModal panel(
      list, [&](const CheckBoxModel& c) { changed.push_back(c); },
      [&](const QString& text) {
        searches << text;
        // The caller filters by refilling the list it passed.
        list.clear();
        if (QStringLiteral("acme").startsWith(text.toLower())) list.push_back({"Acme", false});
      },
      [&] { ++clears; });
  panel.show();
  EXPECT_EQ(panel.size(), QSize(260, 360));
  auto* beta = panel.findChild<CustomCheckBoxTile*>("filterOption:1");
  ASSERT_TRUE(beta);
  EXPECT_TRUE(beta->value());
  // Rows are named by their position in the list: 0 is Acme and 1 is Beta.
  click(panel.findChild<CustomCheckBoxTile*>("filterOption:0"));
  EXPECT_TRUE(list[0].isSelected);
  ASSERT_EQ(changed.size(), 1U);
  EXPECT_EQ(changed[0], (CheckBoxModel{"Acme", true}));

  // "acme" does not start with "z", so the callback leaves the list empty and the panel shows its
  // message in place of rows.
  QTest::keyClicks(panel.searchField()->lineEdit(), "z");
  EXPECT_EQ(searches, QStringList{"z"});
  EXPECT_TRUE(list.empty());
  auto* empty = panel.findChild<QLabel*>("filterEmpty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->text(), t().components.customFilterOverlayModal.emptyData);
  EXPECT_FALSE(panel.findChild<CustomCheckBoxTile*>("filterOption:0"));

  // Emptying the field matches again, as any text starts with an empty one. Only the last search
  // is compared, since the keys before it change the text too.
  QTest::keyClick(panel.searchField()->lineEdit(), Qt::Key_Backspace);
  QTest::keyClicks(panel.searchField()->lineEdit(), "ac");
  EXPECT_EQ(searches.back(), "ac");
  EXPECT_TRUE(panel.findChild<CustomCheckBoxTile*>("filterOption:0"));
  EXPECT_FALSE(panel.findChild<QLabel*>("filterEmpty"));

  click(panel.findChild<QWidget*>("filterClear"));
  EXPECT_EQ(clears, 1);
}

}  // namespace
