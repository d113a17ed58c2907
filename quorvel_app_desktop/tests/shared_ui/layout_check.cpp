/*
 * Walks a widget tree and reports, as lines of text, visible widgets that are cut off, squeezed or
 * too narrow for their text. The checks read live geometry, so the tree has to be shown and laid
 * out before they mean anything. problems looks at the tree as it stands, then brings the other
 * pages of visible tab widgets forward, letting pending events run before each look. framed builds
 * the dark window a page is measured in, and shoot can save a picture of the result.
 */
#include "layout_check.h"

#include "i18n/locale_settings.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWidget>

namespace layout_check {

namespace {

// Gives a readable handle for messages, built from class name, object name and the first 40
// characters of a label's text, for example QLabel#title "Hello".
QString nameOf(const QWidget* w) {
  QString n = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) n += QLatin1Char('#') + w->objectName();
  if (const auto* label = qobject_cast<const QLabel*>(w))
    n += QStringLiteral(" \"") + label->text().left(40) + QLatin1Char('"');
  return n;
}

// Scrolled content may lie outside the viewport that shows it.
bool isViewport(const QWidget* w) {
  // Callers ask this about a widget's parent: the content of a scroll area is a child of the
  // viewport and may rightly be larger than it.
  const auto* area =
      w->parentWidget() ? qobject_cast<const QAbstractScrollArea*>(w->parentWidget()) : nullptr;
  return area && area->viewport() == w;
}

// A label breaks plain text at each newline, so the widest single line counts, not the sum of
// them. Empty text gives 0.
int textWidth(const QLabel* label) {
  int widest = 0;
  const QFontMetrics fm = label->fontMetrics();
  for (const QString& line : label->text().split(QLatin1Char('\n')))
    widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

// What is drawn wrong among what root shows now.
QStringList shownProblems(const QWidget* root) {
  QStringList found;
  for (const QWidget* w : root->findChildren<const QWidget*>()) {
    // Child windows have their own screen area, and hidden or empty widgets draw nothing, so none
    // of them can be cut by a parent.
    if (w->isWindow() || !w->isVisibleTo(root) || w->geometry().isEmpty()) continue;
    const QWidget* parent = w->parentWidget();
    if (parent && !isViewport(parent)) {
      // One pixel of slack for rounding.
      if (!parent->rect().adjusted(-1, -1, 1, 1).contains(w->geometry())) {
        found << QStringLiteral("%1 at (%2,%3 %4x%5) lies outside %6 (%7x%8)")
                     .arg(nameOf(w))
                     .arg(w->x())
                     .arg(w->y())
                     .arg(w->width())
                     .arg(w->height())
                     .arg(nameOf(parent))
                     .arg(parent->width())
                     .arg(parent->height());
      }
    }
    // Squeezed below the least size it can be drawn at: something of it is cut. A widget given the size
    // it asks for is not squeezed, even when its least size is larger (a tab bar counts its scroll buttons).
    const QSize hint = w->sizeHint();
    // With a hint of 80x30 and a minimum hint of 100x20 the least size is 80x20. An invalid hint
    // is -1x-1 and would spoil the bound, hence the second branch.
    const QSize least = hint.isValid() ? w->minimumSizeHint().boundedTo(hint) : w->minimumSizeHint();
    // An explicit minimum size overrides the hint in Qt's layouts, so a widget with one in either
    // direction is not judged by its hint.
    if (parent && !isViewport(parent) && least.isValid() && w->minimumWidth() == 0 &&
        w->minimumHeight() == 0 && (w->width() + 1 < least.width() || w->height() + 1 < least.height())) {
      found << QStringLiteral("%1 is %2x%3, needs %4x%5")
                   .arg(nameOf(w))
                   .arg(w->width())
                   .arg(w->height())
                   .arg(least.width())
                   .arg(least.height());
    }
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
      const auto* scroll = qobject_cast<const QScrollArea*>(w);
      // When the bar shows, the sideways scrolling is the finding; the branch after it catches
      // content that is too wide while no bar gives access to it.
      if (area->horizontalScrollBar()->isVisibleTo(root)) {
        found << nameOf(w) + QStringLiteral(" scrolls sideways");
      } else if (scroll && scroll->widget() && scroll->widget()->width() > area->viewport()->width() + 1) {
        found << nameOf(w) + QStringLiteral(" cuts its content at the right");
      }
    }
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
      const QString text = label->text();
      // Wrapped text needs no single wide line, text with an ellipsis has already been shortened,
      // and markup would be measured with its tags.
      if (text.isEmpty() || label->wordWrap() || text.contains(QChar(0x2026)) ||
          (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text)))
        continue;
      // The margin applies on both sides and the indent on one; a negative indent means automatic
      // and counts as 0. A contents width of 100 with margin 4 and indent 10 leaves 82.
      const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
      const int need = textWidth(label);
      if (need > room + 1)
        found << QStringLiteral("%1 needs %2 px, has %3").arg(nameOf(w)).arg(need).arg(room);
    }
  }
  return found;
}

}  // namespace

