/*
 * Checks how the text fields, the auto-complete box, the tooltips and the dropdowns behave when
 * used. The field tests share a fixture with a shown window and a virtual scheduler: keys and
 * clicks go in through QTest, time moves when a test advances it, and results are read from
 * callbacks and accessors. The tooltip placement and dropdown tests need no fixture and call the
 * code directly. Where an accessor can't tell what the user sees, as with the focus underline and
 * the dropdowns' openers, pixels of a picture are counted.
 */
#include "domain/models/app_version_update_model.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/dropdowns/custom_enum_dropdowns.h"
#include "shared_ui/components/dropdowns/custom_int_dropdown.h"
#include "shared_ui/components/dropdowns/custom_version_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"

#include "quorvel_async/virtual_scheduler.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Follows the validator contract of the fields: a message means the text is refused, nullopt that
// it is good. "ab" and the empty text are refused, "abc" passes.
std::optional<QString> minThree(const QString& t) {
  if (t.size() < 3) return QStringLiteral("too short");
  return std::nullopt;
}

// GoogleTest builds a new fixture for each test, so virtual time starts afresh. The window comes
// last among the members and is destroyed first, together with the fields parented to it, while
// the scheduler is still installed.
class FieldsTest : public ::testing::Test {
 protected:
  // The window is already visible when a test adds a field, and Qt keeps such late children hidden
  // until they are shown; that is why many tests call show() on the field.
  void SetUp() override {
    window.resize(800, 600);
    window.show();
  }
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  QWidget window;
};

TEST_F(FieldsTest, PacedChangeCallbackSamplesAtTheTickWithTheLatestText) {
  QStringList calls;
  // The period runs from the field's creation, not from the first key: typing at 500 ms still
  // gives the call at 2000 ms. The three keys yield a single call, with the text as it stands at
  // the tick.
  auto* field = new CustomTextFormField(
      {.onChanged = [&](const QString& t) { calls << t; }, .callbackPeriodMs = 2000}, &window);
  field->show();
  scheduler.advanceBy(500);
  QTest::keyClicks(field->lineEdit(), "abc");
  EXPECT_TRUE(calls.isEmpty());
  scheduler.advanceBy(1500);  // the tick at 2000 ms
  EXPECT_EQ(calls, QStringList({"abc"}));
  // Typing and deleting back within one period: one call with the old text.
  QTest::keyClicks(field->lineEdit(), "d");
  QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
  scheduler.advanceBy(2000);
  EXPECT_EQ(calls, QStringList({"abc", "abc"}));
  // The ticks at 6000 and 8000 ms find no typing since the last call and stay silent. So an edit
  // is what triggers a call, even one that ends in the same text, as the second "abc" shows.
  scheduler.advanceBy(4000);
  EXPECT_EQ(calls.size(), 2);

  QStringList immediate;
  // Without a period the callback still goes through the scheduler: the two keys are reported
  // once, as "xy", when the pending work runs.
  auto* zero = new CustomTextFormField({.onChanged = [&](const QString& t) { immediate << t; }}, &window);
  zero->show();
  QTest::keyClicks(zero->lineEdit(), "xy");
  scheduler.runPending();
  EXPECT_EQ(immediate, QStringList({"xy"}));
}

TEST_F(FieldsTest, ValidationMarkerForCallerTextAndTypingButNotForALaterEmptyRedraw) {
  // A text given by the caller is validated right away, so the marker is there before a key is
  // pressed.
  auto* field = new CustomTextFormField({.initialText = "ab", .validator = minThree}, &window);
  EXPECT_TRUE(field->showsMarker());
  EXPECT_EQ(field->validateMessage(), "too short");
  EXPECT_TRUE(field->errorLine().isEmpty());  // tooltip errors by default
  QTest::keyClicks(field->lineEdit(), "c");
  EXPECT_FALSE(field->showsMarker());
  field->lineEdit()->selectAll();
  QTest::keyClick(field->lineEdit(), Qt::Key_Delete);
  EXPECT_TRUE(field->showsMarker());  // typing to empty validates
  // Leaves a good verdict for the next step to keep. minThree refuses the empty text, so if
  // setText("") ran the validator, isValidated() would turn false.
  field->setText("abcd");
  EXPECT_TRUE(field->isValidated());
  field->setText("");  // an empty controller keeps the verdict
  EXPECT_TRUE(field->isValidated());

  // With tooltip errors off the message moves to the line below the field, and the marker is shown
  // as well.
  auto* below = new CustomTextFormField({.isTooltipError = false, .validator = minThree}, &window);
  below->show();
  QTest::keyClicks(below->lineEdit(), "a");
  EXPECT_TRUE(below->showsMarker());
  EXPECT_EQ(below->errorLine(), "too short");
}

