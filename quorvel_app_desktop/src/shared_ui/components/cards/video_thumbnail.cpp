/*
 * Adds hover, press and click behaviour to a network image. The mouse handlers only change three
 * flags and ask for a repaint; paintEvent turns the flags into a tint and an icon over the image
 * the base class has drawn. pointerInside_ drives the tint, onHover_ the icon.
 */
#include "shared_ui/components/cards/video_thumbnail.h"

#include "shared_ui/helpers/icon_helper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

VideoThumbnail::VideoThumbnail(Options options, QWidget* parent)
    : NetworkImage(
          {.address = options.address, .fit = Fit::cover, .radius = options.radius, .cache = options.cache},
          parent),
      playIconSize_(options.playIconSize),
      radius_(options.radius),
      onTap_(std::move(options.onTap)) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

void VideoThumbnail::paintEvent(QPaintEvent* event) {
  NetworkImage::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (pointerInside_ || pressed_) {
    QPainterPath clip;
    // The image's own radius keeps the tint inside the rounded corners.
    clip.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(clip, QColor(0, 0, 0, pressed_ ? 110 : 70));
  }
  if (onHover_ && playIconSize_ > 0) {
    // A 64 px icon on a 170 x 100 image starts at (53, 18).
    const QRect icon((width() - playIconSize_) / 2, (height() - playIconSize_) / 2, playIconSize_,
                     playIconSize_);
    p.drawPixmap(icon, IconHelper::build(QStringLiteral("playCircle"), 64, playIconSize_));
  }
}

void VideoThumbnail::enterEvent(QEnterEvent*) {
  pointerInside_ = true;
  if (playIconSize_ > 0) onHover_ = true;
  update();
}

void VideoThumbnail::leaveEvent(QEvent*) {
  pointerInside_ = false;
  onHover_ = false;
  pressed_ = false;
  update();
}

void VideoThumbnail::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = true;
  event->accept();
  update();
}

void VideoThumbnail::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasPressed = pressed_;
  pressed_ = false;
  event->accept();
  update();
  // Runs last, so no member is touched after the callback returns.
  if (wasPressed && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}
