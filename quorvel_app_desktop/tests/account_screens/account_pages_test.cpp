/*
 * Drives the account pages as real widgets over the in-memory account and checks what they show,
 * what they send, and what cancelling, leaving or signing out writes. One fixture owns the fake,
 * installs its virtual scheduler and builds a cubit; a test that must replace a service makes a
 * second cubit over the same fake. Input comes as key and mouse events or is put straight into a
 * page's rows, after which the scheduler has to run before field reports and cloud answers arrive.
 * Other tests place a page in a sized window and measure its geometry and pixels.
 */
#include "../shared_ui/layout_check.h"
#include "account_fakes.h"

#include "account_screens/account/account_module.h"
#include "account_screens/account/pages/account_pages.h"
#include "account_screens/account/pages/account_table_pages.h"
#include "account_screens/account/pages/settings_page.h"
#include "domain/models/device_model.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/fields/custom_text_form_field.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using account_test::FakeAccount;

namespace {

// Googletest builds a new fixture for each test, so the log, the result queue, the stores and the
// cubit start afresh. State outside the fixture, such as the current locale and open top-level
// windows, has to be put back by hand.
class AccountPagesTest : public ::testing::Test {
 protected:
  // Drops alerts raised while the fake and the cubit were built, so the later checks speak of the
  // test body alone.
  void SetUp() override { fake.sink.alerts.clear(); }
  void TearDown() override {
    // The account dialogs are windows of their own, so they are looked for among the top-level
    // widgets and told apart by type.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<CustomAlertBox*>(w)) w->deleteLater();
    QCoreApplication::processEvents();
  }
  // Calls still waiting for their answer get it while the cubit lives, so their frames end.
  ~AccountPagesTest() override { fake.scheduler.advanceBy(fake.latencyMs); }
  // Shows a page as the account shell would, and saves a picture of it when asked to.
  void shoot(QWidget* page, const QString& name) {
    QWidget frame;
    frame.setStyleSheet(QStringLiteral("background: #1E1E1E;"));
    auto* l = new QHBoxLayout(&frame);
    l->setContentsMargins(0, 0, 0, 0);
    // The side menu takes 245 of the 1280 pixels, so the page is drawn at about the width it has
    // in the shell. The tests that use layout_check::framed pass the same 245.
    auto* side = new AccountWrapView;
    side->setFixedWidth(245);
    l->addWidget(side);
    page->setParent(&frame);
    l->addWidget(page, 1);
    frame.resize(1280, 760);
    frame.show();
    QCoreApplication::processEvents();
    // Fifty virtual milliseconds let short timers fire, yet stay below the default latency of 100,
    // so a cloud call begun by showing the page is still unanswered in the picture. The events are
    // processed again afterwards so that the changes are drawn.
    fake.scheduler.advanceBy(50);
    QCoreApplication::processEvents();
    const QString shots = qEnvironmentVariable("QUORVEL_SHOT_DIR");
    if (!shots.isEmpty()) frame.grab().save(shots + "/account_" + name + ".png");
    // The pages passed in live on the stack. If the page stayed a child, the frame's destructor
    // would delete it, and it would be destroyed a second time at the end of its own scope.
    page->setParent(nullptr);
  }
  // Types over what the field holds, as a user would; the field reports on the next turn.
  void type(CustomTextFormField* field, const QString& text) {
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), text);
    fake.scheduler.runPending();
  }
  // Covers the alerts alone, in the order they came; snack bars are recorded in their own list.
  QStringList alertTexts() const {
    QStringList out;
    for (const auto& a : fake.sink.alerts) out << a.message;
    return out;
  }

  // The order of these three matters. The scheduler scope and the cubit are built from the fake,
  // and destruction runs backwards, so the cubit goes first and the fake with its scheduler last.
  FakeAccount fake;
  quorvel::ScopedSchedulerInstance schedulerScope{fake.scheduler};
  std::shared_ptr<AccountCubit> cubit = std::make_shared<AccountCubit>(fake.services());
};

TEST_F(AccountPagesTest, PasswordRowOnlyForEmailSignIns) {
  for (const bool provider : {false, true}) {
    // The fixture's cubit was built from an unchanged table, so replacing an entry needs a table
    // and a cubit of its own.
    AccountServices s = fake.services();
    s.isProviderSignIn = [provider] { return provider; };
    auto holder = std::make_shared<AccountCubit>(s);
    SettingsPage page(holder);
    auto* row = page.findChild<CustomTextFormField*>(QStringLiteral("passwordRow"));
    // A provider sign-in must have no such row at all, not just a hidden one, since findChild
    // would find a hidden widget as well.
    EXPECT_EQ(row != nullptr, !provider) << provider;
    if (row) {
      // The placeholder is a fixed run of ten asterisks, so it tells nothing about the password's
      // length.
      EXPECT_EQ(row->lineEdit()->placeholderText(), "**********");
    }
    if (!provider) shoot(&page, QStringLiteral("settings"));
  }
}