TEST_F(FieldsTest, PasswordFieldShowsItsMessageBelowAndItsSwitchMovesTheFocus) {
  // No error style is chosen here, yet the message appears below and there is no marker: a
  // password field departs from the tooltip default.
  auto* field = new CustomTextFormField({.isPassword = true, .validator = minThree}, &window);
  field->show();
  // A widget has keyboard focus only inside the active window, so the window is activated before
  // the focus is set and later checked.
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(field->isPasswordInvisible());
  EXPECT_EQ(field->lineEdit()->echoMode(), QLineEdit::Password);
  field->lineEdit()->setFocus();
  QTest::keyClicks(field->lineEdit(), "ab");
  EXPECT_FALSE(field->showsMarker());
  EXPECT_EQ(field->errorLine(), "too short");
  auto* sw = field->passwordSwitch();
  QTest::mouseClick(sw, Qt::LeftButton, {}, sw->rect().center());
  EXPECT_FALSE(field->isPasswordInvisible());
  // The icon names what the next click would do: the password is now visible, so the switch offers
  // to hide it.
  EXPECT_EQ(sw->shownIcon(), "hidePassword");
  EXPECT_FALSE(field->lineEdit()->hasFocus());
}

TEST_F(FieldsTest, MaskFormatterAndRelativeWidth) {
  const auto mask = maskFormatter("##h:## min");
  // Each # takes one digit. After "08" the literals wait; the 3 brings "h:" with it, giving
  // "08h:3", and the 0 completes "08h:30". The closing " min" has no digit after it and so is not
  // added.
  EXPECT_EQ(mask("0830"), "08h:30");  // literals come with the next digit
  // The formatter has to accept its own output, since a field passes it text that is already
  // formatted. Characters that don't fit the mask are dropped, here the trailing " m".
  EXPECT_EQ(mask("08h:30 m"), "08h:30");
  EXPECT_EQ(mask("08h:3"), "08h:3");
  EXPECT_EQ(mask("a1b"), "1");
  auto* field = new CustomTextFormField({.inputFormatters = {mask}}, &window);
  field->show();
  QTest::keyClicks(field->lineEdit(), "0830");
  EXPECT_EQ(field->text(), "08h:30");

  QWidget wide;
  wide.resize(1920, 1080);
  auto* relative = new CustomTextFormField({.isRelativeWidth = true}, &wide);
  wide.show();
  // The relative width is 15 % of the window's: 1920 gives 288, and 1000 gives 150 below.
  EXPECT_EQ(relative->width(), 288);
  // The width follows later resizes of the window too.
  wide.resize(1000, 700);
  QCoreApplication::processEvents();
  EXPECT_EQ(relative->width(), 150);
}

// A read-only field too narrow for its text shows it elided and whole in its tooltip, and keeps the
// whole text as its value; given room again it shows the text as it is.
TEST_F(FieldsTest, ReadOnlyTextTooLongIsElidedWithItsTooltip) {
  const QString email = QStringLiteral("ana.maria.lima.de.souza@example-engineering.com.br");
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  // With shrinks set, the width of 670 is an upper limit: the field gives way in the 200 px row
  // and returns to 670, not 900, in the wide one.
  auto* field =
      new CustomTextFormField({.initialText = email, .shrinks = true, .width = 670, .isEnable = false}, &row);
  layout->addWidget(field);
  row.resize(200, 80);
  row.show();
  QCoreApplication::processEvents();
  EXPECT_LE(field->width(), 200);
  EXPECT_EQ(field->text(), email);
  // The inner line edit holds the shortened text, ending in an ellipsis, while text() returns the
  // whole address. Code that needs the value must read text(), not the line edit.
  EXPECT_TRUE(field->lineEdit()->text().endsWith(QChar(0x2026))) << field->lineEdit()->text().toStdString();
  EXPECT_EQ(field->toolTip(), email);
  row.resize(900, 80);
  QCoreApplication::processEvents();
  EXPECT_EQ(field->width(), 670);
  EXPECT_EQ(field->lineEdit()->text(), email);
  EXPECT_TRUE(field->toolTip().isEmpty());
  field->setText(QStringLiteral("ana@example.com"));
  EXPECT_EQ(field->text(), QStringLiteral("ana@example.com"));
}

