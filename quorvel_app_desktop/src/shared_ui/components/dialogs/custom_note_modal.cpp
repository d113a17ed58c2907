/*
 * Builds the body of a dialog that shows a note's text or lets the user write it, working on the
 * NoteModel the caller passed by reference, which must outlive this widget. The header stays while
 * rebuild() swaps the part below it between readView() and editView(), chosen by isEditingNote_.
 * The read view's menu leads to edit() or deleteNote(), which both switch to editing. Typed text
 * gathers in description_ and reaches the note only in setDescription(), just before the dialog is
 * popped.
 */
#include "shared_ui/components/dialogs/custom_note_modal.h"

#include "domain/helpers/validator_helper.h"
#include "domain/models/note_model.h"
#include "i18n/translations.h"
#include "navigation/controllers/navigation_controller.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/buttons/custom_text_icon_button.h"
#include "shared_ui/components/fields/custom_text_form_field.h"
#include "shared_ui/helpers/plain_label.h"
#include "shared_ui/styles/app_colors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

namespace {

// The text cut with an ellipsis after maxLines wrapped lines.
QString clipLines(const QString& s, const QFont& font, int width, int maxLines) {
  const QFontMetrics fm(font);
  QString shown;
  int lines = 0;
  QString rest = s;
  while (!rest.isEmpty()) {
    // n counts the characters the current line takes from rest. Starting at 1 makes each pass
    // consume something, so the loop ends even when one character is wider than width.
    int n = 1;
    const int newline = rest.indexOf('\n');
    const int limit = newline < 0 ? static_cast<int>(rest.size()) : newline;
    while (n < limit && fm.horizontalAdvance(rest.left(n + 1)) <= width) ++n;
    // Only a line cut by the width moves back to a space. Looking at n + 1 characters keeps a word
    // that just fits: "hello world" with room for 8 has its last space within "hello wor" at 5, so
    // the line is "hello". A word longer than the line is cut inside.
    if (n < limit) {
      const int space = static_cast<int>(rest.left(n + 1).lastIndexOf(' '));
      if (space > 0) n = space;
    }
    ++lines;
    // On the last permitted line all the remaining text is joined, line breaks becoming spaces,
    // and elided if it is wider than width.
    if (lines == maxLines && n < rest.size()) {
      return shown + fm.elidedText(QString(rest).replace('\n', ' '), Qt::ElideRight, width);
    }
    shown += rest.left(n);
    rest = rest.mid(n);
    // The space or line break that ended the line is dropped, as the '\n' added below takes its
    // place.
    if (rest.startsWith('\n') || rest.startsWith(' ')) rest = rest.mid(1);
    if (!rest.isEmpty()) shown += '\n';
  }
  return shown;
}

}  // namespace

// An empty note opens straight in the edit view. rebuild() comes last because it needs title_ and
// column_.
CustomNoteModal::CustomNoteModal(NoteModel& note, QWidget* parent)
    : QWidget(parent), note_(note), isEditingNote_(note.description.isEmpty()) {
  setObjectName(QStringLiteral("customNoteModal"));
  setFixedWidth(450);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  auto* head = new QHBoxLayout;
  title_ = plainLabel(QString(), 18, Qt::white, this, QFont::Bold);
  title_->setObjectName(QStringLiteral("noteHeader"));
  head->addWidget(title_, 1);
  auto* close = new CustomHoverIconButton({.icon = QStringLiteral("close"),
                                           .onTap = [] { NavigationController::pop(); },
                                           .size = 64,
                                           .forceSize = 14},
                                          this);
  close->setObjectName(QStringLiteral("noteClose"));
  head->addWidget(close);
  column_->addLayout(head);
  column_->addSpacing(12);
  rebuild();
}

void CustomNoteModal::rebuild() {
  const auto& n = t().components.customNoteModal;
  // The header follows the note's text, not the mode, so choosing edit on a filled note leaves it
  // unchanged.
  title_->setText(note_.description.isEmpty() ? n.titleEdit : n.title);
  if (body_) {
    // The call can come from the menu inside the old body, so that body is deleted only once
    // control is back in the event loop. Hiding it keeps it from showing beside the new one
    // meanwhile.
    body_->hide();
    body_->deleteLater();
  }
  // Both pointed into the old body; the next view sets only its own pointer and the other stays
  // null.
  menu_ = nullptr;
  field_ = nullptr;
  body_ = isEditingNote_ ? editView() : readView();
  column_->addWidget(body_);
}

