/*
 * Makes the small widgets that the chart views share, and the hour text for durations. Both label
 * builders pass a fresh label to one styling helper, so plain and elided texts get their font and
 * colour the same way, and the centred message is built on such a label. Nothing is kept between
 * calls; the caller puts the returned widgets into its own layout or stack.
 */
#include "charts/views/kavel_chart_view_support.h"

#include "shared_ui/components/display/elided_label.h"

#include <cmath>

#include <QLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "date_time_helper.h"
#include "shared_ui/components/display/custom_app_loading.h"

namespace chart_view_support {

namespace {
// The size is applied with setPixelSize, so 14 means 14 pixels, not points.
QLabel* styled(QLabel* l, int pointSize, QColor color, int weight) {
  QFont f = l->font();
  f.setPixelSize(pointSize);
  f.setWeight(static_cast<QFont::Weight>(weight));
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  return l;
}
}  // namespace

QLabel* label(const QString& text, int pointSize, QColor color, int weight, QWidget* parent) {
  return styled(new QLabel(text, parent), pointSize, color, weight);
}

QLabel* elidedLabel(const QString& text, int pointSize, QColor color, int weight) {
  return styled(new ElidedLabel(text), pointSize, color, weight);
}

QWidget* message(const QString& text, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* box = new QVBoxLayout(w);
  auto* l = label(text, 16, QColor(0xD2, 0xD2, 0xD2));
  l->setAlignment(Qt::AlignCenter);
  l->setObjectName(QStringLiteral("message"));
  box->addWidget(l, 1, Qt::AlignCenter);
  return w;
}

namespace {
class Veil : public QWidget {
 public:
  explicit Veil(QWidget* parent) : QWidget(parent) {
    auto* box = new QVBoxLayout(this);
    box->addWidget(new CustomAppLoading({.size = 28, .color = QColor(0x82, 0x82, 0x82)}), 1, Qt::AlignCenter);
    setObjectName(QStringLiteral("loading"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(255, 255, 255, 26));
  }
};
}  // namespace

QWidget* loadingVeil(QWidget* parent) { return new Veil(parent); }

// Widgets go through deleteLater, so one whose own signal led here outlives its handler; hiding it
// first keeps it off the screen until then. Layout items are deleted at once. A widget without a
// layout is left as it is.
void clearLayout(QWidget* widget) {
  QLayout* layout = widget->layout();
  if (!layout) return;
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    if (QLayout* inner = item->layout()) {
      while (QLayoutItem* sub = inner->takeAt(0)) {
        if (sub->widget()) sub->widget()->deleteLater();
        delete sub;
      }
    }
    delete item;
  }
}

// Fractions of a second are cut off before scaling: 90.7 becomes 90 and is passed on as 90000000.
QString hoursText(double seconds) {
  return DateTimeHelper::getStringHourFromDuration(static_cast<std::int64_t>(std::trunc(seconds)) * 1000000);
}

}  // namespace chart_view_support
