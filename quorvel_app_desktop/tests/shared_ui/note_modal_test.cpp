/*
 * Drives a note dialog through its menu, its buttons and its text field, and checks what ends up
 * in the NoteModel handed to it by reference. The fixture puts a real router behind the static
 * NavigationController, so a test can ask router.canPop() whether the dialog has left the stack.
 * Time is virtual: typed text is validated when a test moves the scheduler on, not by waiting. A
 * test opens the dialog on a local note, acts on it by object name, then reads the note again,
 * because storing, keeping or dropping the text is what matters here.
 */
#include "domain/models/note_model.h"
#include "framework/router.h"
#include "framework/router_outlet.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/dialogs/custom_note_modal.h"
#include "shared_ui/components/fields/custom_text_form_field.h"

#include "quorvel_async/virtual_scheduler.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The router needs at least a root page; an empty widget at "/" gives the dialogs something to lie
// over.
struct NoteModule : framework::Module {
  std::vector<framework::Route> routes() const override {
    return {framework::Route::view("/", [](const framework::RouteContext&) { return new QWidget; })};
  }
};

// Passes calls straight on to the router. It keeps a reference only, so the router has to outlive
// the port.
struct NotePort : RouterPort {
  explicit NotePort(framework::Router& r) : router(r) {}
  QString currentPath() const override { return router.currentPath(); }
  void navigate(const QString& p, const QVariant& a) override { router.navigate(p, a); }
  bool canPop() const override { return router.canPop(); }
  void pop() override { router.pop(); }
  framework::Router& router;
};

class NoteModalTest : public ::testing::Test {
 protected:
  void SetUp() override { NavigationController::setRouter(&port); }
  // The controller's router is static and outlives the fixture. It is cleared here because the
  // port is destroyed right after TearDown, which would leave a dangling pointer.
  void TearDown() override { NavigationController::setRouter(nullptr); }

  // The returned pointer is for lookups while the dialog is open. The tests stop using it once
  // they have clicked save, cancel or close, and read the note instead.
  CustomNoteModal* open(NoteModel& note) {
    auto* modal = new CustomNoteModal(note);
    CustomAlertBox::open(modal);
    return modal;
  }
  static QString header(CustomNoteModal* m) { return m->findChild<QLabel*>("noteHeader")->text(); }
  static void click(CustomNoteModal* m, const char* name) {
    auto* w = m->findChild<QWidget*>(name);
    ASSERT_TRUE(w) << name;
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  // Moves the cursor to the end first, so repeated calls append: "ab" then "c loud" gives "abc
  // loud". The one-millisecond step lets the field's scheduled validation run before the caller
  // checks it.
  void type(CustomNoteModal* m, const QString& s) {
    auto* edit = m->field()->findChild<QPlainTextEdit*>();
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);
    edit->insertPlainText(s);
    scheduler.advanceBy(1);
  }
  // Picks a menu entry by position: 0 edits and 1 deletes, the order that the read view test pins
  // down.
  static void choose(CustomNoteModal* m, int entry) {
    ASSERT_TRUE(m->optionsMenu());
    m->optionsMenu()->actions().at(entry)->trigger();
  }

  // Declaration order matters: the scheduler exists before it is installed, the window before the
  // outlet that takes its address, and the router before the port that refers to it.
  quorvel::VirtualScheduler scheduler;
  quorvel::ScopedSchedulerInstance useScheduler{scheduler};
  QWidget window;
  framework::Router router{std::make_unique<NoteModule>(), new framework::RouterOutlet(&window)};
  NotePort port{router};
  const decltype(t().components.customNoteModal)& n = t().components.customNoteModal;
};

TEST_F(NoteModalTest, EmptyNoteOpensInEditAndSaveStoresTheTypedText) {
  NoteModel note("Cut section 1 - 10:00 to 10:05");
  CustomNoteModal* m = open(note);
  EXPECT_TRUE(m->isEditingNote());
  EXPECT_EQ(header(m), n.titleEdit);
  EXPECT_EQ(m->findChild<QLabel*>("noteTitle")->text(), note.title);
  ASSERT_TRUE(m->field());
  EXPECT_EQ(m->field()->text(), QString());
  type(m, "ab");
  // Two characters are one short of the minimum of 3. The expected text is built by the same
  // translation helper, so the check holds in whatever language is active.
  EXPECT_EQ(m->field()->validateMessage(), t().validator.validatorHelper.string({.minLength = 3}));
  type(m, "c loud");
  EXPECT_TRUE(m->field()->isValidated());
  click(m, "noteSave");
  EXPECT_EQ(note.description, "abc loud");
  EXPECT_EQ(note.title, "Cut section 1 - 10:00 to 10:05");
  EXPECT_FALSE(router.canPop());
}

