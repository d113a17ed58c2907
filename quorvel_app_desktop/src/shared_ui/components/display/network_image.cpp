/*
 * Asks the image cache for a picture once, at construction, and paints whatever the callback has
 * stored so far. The callback keeps the pixmap, derives the failure flag from it and schedules a
 * repaint; paintEvent falls back to the placeholder while the pixmap is null.
 */
#include "shared_ui/components/display/network_image.h"

#include "shared_ui/helpers/network_image_cache.h"

#include <QPainter>
#include <QPainterPath>

NetworkImage::NetworkImage(Options options, QWidget* parent) : QWidget(parent), o_(std::move(options)) {
  setAttribute(Qt::WA_TranslucentBackground);
  NetworkImageCache& cache = o_.cache ? *o_.cache : NetworkImageCache::instance();
  cache.load(o_.address, this, [this](const QPixmap& image) {
    image_ = image;
    // A null pixmap means failure, and loaded() is emitted then as well, so listeners have to ask
    // hasFailed().
    failed_ = image.isNull();
    update();
    emit loaded();
  });
}

const QColor& NetworkImage::placeholderColor() {
  static const QColor c(0x3E, 0x3E, 0x3E);
  return c;
}

void NetworkImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(rect()), o_.radius, o_.radius);
  if (image_.isNull()) {
    p.fillPath(clip, placeholderColor());
    return;
  }
  p.setClipPath(clip);
  if (o_.fit == Fit::fill) {
    p.drawPixmap(rect(), image_);
    return;
  }
  // Cover: the largest centred part of the image with the widget's proportions.
  const QSizeF target = QSizeF(size()).scaled(image_.size(), Qt::KeepAspectRatio);
  // A 200 x 100 image in a 100 x 100 widget gives a 100 x 100 target, so the source starts at x =
  // 50, y = 0 and 50 px are lost on either side.
  const QRectF source((image_.width() - target.width()) / 2, (image_.height() - target.height()) / 2,
                      target.width(), target.height());
  p.drawPixmap(QRectF(rect()), image_, source);
}