// The settings page and its dialogs at the program's first window size and at full HD: nothing cut,
// no sideways scrolling, no label wider than itself; an e-mail too long for its field is elided and
// shown whole in its tooltip.
TEST_F(AccountPagesTest, SettingsPageAndDialogsFitTheWindow) {
  const QString email =
      QStringLiteral("ana.maria.lima.de.souza.consultoria.acustica@example-engineering.com.br");
  fake.user.email = email;
  // A wide logo: red, green and blue thirds; the box shows its middle.
  QTemporaryDir dir;
  // Columns 0 to 79 are red, 80 to 159 green and 160 to 239 blue. The height already equals the
  // 80-pixel box, so a centred cut takes exactly the green third.
  QImage wide(240, 80, QImage::Format_RGB32);
  for (int third = 0; third < 3; ++third)
    for (int x = third * 80; x < third * 80 + 80; ++x)
      for (int y = 0; y < 80; ++y)
        wide.setPixel(x, y, QColor(third == 0 ? Qt::red : third == 1 ? Qt::green : Qt::blue).rgb());
  const QString logoFile = dir.filePath(QStringLiteral("company-logo.png"));
  ASSERT_TRUE(wide.save(logoFile));
  AccountServices services = fake.services();
  services.logoFile = [logoFile] { return logoFile; };
  auto holder = std::make_shared<AccountCubit>(services);
  for (const auto& size : layout_check::kWindowSizes) {
    const layout_check::UseLocale locale(size.locale);
    // Made with new because the window takes the page as a child and deletes it with itself.
    auto* page = new SettingsPage(holder);
    std::unique_ptr<QWidget> window(layout_check::framed(page, size.size, 245));
    fake.scheduler.advanceBy(50);
    layout_check::settle();
    EXPECT_EQ(layout_check::faults(window.get()), "") << size.name;
    CustomTextFormField* shown = nullptr;
    // The field is found by its full text, which it keeps apart from what its line edit displays;
    // the line edit may hold the shortened form.
    for (auto* f : page->findChildren<CustomTextFormField*>())
      if (f->text() == email) shown = f;
    ASSERT_NE(shown, nullptr) << "the field keeps the whole e-mail";
    // The narrow window is the case where the address does not fit: the line edit must then end in
    // the ellipsis character, U+2026, and the tooltip must carry the whole address. At the wider
    // size it has to appear uncut.
    if (size.size.width() == 1280) {
      EXPECT_TRUE(shown->lineEdit()->text().endsWith(QChar(0x2026))) << "elided at " << size.name;
      EXPECT_EQ(shown->toolTip(), email);
    } else {
      EXPECT_EQ(shown->lineEdit()->text(), email) << "whole at " << size.name;
    }
    auto* logo = page->findChild<QLabel*>(QStringLiteral("companyLogo"));
    ASSERT_NE(logo, nullptr);
    const QImage shownLogo = logo->pixmap().toImage();
    EXPECT_EQ(shownLogo.size(), QSize(80, 80));
    // Pixel 5 of the box comes from column 85 of the file when the cut is centred, which is green.
    // A cut starting at the left end would give column 5, which is red.
    EXPECT_EQ(QColor(shownLogo.pixel(5, 40)), QColor(Qt::green)) << "the logo's middle, not its left end";
    layout_check::shoot(window.get(), QStringLiteral("account_settings_%1").arg(QLatin1String(size.name)));
    // The dialogs are held as functions and opened one at a time in the loop, so each is measured
    // and deleted before the next one exists.
    const std::pair<const char*, std::function<QWidget*()>> dialogs[] = {
        {"name", [&] { return page->openDialog(SettingsPage::Dialog::userName); }},
        {"company_register", [&] { return page->openDialog(SettingsPage::Dialog::companyRegister); }},
        {"password", [&] { return page->openPasswordDialog(); }},
    };
    for (const auto& [name, open] : dialogs) {
      // The open functions may return a widget inside the dialog; window() climbs to the top-level
      // box, which is what has to be measured and deleted.
      QWidget* dialog = open()->window();
      layout_check::settle();
      EXPECT_EQ(layout_check::faults(dialog), "") << name << " at " << size.name;
      // Each field stands out from the dialog around it.
      const QImage drawn = dialog->grab().toImage();
      const auto* content = qobject_cast<CustomAlertBox*>(dialog)->content();
      // The background is sampled 4 pixels in from the content's left edge at half its height,
      // then compared with a point just inside the corner of each line edit, away from the text.
      // Both points are mapped to the dialog because the picture is taken of the whole dialog.
      const QColor around = drawn.pixelColor(content->mapTo(dialog, QPoint(4, content->height() / 2)));
      const auto fields = dialog->findChildren<CustomTextFormField*>();
      ASSERT_FALSE(fields.isEmpty()) << name;
      for (const CustomTextFormField* f : fields) {
        const QPoint inside = f->lineEdit()->mapTo(dialog, QPoint(1, 1));
        EXPECT_NE(drawn.pixelColor(inside), around) << name << ": a field melts into the dialog";
      }
      layout_check::shoot(
          dialog, QStringLiteral("account_dialog_%1_%2").arg(QLatin1String(name), QLatin1String(size.name)));
      delete dialog;
    }
    window.reset();
    // Taking a page down can start a write of the user. Two latencies of virtual time let it
    // finish before the next window size is tried.
    fake.scheduler.advanceBy(200);
    layout_check::settle();
  }
}

