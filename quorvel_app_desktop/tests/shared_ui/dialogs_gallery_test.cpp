/*
 * Opens dialogs over a window with a router and checks their results, size, place, shape and
 * closing order, then draws the components for a look. An open dialog is something the router can
 * pop, so canPop tells whether one is left, and a dialog closes by a button, a press outside it or
 * NavigationController::pop. Deletion of a closed dialog waits in the event queue, which is why
 * tests deliver DeferredDelete events before they expect a pointer to be null. Pictures go to
 * folders named by environment variables.
 */
#include "domain/models/app_version_update_model.h"
#include "framework/router.h"
#include "framework/router_outlet.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "layout_check.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/app_bar/custom_app_bar.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_check_box_tile.h"
#include "shared_ui/components/buttons/custom_extended_tile_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_text_icon_button.h"
#include "shared_ui/components/buttons/custom_toggle_component.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/dropdowns/custom_enum_dropdowns.h"
#include "shared_ui/components/dropdowns/custom_int_dropdown.h"
#include "shared_ui/components/dropdowns/custom_version_dropdown.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/components/side_bar/custom_side_bar.h"
#include "shared_ui/components/tooltips/custom_tooltip_overlay.h"
#include "shared_ui/constants/sidebar_routes_constants.h"

#include "quorvel_async/virtual_scheduler.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

namespace {

// Offers a single page, so there is no earlier page to go back to and canPop can only be true
// because of a dialog.
struct EmptyModule : framework::Module {
  std::vector<framework::Route> routes() const override {
    return {framework::Route::view("/", [](const framework::RouteContext&) { return new QWidget; })};
  }
};

// Passes the calls of NavigationController on to the router. It holds a reference only, so the
// router has to outlive it.
struct Port : RouterPort {
  explicit Port(framework::Router& r) : router(r) {}
  QString currentPath() const override { return router.currentPath(); }
  void navigate(const QString& p, const QVariant& a) override { router.navigate(p, a); }
  bool canPop() const override { return router.canPop(); }
  void pop() override { router.pop(); }
  framework::Router& router;
};

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { NavigationController::setRouter(&port); }
  // The port dies with the fixture, so the static pointer to it is cleared first.
  void TearDown() override { NavigationController::setRouter(nullptr); }
  // Declared first because the outlet is created as its child, and destroyed last, after the port
  // and the router that use the outlet.
  QWidget window;
  framework::Router router{std::make_unique<EmptyModule>(), new framework::RouterOutlet(&window)};
  Port port{router};
};

// Returns null when no child bears the name. Callers that cast and use the result at once depend
// on the child being there.
QWidget* find(QWidget* root, const QString& name) { return root->findChild<QWidget*>(name); }

TEST_F(DialogsTest, ConfirmRunsTheCallbackOnceAndClosesCancelRunsNone) {
  int confirmed = 0;
  // Without a warning text of its own the dialog shows the translated one; the last part of the
  // test passes a text and expects exactly that.
  auto* content = new CustomDeleteConfirmationModal("test", std::nullopt, [&] { ++confirmed; });
  CustomAlertBox* box = CustomAlertBox::open(content);
  const auto& d = t().components.customDeleteConfirmationModal;
  EXPECT_EQ(static_cast<QLabel*>(find(box, "dialogTitle"))->text(), d.deleteItem({.item = "test"}) + "?");
  // The shown text may hold line breaks where it was wrapped, so both sides are reduced to single
  // spaces before they are compared.
  EXPECT_EQ(static_cast<QLabel*>(find(box, "dialogWarning"))->text().simplified(),
            d.text({.item = "test"}).simplified());
  EXPECT_TRUE(router.canPop());
  QWidget* del = find(box, "dialogButton:" + d.delete_);
  ASSERT_TRUE(del);
  QTest::mouseClick(del, Qt::LeftButton, {}, del->rect().center());
  EXPECT_EQ(confirmed, 1);
  // The press has to close the box as well as run the callback: nothing is left to pop.
  EXPECT_FALSE(router.canPop());

  int updates = 0;
  CustomAlertBox* update = CustomAlertBox::open(new CustomUpdateConfirmationModal([&] { ++updates; }));
  QWidget* cancel = find(update, "dialogButton:Cancelar");
  ASSERT_TRUE(cancel);
  QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
  EXPECT_EQ(updates, 0);
  EXPECT_FALSE(router.canPop());

  auto* custom = new CustomDeleteConfirmationModal("report", QStringLiteral("Own warning"), nullptr);
  EXPECT_EQ(static_cast<QLabel*>(find(custom, "dialogWarning"))->text(), "Own warning");
  // This content was never opened in a box, so nothing else owns it.
  delete custom;
}

