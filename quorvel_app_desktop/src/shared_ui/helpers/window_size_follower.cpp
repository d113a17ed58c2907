/*
 * Keeps one event filter on the widget from construction on, while refresh() moves a second one to
 * whichever top-level window holds the widget, so resizes still arrive after a reparenting.
 */
#include "shared_ui/helpers/window_size_follower.h"

#include <QEvent>
#include <QWidget>

WindowSizeFollower::WindowSizeFollower(QWidget* widget, std::function<void(const QSize&)> apply)
    : QObject(widget), widget_(widget), apply_(std::move(apply)) {
  widget_->installEventFilter(this);
}

void WindowSizeFollower::refresh() {
  QWidget* win = widget_->window();
  if (win != window_) {
    // When the widget is its own window, the filter on it is the constructor's and must stay, or
    // its show events would be lost.
    if (window_ && window_ != widget_) window_->removeEventFilter(this);
    window_ = win;
    if (window_ != widget_) window_->installEventFilter(this);
  }
  if (apply_) apply_(win->size());
}

bool WindowSizeFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
    refresh();
  else if (watched == window_ && watched != widget_ && event->type() == QEvent::Resize)
    refresh();
  return QObject::eventFilter(watched, event);
}
