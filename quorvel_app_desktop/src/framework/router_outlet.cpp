/*
 * Shows one view at a time, filling the whole outlet. The old view is hidden and taken out of the
 * layout before its deferred deletion, so it takes no room beside its successor; a null view
 * leaves the outlet empty.
 */
#include "framework/router_outlet.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace framework {

RouterOutlet::RouterOutlet(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void RouterOutlet::setView(QWidget* view, bool fade) {
  if (view_) {
    view_->hide();
    layout()->removeWidget(view_);
    view_->deleteLater();
  }
  view_ = view;
  if (!view) return;
  layout()->addWidget(view);
  view->show();
  if (fade && isVisible()) {
    // The default page transition: a short fade-in of the new page.
    auto* effect = new QGraphicsOpacityEffect(view);
    effect->setOpacity(0.0);
    view->setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", view);
    anim->setDuration(200);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    // Clearing the effect also deletes it, so the page is painted directly once the fade is over.
    QObject::connect(anim, &QPropertyAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
  }
}

}  // namespace framework