TEST_F(DialogsTest, AlertModalClosesItselfNotTheDialogAboveIt) {
  auto* body = new QLabel("web page");
  CustomAlertModal* modal = CustomAlertModal::open("", {body}, Qt::white);
  EXPECT_TRUE(modal->isAncestorOf(body));
  QPointer<CustomAlertModal> watched = modal;
  // Opened after the modal, so the box is the top entry. If the modal's close icon simply popped
  // the top entry, the box would vanish and the modal would stay.
  QPointer<CustomAlertBox> above = CustomAlertBox::open(new CustomReportFileModal(nullptr, nullptr));
  QWidget* close = find(modal, "dialogClose");
  ASSERT_TRUE(close);
  QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
  // Closing only queues the deletion. Once it is delivered, the null pointer proves that the modal
  // itself is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
  ASSERT_FALSE(above.isNull());
  EXPECT_TRUE(above->isVisible());
  EXPECT_TRUE(router.canPop());
  // One pop must empty the stack, which shows that the modal took its own entry along when it
  // closed.
  NavigationController::pop();
  EXPECT_FALSE(router.canPop());
}

// Dialogs take their size from the main window, even when another dialog is the active window, and
// a box without a given size is as large as its content (never the scroll area's capped hint).
TEST_F(DialogsTest, BoxesAreSizedFromTheMainWindowNotTheDialogBelow) {
  struct Case {
    QSize window;
    QSize wizard;  // 70 % + 40 by 80 % + 40
  };
  // 1280 x 0.7 + 40 = 936 and 720 x 0.8 + 40 = 616 for the first window; 1920 x 0.7 + 40 = 1384
  // and 1080 x 0.8 + 40 = 904 for the second.
  for (const Case& c : {Case{{1280, 720}, {936, 616}}, Case{{1920, 1080}, {1384, 904}}}) {
    window.resize(c.window);
    window.show();
    QApplication::setActiveWindow(&window);
    QPointer<CustomAlertBox> below = CustomAlertBox::open(new CustomReportFileModal(nullptr, nullptr));
    // Makes the dialog the active window, so a size taken from the active window instead of the
    // main one would come out wrong below.
    QApplication::setActiveWindow(below);
    ASSERT_EQ(QApplication::activeWindow(), below.data());
    EXPECT_EQ(CustomAlertBox::mainWindow(), &window);
    EXPECT_EQ(CustomAlertBox::windowShare(0.7, 40, 0.8, 40), c.wizard);

    auto* tall = new QWidget;
    // 5000 px is taller than both windows, so the box has to stop at the window's height and
    // scroll the rest.
    tall->setMinimumSize(300, 5000);
    QPointer<CustomAlertBox> sized = CustomAlertBox::open(new QLabel("body"), Qt::black, c.wizard);
    QPointer<CustomAlertBox> bounded = CustomAlertBox::open(tall);
    EXPECT_EQ(sized->size(), c.wizard) << c.window.width();
    EXPECT_EQ(bounded->height(), c.window.height()) << "a content taller than the window scrolls";
    // The box must be at least 48 px wider than its content, here 348 px, or the content would
    // lose width to what surrounds it.
    EXPECT_GE(bounded->width(), 300 + 48);
    EXPECT_TRUE(sized->isSizeGripEnabled());
    EXPECT_EQ(sized->parentWidget(), below.data()) << "stacks on the dialog it was opened from";
    while (router.canPop()) NavigationController::pop();
    // Deletes the three popped dialogs now, so that the next window size starts without them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The export question shows its title, question and both buttons whole.
TEST_F(DialogsTest, ExportQuestionIsNotClipped) {
  window.resize(1280, 720);
  window.show();
  QApplication::setActiveWindow(&window);
  CustomAlertBox* box = CustomAlertBox::open(new CustomReportFileModal(nullptr, nullptr));
  QCoreApplication::processEvents();
  auto* scroll = box->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  QWidget* viewport = scroll->viewport();
  for (const char* name : {"dialogTitle", "dialogWarning", "dialogButton:Excel", "dialogButton:Csv"}) {
    QWidget* w = find(box, name);
    ASSERT_TRUE(w) << name;
    // A widget scrolled out of view still counts as visible in Qt, so its rectangle is compared
    // with the viewport as well.
    const QRect shown(w->mapTo(viewport, QPoint(0, 0)), w->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << name << " lies outside the dialog's visible area";
    EXPECT_TRUE(w->isVisible()) << name;
  }
  NavigationController::pop();
}

TEST_F(DialogsTest, LongWarningsAreCutAtTheirLineLimit) {
  const QString longText = QString("word ").repeated(200).trimmed();
  auto* custom = new CustomDeleteConfirmationModal("x", longText, nullptr);
  const QString shown = static_cast<QLabel*>(find(custom, "dialogWarning"))->text();
  // Three line breaks make four lines, the limit for this warning; the 200 words would need far
  // more, so the text has to end in an ellipsis.
  EXPECT_EQ(shown.count('\n'), 3);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  delete custom;
}

// With QUORVEL_SCREENSHOT_DIR set, a picture of the window with the dialog open over it.
void shootOver(QWidget* window, QWidget* dialog, const QString& name) {
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  layout_check::settle();
  QImage picture = window->grab().toImage();
  QPainter p(&picture);
  // The dialog is a window of its own, so a grab of the main window leaves it out. Both geometries
  // are in screen coordinates, and their difference is the place of the dialog in the picture.
  p.drawPixmap(dialog->geometry().topLeft() - window->geometry().topLeft(), dialog->grab());
  p.end();
  QDir().mkpath(dir);
  picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The version notes: the close icon at 12 px (the other dialogs' at 20), each note in 16 px light.
TEST_F(DialogsTest, VersionNotesDrawTheirCloseIconSmallAndTheirRowsLight) {
  auto* notes =
      new CustomMessageDescriptionsModal("About", "Version 1.2.0", {"First", "Second"}, QSize(1280, 720));
  auto* close = notes->findChild<CustomHoverIconButton*>("dialogClose");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->sizeHint(), QSize(12, 12));
  const auto rows = notes->findChildren<QLabel*>("descriptionRow");
  ASSERT_EQ(rows.size(), 2);
  for (const QLabel* row : rows) {
    EXPECT_EQ(row->font().pixelSize(), 16);
    EXPECT_EQ(row->font().weight(), QFont::Light);
  }
  auto* del = new CustomDeleteConfirmationModal("test", std::nullopt, nullptr);
  EXPECT_EQ(del->findChild<CustomHoverIconButton*>("dialogClose")->sizeHint(), QSize(20, 20));
  delete notes;
  delete del;
}

// The question before a download is stopped shows both of its buttons whole in every language.
TEST_F(DialogsTest, CancelDownloadButtonsAreWholeInEveryLanguage) {
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    LocaleSettings::instance().setLocale(locale);
    std::unique_ptr<QWidget> window(layout_check::framed(new QWidget, QSize(1280, 720)));
    CustomAlertBox* box =
        CustomAlertBox::open(new CustomCancelDownloadConfirmationModal(QStringLiteral("Test 12"), nullptr));
    layout_check::settle();
    auto* question = static_cast<QWidget*>(box->content());
    const auto buttons = question->findChildren<CustomButton*>();
    ASSERT_EQ(buttons.size(), 2);
    for (const CustomButton* b : buttons) {
      // The accessible name holds the full title, so a title shortened to fit the button would
      // differ from it.
      EXPECT_EQ(b->shownTitle(), b->accessibleName()) << b->accessibleName().toStdString();
      // The button's right edge, mapped into the question, must not pass the question's own width:
      // a button can show its whole title and still be pushed out at the side.
      EXPECT_LE(b->mapTo(question, QPoint(b->width(), 0)).x(), question->width())
          << b->accessibleName().toStdString();
    }
    EXPECT_EQ(layout_check::faults(box), "");
    // The suffix becomes part of the file name, so the pictures of the three languages do not
    // overwrite each other.
    const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                           : locale == AppLocale::br ? QStringLiteral("br")
                                                     : QStringLiteral("es");
    shootOver(window.get(), box, QStringLiteral("cancel_download_question_%1").arg(suffix));
    // Gone before the version notes open, so those are checked and pictured without the question
    // beneath them.
    delete box;
    // The version notes over the same window.
    CustomAlertBox* notes = CustomAlertBox::open(new CustomMessageDescriptionsModal(
        t().views.kavelSettingsUpdate.versionTitle,
        t().views.kavelSettingsUpdate.versionSubtitle({.version = "3.10.0"}),
        {QStringLiteral("Faster downloads of long tests."),
         QStringLiteral("The clock keeps its time after a restart.")},
        QSize(1280, 720)));
    layout_check::settle();
    EXPECT_EQ(layout_check::faults(notes), "");
    shootOver(window.get(), notes, QStringLiteral("version_notes_%1").arg(suffix));
    delete notes;
  }
  LocaleSettings::instance().setLocale(AppLocale::en);
}

// A press on the window beneath closes the top-most dialog only, without a result, and never reaches the
// control it falls on; a press inside the dialog keeps it open. The press goes through the window, as a
// real one does.
TEST_F(DialogsTest, APressOutsideClosesOnlyTheTopDialog) {
  // Dialogs that earlier tests left open would be the top-most ones.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QDialog*>(w) && w->isVisible()) w->close();
  window.resize(1280, 720);
  auto* beneath = new QPushButton(QStringLiteral("beneath"), &window);
  // Both presses on the main window, at (20, 20) and (60, 30), fall on this button. The first must
  // only close a dialog; the second must count as a click.
  beneath->setGeometry(0, 0, 200, 40);
  int beneathClicks = 0;
  QObject::connect(beneath, &QPushButton::clicked, [&] { ++beneathClicks; });
  window.show();
  // The presses below go to window handles, which exist only once the native windows are made, so
  // each window is waited for before it is used.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);
  int confirmed = 0;
  QPointer<CustomAlertBox> lower =
      CustomAlertBox::open(new CustomDeleteConfirmationModal("test", std::nullopt, [&] { ++confirmed; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(lower));
  QApplication::setActiveWindow(lower);
  QPointer<CustomAlertModal> upper =
      CustomAlertModal::open(QString(), {new QLabel(QStringLiteral("page"))}, Qt::white);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(upper));

  // Four pixels above the bottom edge: still inside the dialog, but away from its page and its
  // close icon.
  QTest::mouseClick(upper->windowHandle(), Qt::LeftButton, {},
                    QPoint(upper->width() / 2, upper->height() - 4));
  QCoreApplication::processEvents();
  ASSERT_FALSE(upper.isNull());
  EXPECT_TRUE(upper->isVisible()) << "a press inside keeps the dialog";

  // This point lies inside the lower dialog but outside the upper one, so it counts as a press
  // outside for the upper one alone.
  QTest::mouseClick(lower->windowHandle(), Qt::LeftButton, {}, QPoint(4, lower->height() / 2));
  QCoreApplication::processEvents();
  // A closed dialog is hidden first and deleted later, so either state counts as closed.
  EXPECT_TRUE(upper.isNull() || !upper->isVisible()) << "the dialog above closes";
  ASSERT_FALSE(lower.isNull());
  EXPECT_TRUE(lower->isVisible()) << "the dialog below stays";

  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
  QCoreApplication::processEvents();
  EXPECT_TRUE(lower.isNull() || !lower->isVisible());
  EXPECT_EQ(confirmed, 0) << "closed without a result";
  EXPECT_EQ(beneathClicks, 0) << "the press closed the dialog and went no further";
  EXPECT_FALSE(router.canPop());
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(60, 30));
  EXPECT_EQ(beneathClicks, 1) << "with no dialog open the window takes presses again";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The framed dialogs are shaped to their rounded panel, so that no display shows the square corners
// around it (without a compositor those of a translucent window are black).
TEST_F(DialogsTest, FramedDialogsHaveNoSquareCorners) {
  window.resize(1280, 720);
  window.show();
  QApplication::setActiveWindow(&window);
  // Functions rather than ready dialogs, so that each one is opened, checked and popped before the
  // next appears.
  const std::pair<const char*, std::function<QDialog*()>> dialogs[] = {
      {"delete",
       [] { return CustomAlertBox::open(new CustomDeleteConfirmationModal("test", std::nullopt, nullptr)); }},
      {"export", [] { return CustomAlertBox::open(new CustomReportFileModal(nullptr, nullptr)); }},
      {"web page",
       [] { return CustomAlertModal::open(QString(), {new QLabel(QStringLiteral("page"))}, Qt::white); }},
  };
  for (const auto& [name, open] : dialogs) {
    QDialog* dialog = open();
    QCoreApplication::processEvents();
    const QRegion shape = dialog->mask();
    const QRect r = dialog->rect();
    // A widget without a mask returns an empty region, which contains no corner either. Ruling
    // that out first keeps the corner checks from passing for nothing.
    EXPECT_FALSE(shape.isEmpty()) << name;
    for (const QPoint corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
      EXPECT_FALSE(shape.contains(corner)) << name << " corner " << corner.x() << "," << corner.y();
    // The middle of the top and left edges and the centre must belong to the shape: only the
    // corners may be cut, not a whole strip along a side.
    for (const QPoint edge : {QPoint(r.center().x(), 0), QPoint(0, r.center().y()), r.center()})
      EXPECT_TRUE(shape.contains(edge)) << name << " edge " << edge.x() << "," << edge.y();
    NavigationController::pop();
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Renders every component to PNG under QUORVEL_SHOT_DIR for a look.
TEST(Gallery, EveryComponentRendersToPng) {
  quorvel::VirtualScheduler scheduler;
  // In place before the widgets are built, so that whatever they schedule lands on the virtual
  // clock and runPending can carry it out before the page is drawn.
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  QWidget page;
  page.setStyleSheet("background: #1E1E1E; color: white;");
  auto* l = new QVBoxLayout(&page);
  VersionControlModel versions;
  // One entry, so that the version dropdown is built from a list that is not empty.
  versions.versions.push_back(
      std::make_shared<AppVersionUpdateModel>("", VersionModel{.major = 1, .minor = 2}));
  // The dialog contents stand here as plain widgets without a box, so they need no router.
  std::vector<QWidget*> items = {
      new CustomAppBar(std::make_shared<CustomAppBarCubit>(CustomAppBarTypeEnum::routes)),
      new CustomButton({.title = "Watch", .icon = "arrowWatch", .iconAtEnd = true, .onTap = [] {}}),
      new CustomTextIconButton({.title = "Save", .icon = "filter", .onTap = [] {}}),
      new CustomExtendedTileButton({.title = "Settings", .subtitle = "System"}),
      new CustomToggleComponent({.value = true}),
      new CustomCheckBoxTile({.value = true, .title = "Option"}),
      new CustomTextFormField(
          {.hint = "Name",
           .initialText = "ab",
           .validator = [](const QString&) { return std::optional<QString>("Too short"); }}),
      new CustomTextFormField({.hint = "Password", .isPassword = true}),
      new CustomSearchFormField({.hint = "Search"}),
      new CustomIntDropdown(5, 1, 59, nullptr),
      new CustomLanguageDropdown(LanguageEnum::english, nullptr),
      new CustomVersionDropdown(versions, nullptr, nullptr),
      new CustomTextTooltip("?", QColor(0xA5, 0xA5, 0xA5), "Explains the option"),
      new CustomDeleteConfirmationModal("test", std::nullopt, nullptr),
      new CustomReportFileModal(nullptr, nullptr),
      new CustomMessageDescriptionsModal("Version 1.2.0", "Changes", {"First", "Second"}, QSize(1280, 720)),
  };
  // Adding a widget to the layout makes it a child of the page, which deletes it at the end of the
  // test.
  for (QWidget* w : items) l->addWidget(w);
  l->addStretch(1);
  auto side = std::make_shared<SideBarCubit>(SidebarRoutesConstants::kAccountRoutes());
  // Stays outside the page and has no parent, so it is shown and grabbed by itself and deleted by
  // hand.
  auto* sideBar = new CustomSideBar(side, true);
  sideBar->setFixedHeight(520);
  page.resize(1280, 2200);
  page.show();
  scheduler.runPending();
  const QString dir = qEnvironmentVariable("QUORVEL_SHOT_DIR");
  // grab draws the widget and not the screen, so the page comes out at its full height of 2200 px.
  // The null checks run even when no folder is set.
  const QImage all = page.grab().toImage();
  EXPECT_FALSE(all.isNull());
  for (QWidget* w : items) EXPECT_FALSE(w->grab().isNull());
  // Texts never render as markup.
  for (const QLabel* label : page.findChildren<const QLabel*>()) {
    // Labels without text have nothing to interpret and are skipped.
    if (!label->text().isEmpty()) {
      // By default a QLabel guesses from its text whether it is rich text, so a name that contains
      // tags would be drawn as markup. Plain text shows it as it was typed.
      EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
  }
  sideBar->show();
  EXPECT_FALSE(sideBar->grab().isNull());
  if (!dir.isEmpty()) {
    all.save(dir + "/gallery.png");
    sideBar->grab().save(dir + "/side_bar.png");
  }
  delete sideBar;
}

}  // namespace