TEST_F(AccountPagesTest, NameDialogRefusesTwoCharactersAndCancelRestoresTheStoredName) {
  // On the heap because the test deletes it midway to see what leaving the page sends.
  auto* page = new SettingsPage(cubit);
  QWidget* dialog = page->openDialog(SettingsPage::Dialog::userName);
  auto* field = dialog->findChild<CustomTextFormField*>(QStringLiteral("dialogField"));
  ASSERT_NE(field, nullptr);
  type(field, QStringLiteral("Al"));
  // The page's values follow the typing even when the text is invalid; the length is checked on
  // submit. "Al" has two characters against a minimum of three, so the field gets a message and no
  // call is logged.
  EXPECT_EQ(page->values.userName, "Al");
  page->submit(SettingsPage::Dialog::userName);
  EXPECT_TRUE(fake.calls.isEmpty());
  EXPECT_EQ(field->validateMessage(), t().validator.validatorHelper.string({.minLength = 3}));
  // The cancel goes through the cubit, not the page, and the page must follow it: its value
  // returns from "Al" to the stored "Ana Lima".
  cubit->handleCancelChanges();
  fake.scheduler.advanceBy(200);
  EXPECT_EQ(page->values.userName, "Ana Lima");

  // A valid name is sent; leaving the page writes the user once.
  type(page->openDialog(SettingsPage::Dialog::userName)
           ->findChild<CustomTextFormField*>(QStringLiteral("dialogField")),
       QStringLiteral("Ana Souza"));
  page->submit(SettingsPage::Dialog::userName);
  // Submitting logs updateName at once, and this step delivers its answer. It has to come before
  // the delete, so that the new name is accepted by the time the page goes.
  fake.scheduler.advanceBy(100);
  delete page;
  fake.scheduler.advanceBy(100);
  // The fake's updateName does not change the user, so "Ana Souza" in the second entry shows that
  // the accepted name was carried into the user sent on leaving. The refused "Al" appears in
  // neither entry.
  EXPECT_EQ(fake.calls, (QStringList{"updateName:Ana Souza", "updateUser:Ana Souza"}));
}

TEST_F(AccountPagesTest, PasswordDialogShowsMismatchAndSendsNothing) {
  SettingsPage page(cubit);
  QWidget* dialog = page.openPasswordDialog();
  const auto fields = dialog->findChildren<CustomTextFormField*>();
  // The three fields are told apart by position: current password, new password, confirmation. The
  // log line, with the current one before the arrow and the new one after it, confirms that order.
  ASSERT_EQ(fields.size(), 3);
  type(fields[0], QStringLiteral("old123"));
  type(fields[1], QStringLiteral("new456"));
  type(fields[2], QStringLiteral("new457"));
  // The confirmation differs from the new password in its last character alone, 7 against 6. The
  // message must appear on the third field, and the same dialog must still accept a corrected
  // entry.
  page.submitPassword();
  EXPECT_TRUE(fake.calls.isEmpty());
  EXPECT_EQ(fields[2]->validateMessage(), t().validator.validatorHelper.passwordNotMatched);
  type(fields[2], QStringLiteral("new456"));
  page.submitPassword();
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls, QStringList{"updatePassword:old123>new456"});
}

// The password dialog keeps what was typed before, but a field that takes the focus has it selected, so
// that what the user types replaces the old text instead of being added to it behind the dots.
TEST_F(AccountPagesTest, PasswordDialogTypingReplacesTheKeptText) {
  auto* shown = new SettingsPage(cubit);
  SettingsPage& page = *shown;
  std::unique_ptr<QWidget> window(layout_check::framed(shown, QSize(1280, 720), 245));
  layout_check::settle();
  // Qt reports a focus widget just for the active window, so the window and later the dialog are
  // activated before any check of the focus.
  QApplication::setActiveWindow(window.get());
  // The values are set before the dialog opens, since it fills its fields from them as it is
  // built.
  page.values.currentPassword = QString::fromUtf8("wrong1");
  page.values.newPassword = QString::fromUtf8("new456");
  page.values.confirmPassword = QString::fromUtf8("new456");
  QWidget* dialog = page.openPasswordDialog()->window();
  layout_check::settle();
  QApplication::setActiveWindow(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
  const auto fields = dialog->findChildren<CustomTextFormField*>();
  ASSERT_EQ(fields.size(), 3);
  EXPECT_EQ(fields[0]->text(), "wrong1") << "the dialog shows what was typed before";
  // The order of the two ways in matters: the click puts the focus on the first field, and Tab
  // then moves it from there to the second.
  for (const char* key : {"mouse", "tab"}) {
    CustomTextFormField* field = key == std::string("mouse") ? fields[0] : fields[1];
    if (key == std::string("mouse")) {
      // The click lands 4 pixels from the right edge, past the short text. An ordinary click there
      // would put the caret at the end and typing would give "wrong1right7"; the expected text is
      // "right7".
      QTest::mouseClick(field->lineEdit(), Qt::LeftButton, {}, QPoint(field->lineEdit()->width() - 4, 10));
    } else {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field->lineEdit()) << key;
    QTest::keyClicks(field->lineEdit(), QStringLiteral("right7"));
    fake.scheduler.runPending();
    EXPECT_EQ(field->text(), "right7") << key;
  }
  // The typed text must also reach the page's values, because submitting reads those and not the
  // fields.
  EXPECT_EQ(page.values.currentPassword, "right7");
  EXPECT_EQ(page.values.newPassword, "right7");
  delete dialog;
}

// The password dialog is laid out like the one-field dialogs: a close cross of the dialogs' size and
// fields of the height the page gives them.
TEST_F(AccountPagesTest, PasswordDialogIsLaidOutLikeTheOtherAccountDialogs) {
  SettingsPage page(cubit);
  // Both kinds of dialog are held to the same numbers, so changing the size of one alone fails
  // here. The flag printed with a failure is 1 for the password dialog.
  for (const bool password : {false, true}) {
    QWidget* dialog =
        (password ? page.openPasswordDialog() : page.openDialog(SettingsPage::Dialog::userName))->window();
    layout_check::settle();
    auto* close = dialog->findChild<CustomHoverIconButton*>();
    ASSERT_NE(close, nullptr);
    EXPECT_LE(close->height(), 32) << password;
    EXPECT_LE(close->width(), 32) << password;
    for (const CustomTextFormField* f : dialog->findChildren<CustomTextFormField*>()) {
      // The height and width belong to the named box inside the field, so that is what is
      // measured.
      const QWidget* box = f->findChild<QWidget*>(QStringLiteral("fieldBox"));
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->height(), 65) << password;
      EXPECT_EQ(box->width(), 416) << password;
    }
    delete dialog;
  }
}

