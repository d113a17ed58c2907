#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QVBoxLayout;
class CustomTextFormField;
struct NoteModel;

// Shows, adds, changes and deletes the note of one cut. Edits the caller's note in place; the caller
// reads it again once the dialog has closed.
class CustomNoteModal : public QWidget {
  Q_OBJECT
 public:
  explicit CustomNoteModal(NoteModel& note, QWidget* parent = nullptr);

  bool isEditingNote() const { return isEditingNote_; }
  // The options menu of the read view (null in the edit view).
  QMenu* optionsMenu() const { return menu_; }
  CustomTextFormField* field() const { return field_; }

  void edit();
  // Empties the note at once, not when the dialog closes.
  void deleteNote();
  void setDescription();

 private:
  void rebuild();
  void openOptions();
  QWidget* readView();
  QWidget* editView();

  NoteModel& note_;
  bool isEditingNote_;
  std::optional<QString> description_;
  QLabel* title_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
  QMenu* menu_ = nullptr;
  CustomTextFormField* field_ = nullptr;
};
