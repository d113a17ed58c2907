/*
 * Presses the button widgets and compares what they report to their callbacks with what they go on
 * showing. The check box tile keeps the value its caller passed. The toggle has a flag of its own
 * that each press flips, and its knob takes up that flag only at the next refresh. Order of parts,
 * colours and icons are read through accessors, not from pixels.
 */
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_toggle_component.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(CustomButton, IconComesFirstUnlessAtEndAndNoIconMeansTextOnly) {
  EXPECT_EQ(CustomButton({.title = "Watch", .icon = "arrowWatch", .iconAtEnd = true}).pieces(),
            QStringList({"text", "icon"}));
  EXPECT_EQ(CustomButton({.title = "Google", .icon = "googleIcon"}).pieces(), QStringList({"icon", "text"}));
  EXPECT_EQ(CustomButton({.title = "Only", .iconAtEnd = true}).pieces(), QStringList({"text"}));
}

TEST(CustomToggleComponent, PressFlipsItsOwnFlagWhileTheKnobWaitsForTheCallersRedraw) {
  std::vector<bool> reported;
  CustomToggleComponent toggle({.value = false, .onChanged = [&](bool v) { reported.push_back(v); }});
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(reported, std::vector<bool>({true}));
  EXPECT_FALSE(toggle.shownValue());  // not redrawn by its caller
  // The knob still shows false, yet this press reports false too: what is negated is the inner
  // flag, which went from false to true and now back.
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(reported, std::vector<bool>({true, false}));  // the shown value

  // The third press turns the flag to true without moving the knob; the refresh after it lets the
  // knob catch up.
  QTest::mouseClick(&toggle, Qt::LeftButton);
  toggle.refresh(true, true);
  EXPECT_TRUE(toggle.shownValue());
}

TEST(CustomToggleComponent, DisabledIgnoresPressesAndKeepsDisabledColoursOnceEnabled) {
  int calls = 0;
  CustomToggleComponent toggle(
      {.value = true, .isEnable = false, .showThemeIcon = true, .onChanged = [&](bool) { ++calls; }});
  QTest::mouseClick(&toggle, Qt::LeftButton);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(toggle.borderColor(), QColor(0x82, 0x82, 0x82));
  toggle.refresh(true, true);
  EXPECT_EQ(toggle.fillColor(), QColor(0x28, 0xAF, 0xB0));  // disabled "on" fill kept
  EXPECT_EQ(toggle.borderColor(), QColor(0xFF, 0xC6, 0x80));
  // A new input value changes the theme icon, not the knob.
  toggle.refresh(false, true);
  EXPECT_EQ(toggle.themeIcon(), "lightTheme");
  EXPECT_TRUE(toggle.shownValue());
}

TEST(CustomCheckBoxTile, ReportsTheNegationAndIgnoresPressesWhileDisabled) {
  std::vector<bool> reported;
  CustomCheckBoxTile tile(
      {.value = true, .title = "Option", .onChanged = [&](bool v) { reported.push_back(v); }});
  // Gives the tile a size that holds both press points, one on the title and one near the left
  // edge.
  tile.resize(200, 32);
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(150, 16));  // on the title
  EXPECT_EQ(reported, std::vector<bool>({false}));
  EXPECT_TRUE(tile.value());  // keeps what its caller passes
  // The next press must leave the count at the one report made before.
  tile.setEnable(false);
  QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(8, 16));
  EXPECT_EQ(reported.size(), 1u);
}

TEST(CustomHoverIconButton, PressLeavesNoFieldFocusedAndHoverWithoutHoverIconKeepsTheIcon) {
  QWidget window;
  auto* field = new QLineEdit(&window);
  int taps = 0;
  auto* button = new CustomHoverIconButton({.icon = "eye", .onTap = [&] { ++taps; }, .size = 24}, &window);
  button->move(0, 40);
  window.show();
  // A field gets keyboard focus only in an active window; without this the assertion on hasFocus
  // would stop the test before the press.
  QApplication::setActiveWindow(&window);
  field->setFocus();
  ASSERT_TRUE(field->hasFocus());
  QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
  EXPECT_EQ(taps, 1);
  EXPECT_FALSE(field->hasFocus());

  // The enter event is built by hand, as no real pointer moves here. The button has to note the
  // hover even though it has no other icon to switch to.
  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(button, &enter);
  EXPECT_TRUE(button->onHover());
  EXPECT_EQ(button->shownIcon(), "eye");
}

}  // namespace