// Without a logo file of the company the logo box shows the program's logo whole, scaled into the box,
// not a cut out of its middle.
TEST_F(AccountPagesTest, WithoutACompanyLogoTheProgramLogoShowsWhole) {
  AccountServices services = fake.services();
  services.logoFile = [] { return QString(); };
  auto holder = std::make_shared<AccountCubit>(services);
  SettingsPage page(holder);
  auto* logo = page.findChild<QLabel*>(QStringLiteral("companyLogo"));
  ASSERT_NE(logo, nullptr);
  // Converted to a format with an alpha channel so that the pixel test below can tell solid from
  // see-through pixels.
  const QImage shown = logo->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(shown.isNull()) << "no placeholder drawn";
  // At most 80 rather than exactly 80: a logo that is not square leaves one side shorter when it
  // is scaled whole into the box.
  EXPECT_LE(shown.width(), 80);
  EXPECT_LE(shown.height(), 80);
  // The logo's round mark, in the accent colour, sits at its left end: it must be in the box.
  int accent = 0;
  for (int x = 0; x < shown.width(); ++x)
    for (int y = 0; y < shown.height(); ++y) {
      // A pixel counts when it is nearly solid and each channel is less than 24 away from 235,
      // 110, 42. For example 220, 120, 50 is off by 15, 10 and 8 and counts. The tolerance takes
      // in pixels blended by the scaling, and asking for more than ten keeps a few stray ones from
      // passing.
      const QColor c = shown.pixelColor(x, y);
      if (c.alpha() > 200 && qAbs(c.red() - 0xEB) < 24 && qAbs(c.green() - 0x6E) < 24 &&
          qAbs(c.blue() - 0x2A) < 24)
        ++accent;
    }
  EXPECT_GT(accent, 10) << "the logo's mark is cut away";
}

TEST_F(AccountPagesTest, EvaluatorTableAddsEditsCancelsAndDeletes) {
  EvaluatorsPage page(cubit);
  shoot(&page, QStringLiteral("evaluators"));
  // The evaluators service holds one record after loading, before the test adds anything; the
  // counts below build on it.
  ASSERT_EQ(page.evaluators.size(), 1u);
  page.add();
  ASSERT_EQ(page.evaluators.size(), 2u);
  // A new row goes in at the top, so it is row 0 and the saved evaluator moves down to row 1.
  EXPECT_TRUE(page.rows[0].editing);
  // A second "Add" is refused while the new row is empty.
  page.add();
  EXPECT_EQ(alertTexts().last(), t().views.evaluators.finishEdition);
  EXPECT_EQ(page.evaluators.size(), 2u);

  // "Al" is refused by the service; the row stays open.
  page.rows[0].typed = {QStringLiteral("Al"), QStringLiteral("R-1")};
  // The texts are put straight into the row, past the fields, so this checks what confirm does
  // with them. A refusal must leave both the open row and the stored list as they were.
  page.confirm(0);
  EXPECT_TRUE(page.rows[0].editing);
  EXPECT_EQ(fake.evaluators->records().size(), 1u);
  page.rows[0].typed = {QStringLiteral("Bruno Dias"), QStringLiteral("R-100")};
  // Evaluators are not a cloud call in the fake, so the result can be checked without moving the
  // virtual clock. The new record is stored first, in the same order as the rows.
  page.confirm(0);
  EXPECT_FALSE(page.rows[0].editing);
  ASSERT_EQ(fake.evaluators->records().size(), 2u);
  EXPECT_EQ(fake.evaluators->records()[0].name, "Bruno Dias");

  // A cancelled new row goes without touching the stored list.
  page.add();
  page.cancel(0);
  EXPECT_EQ(page.evaluators.size(), 2u);
  EXPECT_EQ(fake.evaluators->records().size(), 2u);

  // A tap on a saved row's name opens that cell only; confirming updates the row.
  page.startEdit(1, 0);
  EXPECT_NE(page.cellField(1, 0), nullptr);
  EXPECT_EQ(page.cellField(1, 1), nullptr);
  type(qobject_cast<CustomTextFormField*>(page.cellField(1, 0)), QStringLiteral("Ana L."));
  page.confirm(1);
  EXPECT_FALSE(page.rows[1].editing);
  EXPECT_EQ(fake.evaluators->records()[1].name, "Ana L.");

  page.remove(0);
  // Index 0 is used twice because the rows move up: the first call takes Bruno Dias, the second
  // the evaluator that was below.
  page.remove(0);
  EXPECT_TRUE(fake.evaluators->records().empty());
  EXPECT_TRUE(page.evaluators.empty());
  // With no rows left the page shows its empty message in place of a blank table.
  EXPECT_NE(page.findChild<QLabel*>(QStringLiteral("emptyData")), nullptr);
}