QWidget* CustomNoteModal::readView() {
  const auto& n = t().components.customNoteModal;
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("noteReadView"));
  view->setFixedSize(400, 180);
  auto* l = new QVBoxLayout(view);
  l->setContentsMargins(0, 0, 0, 0);
  auto* row = new QHBoxLayout;
  QLabel* title = plainLabel(note_.title, 12, AppColors::grey, view);
  title->setObjectName(QStringLiteral("noteTitle"));
  row->addWidget(title, 1);

  menu_ = new QMenu(view);
  menu_->setObjectName(QStringLiteral("noteOptions"));
  menu_->setStyleSheet(
      QStringLiteral("QMenu { background: #3E3E3E; border-radius: 4px; color: white; font-size: 14px; }"
                     "QMenu::item { min-height: 48px; padding: 0 16px; }"));
  menu_->addAction(n.edit, this, [this] { edit(); });
  menu_->addAction(n.delete_, this, [this] { deleteNote(); });
  auto* options = new CustomHoverIconButton({.icon = QStringLiteral("moreHorizontal"),
                                             .onTap = [this] { openOptions(); },
                                             .size = 64,
                                             .forceSize = 22},
                                            view);
  options->setObjectName(QStringLiteral("noteOptionsButton"));
  row->addWidget(options);
  l->addLayout(row);

  QLabel* text = plainLabel(QString(), 14, AppColors::lightGrey, view, QFont::Light);
  text->setObjectName(QStringLiteral("noteDescription"));
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignJustify | Qt::AlignTop);
  // Measured with the label's own font and the view's width of 400, so the label must have its
  // font before this step.
  text->setText(clipLines(note_.description, text->font(), 400, 4));
  l->addWidget(text, 1);
  return view;
}

void CustomNoteModal::openOptions() {
  auto* button = findChild<QWidget*>(QStringLiteral("noteOptionsButton"));
  if (!menu_ || !button) return;
  // The menu opens a little left of and below the button.
  menu_->popup(button->mapToGlobal(QPoint(-8, 56)));
}

QWidget* CustomNoteModal::editView() {
  const auto& n = t().components.customNoteModal;
  auto* view = new QWidget(this);
  view->setObjectName(QStringLiteral("noteEditView"));
  view->setFixedWidth(400);
  auto* l = new QVBoxLayout(view);
  l->setContentsMargins(0, 0, 0, 0);
  QLabel* title = plainLabel(note_.title, 12, AppColors::grey, view, QFont::Normal, true);
  title->setObjectName(QStringLiteral("noteTitle"));
  l->addWidget(title);
  l->addSpacing(8);
  // The field starts with the note's text, but description_ stays unset until onChanged runs,
  // which lets setDescription() tell an untouched field from an emptied one.
  field_ = new CustomTextFormField({.hint = n.addNoteHint,
                                    .fillColor = QColor(0x0D, 0x0D, 0x0D, 153),
                                    .initialText = note_.description,
                                    .maxLength = 255,
                                    .validator = [](const QString& s) { return ValidatorHelper::string(s); },
                                    .onChanged = [this](const QString& s) { description_ = s; },
                                    .width = 400,
                                    .maxLines = 4,
                                    .height = 110,
                                    .callbackPeriodMs = 0},
                                   view);
  field_->setObjectName(QStringLiteral("noteField"));
  l->addWidget(field_);
  l->addSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  // Cancel discards only typed text; a note already emptied by deleteNote() stays empty.
  auto* cancel = new CustomTextIconButton({.title = n.cancel,
                                           .icon = QStringLiteral("clear"),
                                           .onTap = [] { NavigationController::pop(); },
                                           .borderColor = AppColors::grey},
                                          view);
  cancel->setObjectName(QStringLiteral("noteCancel"));
  buttons->addWidget(cancel);
  buttons->addSpacing(12);
  auto* save = new CustomTextIconButton({.title = n.save,
                                         .icon = QStringLiteral("saveWhite"),
                                         .onTap = [this] { setDescription(); },
                                         .borderColor = AppColors::accent,
                                         .backgroundColor = AppColors::accent},
                                        view);
  save->setObjectName(QStringLiteral("noteSave"));
  buttons->addWidget(save);
  l->addLayout(buttons);
  return view;
}

void CustomNoteModal::edit() {
  isEditingNote_ = true;
  rebuild();
}

void CustomNoteModal::deleteNote() {
  // Cleared before rebuild(), which reads the note for the header and the field's initial text.
  note_.description.clear();
  isEditingNote_ = true;
  rebuild();
}

void CustomNoteModal::setDescription() {
  // Saving does not wait for the validator; without typing, the note's text at this moment is kept.
  if (!description_) description_ = note_.description;
  // Written before pop(), since the caller reads the note after the dialog has closed.
  note_.description = *description_;
  NavigationController::pop();
}