QStringList problems(QWidget* root) {
  QStringList found = shownProblems(root);
  // A page behind its tab is laid out only once shown.
  for (QTabWidget* tabs : root->findChildren<QTabWidget*>()) {
    if (!tabs->isVisibleTo(root)) continue;
    const int current = tabs->currentIndex();
    for (int i = 0; i < tabs->count(); ++i) {
      // The first pass over root has already covered the current page.
      if (i == current) continue;
      tabs->setCurrentIndex(i);
      // The new page has its real geometry only after the pending layout events have run.
      settle();
      for (const QString& p : shownProblems(tabs->widget(i)))
        found << QStringLiteral("in tab \"%1\": ").arg(tabs->tabText(i)) + p;
    }
    tabs->setCurrentIndex(current);
    settle();
  }
  return found;
}

// The setting is shared by the whole process. The destructor sets English whatever was active
// before, so these objects are not meant to nest.
UseLocale::UseLocale(AppLocale locale) { LocaleSettings::instance().setLocale(locale); }
UseLocale::~UseLocale() { LocaleSettings::instance().setLocale(AppLocale::en); }

std::string faults(QWidget* root) { return problems(root).join(QLatin1Char('\n')).toStdString(); }

QWidget* framed(QWidget* page, QSize size, int sideBarWidth) {
  auto* window = new QWidget;
  // Closing the window does not destroy it, and it has no parent, so the caller has to delete it.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  window->setAutoFillBackground(true);
  QPalette dark = window->palette();
  dark.setColor(QPalette::Window, QColor(0x16, 0x16, 0x16));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Base, QColor(0x28, 0x27, 0x27));
  dark.setColor(QPalette::Button, QColor(0x28, 0x27, 0x27));
  window->setPalette(dark);
  window->resize(size);
  auto* column = new QVBoxLayout(window);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* titleBar = new QWidget(window);
  titleBar->setFixedHeight(56);
  column->addWidget(titleBar);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  if (sideBarWidth > 0) {
    auto* sideBar = new QWidget(window);
    sideBar->setFixedWidth(sideBarWidth);
    row->addWidget(sideBar);
  }
  // Page and row take all the stretch: at 1280x720 with a side bar of 200 the page gets 1080x664,
  // after the 56 pixels of the title bar.
  row->addWidget(page, 1);
  column->addLayout(row, 1);
  window->show();
  QApplication::setActiveWindow(window);
  settle();
  return window;
}

void settle() {
  // Handling one event may post another, so a few rounds are run. Deferred deletions are sent by
  // hand because processEvents alone does not carry them out outside a running event loop.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

void shoot(QWidget* w, const QString& name) {
  const QString dir = qEnvironmentVariable("QUORVEL_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  // Pending layouts have to run first, or the picture would show an outdated arrangement.
  settle();
  QDir().mkpath(dir);
  w->grab().toImage().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

}  // namespace layout_check