// The cells of a new row are what the user types in: each must stand out from the row's band and
// leave a line of text room to show.
TEST_F(AccountPagesTest, ANewRowsCellsCanBeSeenAndTypedInto) {
  EvaluatorsPage evaluators(cubit);
  AnalyzedCompaniesPage companies(cubit);
  AuthorizationPage authorisations(cubit);
  for (AccountTablePage* page :
       std::initializer_list<AccountTablePage*>{&evaluators, &companies, &authorisations}) {
    // Each page gets its own frame, shown before the row is added, so the new row is laid out in a
    // window that is already visible.
    QWidget frame;
    auto* l = new QHBoxLayout(&frame);
    l->addWidget(page);
    frame.resize(1280, 760);
    frame.show();
    page->add();
    QCoreApplication::processEvents();
    auto* cell = qobject_cast<CustomTextFormField*>(page->cellField(0, 0));
    ASSERT_NE(cell, nullptr);
    QLineEdit* edit = cell->lineEdit();
    // The room for text is the line edit's inner area less its text margins. It must be at least
    // one line of the font high, or letters would be cut even though the field itself looks tall
    // enough.
    const QRect textRoom = edit->contentsRect().marginsRemoved(edit->textMargins());
    EXPECT_GE(textRoom.height(), edit->fontMetrics().height());
    EXPECT_GE(edit->width(), 100);
    const QImage shown = cell->grab().toImage();
    // The sample is taken 3 pixels from the cell's left edge at half its height, clear of the
    // text, and compared with the colour of the row's band.
    EXPECT_NE(shown.pixelColor(3, shown.height() / 2), QColor(0x28, 0x27, 0x27))
        << "the cell melts into the row";
    type(cell, QStringLiteral("Bruno Dias"));
    EXPECT_EQ(page->rows[0].typed.value(0), QStringLiteral("Bruno Dias"));
    // The page is on the stack, so it has to leave the frame before the frame is destroyed.
    page->setParent(nullptr);
  }
}

