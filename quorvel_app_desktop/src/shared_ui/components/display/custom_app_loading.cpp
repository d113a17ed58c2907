/*
 * Paints three loading indicators: a turning arc, a segment running to and fro, and a placeholder
 * box with a moving light band. Each widget owns one endless animation from loop(), whose new
 * values only request a repaint; the paint code then works out the picture from phase(). Showing a
 * widget starts its animation and hiding it stops it, so a hidden one asks for no repaints.
 */
#include "shared_ui/components/display/custom_app_loading.h"

#include "shared_ui/styles/app_colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {

// A looping animation of its value from 0 to 1 that runs only while its widget is shown.
QVariantAnimation* loop(QWidget* owner, int durationMs) {
  auto* a = new QVariantAnimation(owner);
  a->setStartValue(0.0);
  a->setEndValue(1.0);
  a->setDuration(durationMs);
  a->setLoopCount(-1);
  QObject::connect(a, &QVariantAnimation::valueChanged, owner, [owner] { owner->update(); });
  return a;
}

double phase(const QVariantAnimation* a) {
  const QVariant v = a->currentValue();
  return v.isValid() ? v.toDouble() : 0.0;
}

}  // namespace

CustomAppLoading::CustomAppLoading(QWidget* parent) : CustomAppLoading(Options{}, parent) {}

CustomAppLoading::CustomAppLoading(Options options, QWidget* parent)
    : QWidget(parent), o_(options), spin_(loop(this, 1400)) {
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRect CustomAppLoading::indicatorRect() const {
  return {(width() - o_.size) / 2, (height() - o_.size) / 2, o_.size, o_.size};
}

void CustomAppLoading::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A size of 28 gives a stroke of about 3.1; below 18 the minimum of 2 applies. The pen is
  // centred on the arc's path, so the rectangle shrinks by half a stroke to keep the arc inside
  // indicatorRect().
  const qreal stroke = std::max(2.0, o_.size / 9.0);
  const QRectF r = QRectF(indicatorRect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  const double t = phase(spin_);
  // The arc turns and breathes between a quarter and three quarters of the circle.
  const double sweep = 90 + 180 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
  // Two full turns per loop, so t = 1 meets t = 0 without a jump. Qt counts angles in sixteenths
  // of a degree, counter-clockwise, hence the factor 16 and the minus signs for clockwise motion.
  const double start = -t * 360 * 2;
  p.setPen(QPen(o_.color, stroke, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(r, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}

void CustomAppLoading::showEvent(QShowEvent*) { spin_->start(); }
void CustomAppLoading::hideEvent(QHideEvent*) { spin_->stop(); }

CustomProgressBar::CustomProgressBar(int height, QWidget* parent) : QWidget(parent), run_(loop(this, 1800)) {
  setFixedHeight(height);
  setAttribute(Qt::WA_TranslucentBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF CustomProgressBar::segment() const {
  // Back and forth: the segment's left edge goes 0 -> 1 -> 0 of the free room within one loop.
  const double t = phase(run_);
  // At a width of 200 the segment is 60 wide; t = 0.25 and t = 0.75 both give 0.5 here and a left
  // edge at 70. The cosine below slows the segment at both ends.
  const double there = t < 0.5 ? t * 2 : (1 - t) * 2;
  const double eased = 0.5 - 0.5 * std::cos(there * M_PI);
  const double w = width() * 0.3;
  return {(width() - w) * eased, 0, w, static_cast<double>(height())};
}

void CustomProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(segment(), AppColors::accent);
}

void CustomProgressBar::showEvent(QShowEvent*) { run_->start(); }
void CustomProgressBar::hideEvent(QHideEvent*) { run_->stop(); }

CustomLoadingShimmer::CustomLoadingShimmer(int height, int width, QWidget* parent)
    : QWidget(parent), sweep_(loop(this, kSweepMs)) {
  // The constructor takes height first, while setFixedSize() wants width first.
  setFixedSize(width, height);
  setAttribute(Qt::WA_TranslucentBackground);
}

void CustomLoadingShimmer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 4, 4);
  const QColor base(0x3E, 0x3E, 0x3E);
  const QColor band(0x5C, 0x5C, 0x5A);
  p.fillPath(box, base);
  // The band's centre travels from before the left edge to past the right edge.
  const double bandWidth = width() * 0.6;
  // For a width of 100 the band is 60 wide and its centre goes from -30 to 130, so it lies fully
  // outside the box at both ends and the restart is not seen.
  const double centre = -bandWidth / 2 + phase(sweep_) * (width() + bandWidth);
  QLinearGradient g(centre - bandWidth / 2, 0, centre + bandWidth / 2, 0);
  g.setColorAt(0, base);
  g.setColorAt(0.5, band);
  g.setColorAt(1, base);
  p.fillPath(box, g);
}

void CustomLoadingShimmer::showEvent(QShowEvent*) { sweep_->start(); }
void CustomLoadingShimmer::hideEvent(QHideEvent*) { sweep_->stop(); }
