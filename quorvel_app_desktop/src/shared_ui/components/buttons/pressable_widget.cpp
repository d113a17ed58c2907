/*
 * Turns a left press and release on the same widget into one call of pressed(), and repaints on
 * entering and leaving so that subclasses can draw their hover tint.
 */
#include "shared_ui/components/buttons/pressable_widget.h"

#include <QMouseEvent>

PressableWidget::PressableWidget(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  setAttribute(Qt::WA_Hover);
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

void PressableWidget::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void PressableWidget::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

void PressableWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) down_ = true;
}

void PressableWidget::mouseReleaseEvent(QMouseEvent* event) {
  const bool tap = down_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  // Cleared before pressed() runs, so the callback finds no press pending.
  down_ = false;
  if (tap && isActive()) pressed();
}

void PressableWidget::pressed() {
  if (onTap_) onTap_();
}