// The error tooltip is as high as its wrapped message.
TEST_F(FieldsTest, ErrorTooltipShowsItsWholeMessage) {
  const QString message = QStringLiteral("Min number is 90. The instrument holds a value outside the range.");
  // This validator refuses every text, so the marker exists from the start and the test can go
  // straight to its panel.
  auto* field = new CustomTextFormField(
      {.initialText = "80", .validator = [&](const QString&) { return std::optional<QString>(message); }},
      &window);
  field->show();
  auto* marker = field->findChild<CustomErrorFieldTooltip*>();
  ASSERT_NE(marker, nullptr);
  marker->showPanel();
  QWidget* panel = marker->panel();
  ASSERT_NE(panel, nullptr);
  // Lets the layout settle, since the sizes are measured next.
  QCoreApplication::processEvents();
  auto* text = panel->findChild<QLabel*>();
  ASSERT_NE(text, nullptr);
  // heightForWidth gives the height the wrapped text needs at the label's actual width; a lower
  // label would cut off its last lines.
  EXPECT_GE(text->height(), text->heightForWidth(text->width()));
  EXPECT_TRUE(panel->rect().contains(text->geometry()));
  marker->hidePanel();
}

// The window as it stands on screen, stale parts included: what the last repaints left.
QImage onScreen(QWidget& window) {
  QCoreApplication::processEvents();
  // Reads the pixels from the screen. QWidget::grab would paint the window anew and so hide an
  // underline that a missed repaint had left behind.
  return window.screen()->grabWindow(window.winId()).toImage();
}

// How many pixels of a field's bottom row carry the focus underline.
int underlined(const QImage& shot, QWidget& window, CustomTextFormField* field) {
  auto* box = field->findChild<QWidget*>(QStringLiteral("fieldBox"));
  // The box's bottom row is at height() - 1, mapped to window coordinates because the picture
  // covers the whole window. This takes one image pixel per window pixel, so it needs a device
  // pixel ratio of 1.
  const QPoint origin = box->mapTo(&window, QPoint(0, box->height() - 1));
  int n = 0;
  for (int x = 0; x < box->width(); ++x)
    n += shot.pixelColor(origin + QPoint(x, 0)) == QColor(0xF6, 0x8B, 0x51);
  return n;
}

// Focus moving from one field to the next (one line, one with a prefix, several lines): the focused field's
// box is underlined along its whole width, the one left has no underline any more.
TEST_F(FieldsTest, FocusUnderlineSpansTheFieldAndGoesWithTheFocus) {
  auto* column = new QVBoxLayout(&window);
  // The first field has a validator that refuses the "ab" typed below, so the underline is also
  // checked on a field in its error state.
  std::vector<CustomTextFormField*> fields = {
      new CustomTextFormField({.hint = QStringLiteral("Name"), .validator = minThree, .width = 400}, &window),
      new CustomTextFormField({.prefixImage = QStringLiteral("fieldMail"), .width = 400}, &window),
      new CustomTextFormField({.width = 400, .maxLines = 3, .height = 90}, &window)};
  for (auto* f : fields) column->addWidget(f);
  column->addStretch(1);
  QApplication::setActiveWindow(&window);
  // An ASSERT, because a picture of a window that is not yet on screen would make the pixel counts
  // meaningless.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  onScreen(window);
  // The field with several lines has no line edit, so lineEdit() is null there and its
  // QPlainTextEdit takes the focus instead.
  auto editor = [](CustomTextFormField* f) -> QWidget* {
    if (f->lineEdit()) return f->lineEdit();
    return f->findChild<QPlainTextEdit*>();
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    editor(fields[i])->setFocus(Qt::TabFocusReason);
    if (fields[i]->lineEdit()) QTest::keyClicks(fields[i]->lineEdit(), QString::fromUtf8("ab"));
    const QImage shot = onScreen(window);
    const int width = fields[i]->findChild<QWidget*>(QStringLiteral("fieldBox"))->width();
    // Up to 8 pixels may differ from the exact colour, so a box 400 px wide needs at least 392
    // that match. The field that was left must have none at all.
    EXPECT_GE(underlined(shot, window, fields[i]), width - 8) << i;
    if (i > 0) {
      EXPECT_EQ(underlined(shot, window, fields[i - 1]), 0) << i;
    }
  }
}

