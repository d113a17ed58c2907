#pragma once

// What a person would see wrong on a page or dialog laid out at the program's window sizes: a child
// cut by its parent, a horizontal scroll bar, a label's text wider than the label.
#include <QSize>
#include <QString>
#include <QStringList>

#include "i18n/app_locale.h"

#include <array>
#include <string>

class QWidget;

namespace layout_check {

struct WindowSize {
  QSize size;
  const char* name;
  AppLocale locale;
};
// The program's first window size and a full-HD one, and the first size again with the longer
// Brazilian Portuguese texts.
inline constexpr std::array<WindowSize, 3> kWindowSizes{{{QSize(1280, 720), "1280x720", AppLocale::en},
                                                         {QSize(1920, 1080), "1920x1080", AppLocale::en},
                                                         {QSize(1280, 720), "1280x720_br", AppLocale::br}}};

// The interface in a locale while it lives, English again after.
class UseLocale {
 public:
  explicit UseLocale(AppLocale locale);
  ~UseLocale();
  UseLocale(const UseLocale&) = delete;
  UseLocale& operator=(const UseLocale&) = delete;
};

// Everything of root that is drawn wrong; empty when the layout holds. Every page of a tab widget is
// looked at: each is brought forward in turn and the one that was current is brought back.
QStringList problems(QWidget* root);
// The same, one a line, for a test's message.
std::string faults(QWidget* root);

// A top-level window of `size` that holds `page` the way the program frames it (its dark colours and white
// text): the title bar above and, with a side bar width, the module's side bar at its left. The window owns
// the page.
QWidget* framed(QWidget* page, QSize size, int sideBarWidth = 0);

// Lets layouts, deferred deletions and posted events run.
void settle();

// With QUORVEL_SCREENSHOT_DIR set, writes a picture of w there as name.png.
void shoot(QWidget* w, const QString& name);

}  // namespace layout_check