// A cell opened with its pencil takes the keyboard, so typing goes into it; an open row keeps the height
// of a row, and its fields and buttons stand under their column titles.
TEST_F(AccountPagesTest, OpenCellsTakeTheKeyboardAndRowsKeepTheirColumns) {
  const AnalyzedCompanyModel metal(QStringLiteral("Metal SA"), QStringLiteral("metal@sa.co"),
                                   QStringLiteral("11.222.333/0001.81"), QStringLiteral("Campinas"));
  // One company is stored so that this table has a row with a pencil as well; the evaluators table
  // already has its one record.
  ASSERT_TRUE(cubit->addAnalyzedCompany(metal).isSuccess());
  fake.scheduler.runPending();
  auto* evaluators = new EvaluatorsPage(cubit);
  auto* companies = new AnalyzedCompaniesPage(cubit);
  const auto& ev = t().views.evaluators;
  const auto& co = t().views.analyzedCompanies;
  const std::pair<AccountTablePage*, QStringList> pages[] = {
      {evaluators, {ev.fullName, ev.registerNumber}},
      {companies, {co.companyName, co.email, co.register_, co.location}},
  };
  for (const auto& [page, titles] : pages) {
    std::unique_ptr<QWidget> window(layout_check::framed(page, QSize(1280, 720), 245));
    fake.scheduler.advanceBy(50);
    layout_check::settle();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const QString title = titles.join(',');
    // The number in the pencil's name is the column, so this one opens the second cell. With a
    // single saved row the first match belongs to row 0.
    QWidget* pencil = page->findChild<QWidget*>(QStringLiteral("edit1"));
    ASSERT_NE(pencil, nullptr) << title.toStdString();
    QTest::mouseClick(pencil, Qt::LeftButton, {}, pencil->rect().center());
    layout_check::settle();
    auto* cell = qobject_cast<CustomTextFormField*>(page->cellField(0, 1));
    ASSERT_NE(cell, nullptr) << title.toStdString();
    ASSERT_EQ(QApplication::focusWidget(), cell->lineEdit())
        << title.toStdString() << ": the opened cell has no keyboard";
    // The digit goes to whatever widget has the focus, not to the cell by name, so it arrives in
    // the row just when the opened cell really took the keyboard. Checking the end of the text
    // holds whether the digit is added or replaces a selection.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("9"));
    fake.scheduler.runPending();
    EXPECT_TRUE(page->rows[0].typed.value(1).endsWith('9')) << title.toStdString();

    // A new row: every cell open.
    page->add();
    layout_check::settle();
    EXPECT_EQ(layout_check::faults(window.get()), "") << title.toStdString();
    // Global coordinates are used because the column titles and the cells have different parents,
    // whose local positions cannot be compared.
    auto xRange = [](QWidget* w) {
      const int left = w->mapToGlobal(QPoint(0, 0)).x();
      return std::pair<int, int>(left, left + w->width());
    };
    // Collects the visible title labels from left to right with "Actions" last: three for the
    // evaluators, five for the companies. The exact count catches a title that is missing and one
    // whose text appears twice, which would shift the indexes below.
    QList<QLabel*> heads;
    for (const QString& text : titles + QStringList{t().views.authorization.actions})
      for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text() == text && l->isVisible()) heads << l;
    ASSERT_EQ(heads.size(), titles.size() + 1) << title.toStdString();
    for (int c = 0; c < titles.size(); ++c) {
      QWidget* field = page->cellField(0, c);
      ASSERT_NE(field, nullptr);
      const auto [fl, fr] = xRange(field);
      const int columnLeft = xRange(heads[c]).first;
      // The last data column ends where "Actions" begins, so the extra title makes c + 1 valid for
      // every column. A field may start up to 2 pixels left of its title but must not reach the
      // next one.
      const int nextLeft = xRange(heads[c + 1]).first;
      EXPECT_GE(fl, columnLeft - 2) << titles[c].toStdString();
      EXPECT_LE(fr, nextLeft) << titles[c].toStdString();
      // The row's band is not named, so it is found by climbing from the field to the first
      // ancestor with a minimum height of 50. Changing that minimum breaks this search as well as
      // the limit of 60.
      QWidget* band = field->parentWidget();
      while (band && band->minimumHeight() != 50) band = band->parentWidget();
      ASSERT_NE(band, nullptr);
      EXPECT_LE(band->height(), 60) << titles[c].toStdString() << ": an open row grows";
    }
    QWidget* confirm = page->findChild<QWidget*>(QStringLiteral("confirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_GE(xRange(confirm).first, xRange(heads.last()).first - 2)
        << "the row's buttons stand under \"Actions\"";
    layout_check::shoot(
        window.get(),
        QStringLiteral("account_table_%1").arg(page == evaluators ? "evaluators" : "companies"));
  }
}

// A cancel saves nothing and says nothing: of an opened saved cell and of a new row, on both editable
// tables. "Add" gives the new row's first cell the keyboard, so what is typed goes into it.
TEST_F(AccountPagesTest, CancelIsSilentAndAddGivesTheNewRowTheKeyboard) {
  const AnalyzedCompanyModel metal(QStringLiteral("Metal SA"), QStringLiteral("metal@sa.co"),
                                   QStringLiteral("11.222.333/0001.81"), QStringLiteral("Campinas"));
  // Gives the companies table a saved row to open and cancel.
  ASSERT_TRUE(cubit->addAnalyzedCompany(metal).isSuccess());
  fake.scheduler.runPending();
  auto* evaluators = new EvaluatorsPage(cubit);
  auto* companies = new AnalyzedCompaniesPage(cubit);
  // The casts give both entries the base type, which the braced list needs to have one element
  // type.
  for (AccountTablePage* page :
       {static_cast<AccountTablePage*>(evaluators), static_cast<AccountTablePage*>(companies)}) {
    std::unique_ptr<QWidget> window(layout_check::framed(page, QSize(1280, 720), 245));
    fake.scheduler.advanceBy(50);
    layout_check::settle();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // The first record's fields, and the number of rows.
    const auto first = [page]() -> QStringList {
      if (auto* e = dynamic_cast<EvaluatorsPage*>(page))
        return {e->evaluators[0].name, e->evaluators[0].register_};
      const auto& c = static_cast<AnalyzedCompaniesPage*>(page)->analyzedCompanies[0];
      return {c.name, c.email, c.register_, c.location};
    };
    const auto rowCount = [page]() -> std::size_t {
      if (auto* e = dynamic_cast<EvaluatorsPage*>(page)) return e->evaluators.size();
      return static_cast<AnalyzedCompaniesPage*>(page)->analyzedCompanies.size();
    };
    const QStringList before = first();
    const std::size_t rowsBefore = rowCount();
    // The button is looked up afresh at each press because opening or closing a row may rebuild
    // the widgets. The scheduler runs first and the layout settles after it, so the next look-up
    // sees the finished page.
    const auto press = [&](const char* name) {
      QWidget* button = page->findChild<QWidget*>(QString::fromLatin1(name));
      ASSERT_NE(button, nullptr) << name;
      QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
      fake.scheduler.runPending();
      layout_check::settle();
    };

    // An opened saved cell, typed in, then cancelled.
    fake.sink.alerts.clear();
    // Opens the first column's cell, which should also give it the keyboard; the letters are sent
    // to the focus widget and so rely on that.
    press("edit0");
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("xyz"));
    fake.scheduler.runPending();
    press("cancel");
    EXPECT_TRUE(alertTexts().isEmpty()) << alertTexts().join(QStringLiteral(" | ")).toStdString();
    // Compares every field of the record, so "xyz" must have left no trace in the cell's own
    // column or in any other.
    EXPECT_EQ(first(), before);
    EXPECT_FALSE(page->rows[0].editing);

    // Add: the first cell of the new row takes the keyboard.
    page->add();
    layout_check::settle();
    auto* cell = qobject_cast<CustomTextFormField*>(page->cellField(0, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), cell->lineEdit()) << "the new row's first cell has no keyboard";
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Bruno"));
    fake.scheduler.runPending();
    EXPECT_EQ(page->rows[0].typed.value(0), QStringLiteral("Bruno"));

    // The new row cancelled: gone, nothing said.
    fake.sink.alerts.clear();
    press("cancel");
    EXPECT_TRUE(alertTexts().isEmpty()) << alertTexts().join(QStringLiteral(" | ")).toStdString();
    // Checked together with the first record: the count shows that the new row is gone, and the
    // record shows that the saved one is back on top unchanged.
    EXPECT_EQ(rowCount(), rowsBefore);
    EXPECT_EQ(first(), before);
  }
  // Pictures of a new evaluator row, open and holding the keyboard, in each language.
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    // The locale is switched before the page is built and lasts to the end of this round, after
    // the window has gone, because it is declared first.
    const layout_check::UseLocale use(locale);
    auto* page = new EvaluatorsPage(cubit);
    std::unique_ptr<QWidget> window(layout_check::framed(page, QSize(1280, 720), 245));
    fake.scheduler.advanceBy(50);
    QApplication::setActiveWindow(window.get());
    page->add();
    layout_check::settle();
    EXPECT_EQ(layout_check::faults(window.get()), "");
    const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                           : locale == AppLocale::br ? QStringLiteral("br")
                                                     : QStringLiteral("es");
    layout_check::shoot(window.get(), QStringLiteral("evaluators_new_row_%1").arg(suffix));
  }
}