TEST_F(NoteModalTest, SavingDoesNotWaitForTheValidator) {
  NoteModel note("cut", "old text");
  CustomNoteModal* m = open(note);
  choose(m, 0);
  auto* edit = m->field()->findChild<QPlainTextEdit*>();
  // Removes the text through the cursor, as a user would, which leaves the field empty and its
  // validator complaining.
  edit->selectAll();
  edit->textCursor().removeSelectedText();
  scheduler.advanceBy(1);
  EXPECT_EQ(m->field()->validateMessage(), t().validator.validatorHelper.emptyData);
  click(m, "noteSave");
  // The empty text is stored although the message is still showing, so validation informs the user
  // but does not block saving.
  EXPECT_EQ(note.description, QString());
}

TEST_F(NoteModalTest, ReadViewEditAndSaveWithoutTypingKeepsTheText) {
  NoteModel note("cut", "loud machine");
  // Copied before the dialog opens, so a save that rebuilt the note with a new time would be
  // noticed.
  const auto createdAt = note.createdAt;
  CustomNoteModal* m = open(note);
  EXPECT_FALSE(m->isEditingNote());
  EXPECT_EQ(header(m), n.title);
  EXPECT_FALSE(m->field());
  EXPECT_EQ(m->findChild<QLabel*>("noteDescription")->text(), "loud machine");
  ASSERT_TRUE(m->optionsMenu());
  ASSERT_EQ(m->optionsMenu()->actions().size(), 2);
  EXPECT_EQ(m->optionsMenu()->actions().at(0)->text(), n.edit);
  EXPECT_EQ(m->optionsMenu()->actions().at(1)->text(), n.delete_);
  choose(m, 0);
  EXPECT_TRUE(m->isEditingNote());
  // A note that already has text keeps the plain title while it is edited; titleEdit belongs to a
  // note whose text is empty.
  EXPECT_EQ(header(m), n.title);
  EXPECT_EQ(m->field()->text(), "loud machine");
  click(m, "noteSave");
  EXPECT_EQ(note.description, "loud machine");
  EXPECT_EQ(note.createdAt, createdAt);
  EXPECT_FALSE(router.canPop());
}

TEST_F(NoteModalTest, DeleteTakesEffectAtOnceAndCancelOrCloseStoreNothing) {
  NoteModel note("cut", "to be deleted");
  CustomNoteModal* m = open(note);
  choose(m, 1);
  // The text is gone before any save, and the same dialog goes on in edit mode.
  EXPECT_EQ(note.description, QString());
  EXPECT_TRUE(m->isEditingNote());
  EXPECT_EQ(header(m), n.titleEdit);
  EXPECT_EQ(m->field()->text(), QString());
  type(m, "new words");
  click(m, "noteCancel");
  // Cancel drops "new words" but does not bring back "to be deleted": the deletion had already
  // been stored.
  EXPECT_EQ(note.description, QString());
  EXPECT_FALSE(router.canPop());

  NoteModel kept("cut", "kept");
  CustomNoteModal* other = open(kept);
  choose(other, 0);
  type(other, " and more");
  click(other, "noteClose");
  EXPECT_EQ(kept.description, "kept");
  EXPECT_FALSE(router.canPop());
}

TEST_F(NoteModalTest, TypingStopsAt255CharactersAndLongTextIsCutInTheReadView) {
  NoteModel note("cut");
  CustomNoteModal* m = open(note);
  type(m, QString(250, 'a'));
  type(m, QString(20, 'b'));
  // 250 and 20 characters would make 270; the field takes the first 5 of the second batch and
  // drops the other 15.
  EXPECT_EQ(m->field()->text().size(), 255);
  click(m, "noteSave");
  EXPECT_EQ(note.description, QString(250, 'a') + QString(5, 'b'));

  // 200 times 5 characters is 1000, less the trailing space: 999. The model may hold more than the
  // 255 that can be typed.
  NoteModel longNote("cut", QStringLiteral("word ").repeated(200).trimmed());
  CustomNoteModal* read = open(longNote);
  const QString shown = read->findChild<QLabel*>("noteDescription")->text();
  // The label's text carries its own line breaks, so one more than their number gives the lines
  // shown. The cut touches the label alone; the note stays whole.
  EXPECT_LE(shown.count('\n') + 1, 4);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  EXPECT_EQ(longNote.description.size(), 999);
}

}  // namespace