TEST_F(FieldsTest, AutoCompleteProposesEntriesContainingTheTrimmedTextInAnyCase) {
  const QStringList options = {"ACME LTDA", "BETA SA", "Acme Metalworks", "Mixed Case"};
  // The text is trimmed and compared without case, and the matches keep the order of the options.
  // "metal" below shows that a match may lie inside an entry, not just at its start.
  EXPECT_EQ(CustomAutoCompleteBox::proposals(options, "  acme "),
            QStringList({"ACME LTDA", "Acme Metalworks"}));
  EXPECT_EQ(CustomAutoCompleteBox::proposals(options, QString::fromUtf8("Ac")),
            QStringList({"ACME LTDA", "Acme Metalworks"}));
  EXPECT_EQ(CustomAutoCompleteBox::proposals(options, QString::fromUtf8("metal")),
            QStringList({"Acme Metalworks"}));
  EXPECT_EQ(CustomAutoCompleteBox::proposals(options, "mixed case"), QStringList({"Mixed Case"}));
  // Blanks trim to an empty text, which every entry contains, so the whole list is proposed.
  EXPECT_EQ(CustomAutoCompleteBox::proposals(options, "   "), options);
  EXPECT_TRUE(CustomAutoCompleteBox::proposals(options, "gamma").isEmpty());
  QString selected;
  auto* box = new CustomAutoCompleteBox(
      {.options = options, .onSelected = [&](const QString& s) { selected = s; }}, &window);
  // Choosing an entry does two things: it reports the entry to onSelected and writes it into the
  // field.
  box->choose("BETA SA");
  EXPECT_EQ(selected, "BETA SA");
  EXPECT_EQ(box->field()->text(), "BETA SA");
}

TEST(TooltipPlacement, AboveBelowAndEdgesOfTheOverlay) {
  // The panel is centred on the icon: 600 - 180 / 2 = 510. Near the top, 20 - 30 - 40 = -50 lies
  // outside the overlay, so it goes below, at 20 + 30 = 50. Centred on 1275 it would end at 1365,
  // beyond the edge, so x becomes 1090. A panel of 1270 exceeds 1280 - 2 * 10 and is centred:
  // (1280 - 1270) / 2 = 5.
  const QSize overlay(1280, 720), panel(180, 40);
  // Near the bottom: above, bottom edge 30 px above the icon's centre.
  EXPECT_EQ(tooltipPosition(overlay, panel, {600, 700}, 30, false), QPoint(510, 700 - 30 - 40));
  // Near the top: no room above, below it goes.
  EXPECT_EQ(tooltipPosition(overlay, panel, {600, 20}, 30, false), QPoint(510, 50));
  // Near the right edge: the right edge 10 px from the window's edge.
  EXPECT_EQ(tooltipPosition(overlay, panel, {1275, 300}, 24, true).x(), 1280 - 10 - 180);
  // Wider than the overlay minus the margins: centred.
  EXPECT_EQ(tooltipPosition(overlay, QSize(1270, 40), {50, 300}, 24, true).x(), 5);
}

TEST(Dropdowns, IntEntriesAndPicksLeaveTheShownValueToTheCaller) {
  std::vector<int> picked;
  // Both ends of the range count: 1 to 59 makes 59 entries, and 0 to 120 below makes 121.
  CustomIntDropdown minutes(5, 1, 59, [&](int v) { picked.push_back(v); });
  EXPECT_EQ(minutes.count(), 59);
  EXPECT_EQ(minutes.shownText(), CustomIntDropdown::entryText(5));
  // pick takes an index, not a value: index 9 in a list starting at 1 is 10. The shown text stays
  // at 5 until the caller confirms with setValue.
  minutes.pick(9);
  EXPECT_EQ(picked, std::vector<int>({10}));
  EXPECT_EQ(minutes.shownText(), CustomIntDropdown::entryText(5));
  minutes.setValue(10);
  EXPECT_EQ(minutes.shownText(), CustomIntDropdown::entryText(10));

  CustomIntDropdown delay(0, 0, 120, nullptr);
  EXPECT_EQ(delay.count(), 121);
  EXPECT_TRUE(delay.itemText(0).startsWith("0 "));
  EXPECT_EQ(delay.itemText(0), CustomIntDropdown::entryText(0));
  // Turning the 2 into a 1 would make the texts equal if they differed only in the number, so the
  // wording for one must differ from that for several.
  EXPECT_NE(CustomIntDropdown::entryText(1), CustomIntDropdown::entryText(2).replace("2", "1"));

  std::vector<TimeWeightEnum> weights;
  CustomTimeWeightDropdown tw(TimeWeightEnum::fast, [&](TimeWeightEnum v) { weights.push_back(v); });
  EXPECT_EQ(tw.count(), 3);
  // The entries have a fixed order with impulse at 0 and fast at 1, so picking 0 must report
  // impulse.
  EXPECT_EQ(tw.shownIndex(), 1);
  tw.pick(0);
  ASSERT_EQ(weights.size(), 1u);
  EXPECT_TRUE(weights[0] == TimeWeightEnum::impulse);
}