TEST_F(AccountPagesTest, CompanyRegisterMaskAndRefusedConfirm) {
  AnalyzedCompaniesPage page(cubit);
  page.add();
  // Column 2 is the register; the columns run name, e-mail, register, location, and the indexes
  // into the typed texts below follow the same order.
  auto* field = qobject_cast<CustomTextFormField*>(page.cellField(0, 2));
  ASSERT_NE(field, nullptr);
  type(field, QStringLiteral("112223330001815"));
  // Fifteen digits are typed and the mask has room for fourteen, so the final 5 is dropped:
  // 11222333000181 becomes 11.222.333/0001.81.
  EXPECT_EQ(field->text().toStdString(), "11.222.333/0001.81");
  page.rows[0].typed[0] = QStringLiteral("Metal SA");
  page.rows[0].typed[1] = QStringLiteral("metal@sa.co");
  page.confirm(0);  // the address is empty
  EXPECT_TRUE(page.rows[0].editing);
  page.rows[0].typed[3] = QStringLiteral("Campinas");
  // The same row is confirmed again after the refusal, so a refused confirm must keep the texts
  // that were already filled in.
  page.confirm(0);
  EXPECT_FALSE(page.rows[0].editing);
  ASSERT_EQ(fake.companies->records().size(), 1u);
  // The register is stored with its punctuation, exactly as the field shows it.
  EXPECT_EQ(fake.companies->records()[0].register_, "11.222.333/0001.81");
  shoot(&page, QStringLiteral("analyzed_companies"));
}

TEST_F(AccountPagesTest, AuthorisationAddRefusalsAndPageCancel) {
  // Four are given already, so one more row fills the table to five.
  fake.user.subscription.authorizationsGiven = {{.email = "b@x.co", .id = "u2"},
                                                {.email = "c@x.co", .id = "u3"},
                                                {.email = "d@x.co", .id = "u4"},
                                                {.email = "e@x.co", .id = "u5"}};
  AuthorizationPage page(cubit);
  shoot(&page, QStringLiteral("authorization"));
  page.add();
  // A new authorization is added at the end, as row 4, whereas a new evaluator goes in at the top.
  EXPECT_EQ(page.authorizationsGiven.size(), 5u);
  // The open row is still empty, so the refusal is about finishing it, although the table is full
  // by now as well.
  page.add();
  EXPECT_EQ(alertTexts().last(), t().views.authorization.finishEdition);
  page.rows[4].typed = {QStringLiteral("f@x.co")};
  // One failure is queued and the next cloud call uses it up; later calls succeed again.
  fake.results = {ResponseStatusModel::failed(ZorpExceptionCodesEnum::exceptionDefault)};
  page.confirm(4);
  fake.scheduler.advanceBy(100);
  // The row must survive a failed call so that the user can try again.
  EXPECT_TRUE(page.rows[4].editing);
  page.add();
  // Now the row has text, so the unfinished-row refusal no longer applies and the limit of five is
  // reported.
  EXPECT_EQ(alertTexts().last(), t().views.authorization.maxAuthorizations);
  // Drops the row that was not granted, going from five to four. The log still holds the one
  // failed call, so neither the refused adds nor this cancel sent anything.
  page.cancelUngranted();
  EXPECT_EQ(page.authorizationsGiven.size(), 4u);
  EXPECT_EQ(fake.calls, QStringList{"addAuthorization:f@x.co"});
  page.remove(0);
  fake.scheduler.advanceBy(100);
  // The row is checked after the answer has come. The queue is empty, so the removal succeeds and
  // four become three.
  EXPECT_EQ(page.authorizationsGiven.size(), 3u);
  EXPECT_EQ(fake.calls.last(), "removeAuthorization:b@x.co");
}

TEST_F(AccountPagesTest, DeletionIsSentOnlyAfterTheConfirmationWithTheSuggestion) {
  DeletePage page(cubit);
  shoot(&page, QStringLiteral("delete"));
  EXPECT_EQ(page.model().reason, ReasonsToDeleteAccountEnum::useless);
  // The suggestion is a multi-line editor inside the form field, so the fixture's typing helper,
  // which works on the line edit, is not used.
  auto* suggestion =
      page.findChild<CustomTextFormField*>(QStringLiteral("suggestion"))->findChild<QPlainTextEdit*>();
  ASSERT_NE(suggestion, nullptr);
  QTest::keyClicks(suggestion, QStringLiteral("too costly"));
  fake.scheduler.runPending();
  EXPECT_TRUE(fake.calls.isEmpty());
  page.confirm();
  // The state must turn to loading as soon as confirm is called, before any virtual time passes;
  // the answer comes 100 milliseconds later.
  EXPECT_EQ(cubit->state().status, AccountStatusEnum::loading);
  fake.scheduler.advanceBy(100);
  EXPECT_EQ(fake.calls, QStringList{"deleteAccount:too costly"});
}

TEST_F(AccountPagesTest, ListPagesShowTheirRowsOrEmptyMessages) {
  {
    // This page is gone before a device is added, so the empty table and the filled one come from
    // separate pages.
    RegisteredDevicesPage page(cubit);
    shoot(&page, QStringLiteral("registered_devices_empty"));
  }
  fake.user.subscription.devices.push_back(std::make_shared<DeviceModel>(
      DeviceModelArgs{.name = QStringLiteral("Kavel with a rather long name for its column of the table"),
                      .serialNumber = QStringLiteral("K-0001"),
                      .type = DeviceTypeEnum(DeviceTypeEnum::kavel)}));
  RegisteredDevicesPage devices(cubit);
  shoot(&devices, QStringLiteral("registered_devices"));

  NotificationModel a, b, c;
  a.id = "n1";
  a.title = "Firmware 2.1";
  a.message = "A new firmware is ready for your instrument.";
  b.id = "n2";
  b.title = "Maintenance";
  b.message = "The cloud will be down on Sunday.";
  c.id = "n3";
  c.title = "Old";
  // This one is deleted from the start, so the page is also built with an entry that the user has
  // already removed.
  c.status = NotificationsStatusEnum::deleted;
  fake.user.notifications = {a, b, c};
  {
    NotificationPage page(cubit);
    shoot(&page, QStringLiteral("notifications"));
    cubit->deleteAllNotifications();
    page.rebuild();
  }
  // All three are written, including the one deleted earlier: deleting changes the status and
  // leaves the list's length alone. The fake stores the list as the call starts, so no virtual
  // time is needed here.
  ASSERT_EQ(fake.written.size(), 3u);
  for (const auto& n : fake.written) EXPECT_EQ(n.status, NotificationsStatusEnum::deleted);

  PermissionsPage permissions(cubit);
  shoot(&permissions, QStringLiteral("application"));
  SupportPage support(cubit);
  // The support form starts out filled from the user's record; nothing was typed.
  EXPECT_EQ(support.typed.company, "Acme");
  EXPECT_EQ(support.typed.email, "ana@example.com");
  shoot(&support, QStringLiteral("support"));
}

