/*
 * Floats a content widget above a window by making the entry a child of the window itself, not of
 * the host. Event filters on the window and the content call reposition(), which passes both
 * current sizes to the placement function.
 */
#include "framework/overlay_layer.h"

#include <QEvent>
#include <QVBoxLayout>

namespace framework {

OverlayEntry::OverlayEntry(QWidget* host, QWidget* content, OverlayPlacement place)
    : QWidget(host->window()), window_(host->window()), content_(content), place_(std::move(place)) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  window_->installEventFilter(this);
  content->installEventFilter(this);
  reposition();
  show();
  raise();
}

void OverlayEntry::reposition() {
  if (!window_) return;
  setGeometry(place_(window_->size(), content_->sizeHint()));
}

bool OverlayEntry::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == window_ && event->type() == QEvent::Resize) ||
      (watched == content_ && event->type() == QEvent::LayoutRequest)) {
    reposition();
  }
  // The base filter lets the event through, so the watched widgets still handle it.
  return QWidget::eventFilter(watched, event);
}

}  // namespace framework