TEST(Dropdowns, VersionListKeepsItsChoiceForTheUpdateButton) {
  VersionControlModel record;
  for (auto v : {VersionModel{.major = 1, .minor = 2}, VersionModel{.major = 1, .minor = 1}}) {
    record.versions.push_back(std::make_shared<AppVersionUpdateModel>("", v));
  }
  QStringList events;
  CustomVersionDropdown list(
      record, [&](const auto& e) { events << "changed " + e->version.getVersion(); },
      [&](const auto& e) { events << "update " + e->version.getVersion(); });
  // The first record is shown at the start, without a "changed" event, and the part of the version
  // left unset prints as 0.
  EXPECT_EQ(list.list()->shownText(), "1.2.0");
  // Unlike the int dropdown, this list takes over the pick by itself, and pressUpdate then reports
  // the entry chosen here.
  list.list()->pick(1);
  EXPECT_EQ(list.list()->shownText(), "1.1.0");
  list.pressUpdate();
  EXPECT_EQ(events, QStringList({"changed 1.1.0", "update 1.1.0"}));
}

// Every list draws its opener at its right end, and the version list its outlined box: without them a
// list reads as plain text.
TEST(Dropdowns, ListsDrawTheirOpenerAndTheVersionListItsBox) {
  const QColor background(0x1E, 0x1E, 0x1E);
  auto drawn = [&](QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(background);
    // DrawChildren alone leaves out the widget's window background, which would otherwise cover
    // the fill that the pixels are compared with.
    w->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  // Pixels of the rectangle that stand out from the background.
  auto marked = [&](const QImage& image, const QRect& area) {
    // The background has grey level 30, so a difference above 40 means a level over 70: faint
    // shades don't count as drawn.
    int n = 0;
    for (int x = area.left(); x <= area.right(); ++x)
      for (int y = area.top(); y <= area.bottom(); ++y)
        if (qAbs(qGray(image.pixel(x, y)) - qGray(background.rgb())) > 40) ++n;
    return n;
  };
  VersionControlModel record;
  record.versions.push_back(
      std::make_shared<AppVersionUpdateModel>("", VersionModel{.major = 1, .minor = 2}));
  CustomVersionDropdown versions(record, nullptr, nullptr);
  CustomIntDropdown minutes(5, 1, 59, nullptr);
  CustomTimeWeightDropdown weights(TimeWeightEnum::fast, nullptr);
  CustomLanguageDropdown languages(LanguageEnum::english, nullptr);
  const std::pair<const char*, CustomDropdown*> lists[] = {{"minutes", &minutes},
                                                           {"time weighting", &weights},
                                                           {"language", &languages},
                                                           {"versions", versions.list()}};
  for (const auto& [name, list] : lists) {
    // The plain lists stand alone with no layout to size them, so they get a size here. The
    // version list keeps the size it has within its own widget.
    if (list != versions.list()) list->resize(200, 40);
    const QImage image = drawn(list);
    const QRect opener(list->width() - 28, 0, 28, list->height());  // the 20 px icon and its margin
    EXPECT_GT(marked(image, opener), 20) << name << ": no opener drawn";
  }
  // The box: its left edge is drawn, down the middle of the list's height.
  const QImage box = drawn(versions.list());
  // The strip is 2 px wide and leaves out 8 px at the top and bottom, so the corners play no part
  // and the left edge itself must be drawn.
  EXPECT_GT(marked(box, QRect(0, 8, 2, versions.list()->height() - 16)), 10)
      << "the version list has no outline";
}

}  // namespace