TEST_F(AccountPagesTest, ChosenLanguageShowsAtOnceInThePageAndItsDropDown) {
  AccountServices s = fake.services();
  // The fake's own entry just stores the language. This one also switches the program's locale,
  // which is what makes the page change its texts.
  s.changeLanguage = [this](LanguageEnum l) {
    fake.settings.language = l;
    LocaleSettings::instance().setLocale(l == LanguageEnum::spanish ? AppLocale::es : AppLocale::en);
  };
  auto holder = std::make_shared<AccountCubit>(s);
  PermissionsPage page(holder);
  const QString english = page.findChild<QLabel*>(QStringLiteral("pageTitle"))->text();
  holder->selectLanguage(LanguageEnum(LanguageEnum::spanish));
  // The label is looked up again, since a page that rebuilds for the new language may have
  // replaced it.
  const QString spanish = page.findChild<QLabel*>(QStringLiteral("pageTitle"))->text();
  // Read while Spanish is still active, because t() follows the current locale. English is put
  // back right after, ahead of the checks, as the locale is shared by the whole test program.
  const QString expected = t().views.applicationSettings.applicationSettings;
  LocaleSettings::instance().setLocale(AppLocale::en);
  EXPECT_EQ(spanish, expected);
  EXPECT_NE(spanish, english);
  EXPECT_EQ(holder->state().appSettings->language, LanguageEnum::spanish);
}

}  // namespace

// The sign-out empties the held record before the page is taken down: from the notifications page it first
// writes what leaving the page would write, and the page going afterwards writes nothing; from elsewhere it
// writes no notification.
TEST_F(AccountPagesTest, ASignOutFromTheNotificationsPageWritesItsChangesFirst) {
  NotificationModel a, b;
  a.id = QString::fromUtf8("n1");
  a.title = QString::fromUtf8("Firmware 2.1");
  b.id = QString::fromUtf8("n2");
  b.title = QString::fromUtf8("Manutenção");
  fake.user.notifications = {a, b};
  // Counts exact matches in the log, which works because this entry has no detail after its name.
  const auto writes = [this] { return fake.calls.count(QStringLiteral("updateNotifications")); };
  // No notifications page exists yet, so signing out must not write the list, even though the
  // record holds two entries.
  fake.signOut();
  fake.scheduler.advanceBy(fake.latencyMs);
  EXPECT_EQ(writes(), 0) << "signed out from no notifications page";
  {
    NotificationPage page(cubit);
    page.show();
    QCoreApplication::processEvents();
    const auto closes = page.findChildren<QWidget*>(QStringLiteral("notificationClose"));
    ASSERT_EQ(closes.size(), 2);
    // Closes the second notification and leaves the first alone, which gives the write below two
    // different outcomes to tell apart.
    QTest::mouseClick(closes[1], Qt::LeftButton);
    fake.signOut();
    fake.scheduler.advanceBy(fake.latencyMs);
    // The first entry became read by being shown, and the second deleted by the click. Both must
    // be in the single write, made while the record still holds them.
    ASSERT_EQ(writes(), 1);
    ASSERT_EQ(fake.written.size(), 2u);
    EXPECT_EQ(fake.written[0].status, NotificationsStatusEnum::read);
    EXPECT_EQ(fake.written[1].status, NotificationsStatusEnum::deleted);
    fake.user.notifications.clear();  // as the sign-out leaves the record
  }
  // Leaves time for a write that the page might have started as it was destroyed. The second
  // sign-out then checks that the page's save is no longer active, so the count stays at one.
  fake.scheduler.advanceBy(fake.latencyMs);
  fake.signOut();
  fake.scheduler.advanceBy(fake.latencyMs);
  EXPECT_EQ(writes(), 1) << "the page taken down after the sign-out wrote again";
}

TEST_F(AccountPagesTest, ClosingANotificationClosesThatOneOnly) {
  // Notifications without an id are common; closing one must leave the others.
  NotificationModel a, b, c;
  a.title = "First";
  b.title = "Second";
  c.title = "Third";
  c.id = "n3";
  fake.user.notifications = {a, b, c};
  NotificationPage page(cubit);
  page.show();
  QCoreApplication::processEvents();
  const auto closes = page.findChildren<QWidget*>(QStringLiteral("notificationClose"));
  ASSERT_EQ(closes.size(), 3);
  QTest::mouseClick(closes[1], Qt::LeftButton);
  const auto& held = cubit->heldUser().notifications;
  ASSERT_EQ(held.size(), 3u);
  // The others need only be not deleted, since showing the page may have marked them as read.
  EXPECT_NE(held[0].status, NotificationsStatusEnum::deleted);
  EXPECT_EQ(held[1].status, NotificationsStatusEnum::deleted);
  EXPECT_NE(held[2].status, NotificationsStatusEnum::deleted);
}
