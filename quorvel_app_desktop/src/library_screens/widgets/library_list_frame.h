#pragma once

#include "shared_ui/components/buttons/custom_text_icon_button.h"

#include <QFont>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class LibraryListHolder;
class QHBoxLayout;
class QVBoxLayout;

// An instrument page over a library list: heading, the filter button that opens the list's filter
// panel (shown only over a loaded, non-empty list) and the list's table below.
class LibraryListFrame : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString title;
    QString subtitle;
    QString filterText;
    QMargins margins;
    // The filter button's weight while the panel is open.
    QFont::Weight openWeight = QFont::Bold;
  };
  LibraryListFrame(std::shared_ptr<LibraryListHolder> holder, Options options, QWidget* parent = nullptr);

  CustomTextIconButton* filterButton() const { return filterButton_; }

 protected:
  // Adds the list's table under the filter row and starts following the holder.
  void setTable(QWidget* table);

 private:
  void onState();

  std::shared_ptr<LibraryListHolder> holder_;
  Options options_;
  QVBoxLayout* column_ = nullptr;
  QHBoxLayout* filterRow_ = nullptr;
  QPointer<CustomTextIconButton> filterButton_;
};
