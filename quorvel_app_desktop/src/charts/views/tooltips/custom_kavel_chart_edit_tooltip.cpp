/*
 * Turns a chart selection into the content of a tooltip bubble: an optional time header above a
 * row for each dosimeter that is shown and has both ends selected. The constructor gives the base
 * overlay a callback holding its own captured models; when run, it calls buildBubble, which takes
 * its text from timeHeader and rows and lays it out.
 */
#include "charts/views/tooltips/custom_kavel_chart_edit_tooltip.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/tooltips/tooltip_bubble.h"
#include "date_time_helper.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"

namespace {

using D = KavelChartDosimetersEnum;

QString hour(const ChartDataModel& p) { return DateTimeHelper::getStringHourFromDuration(p.time().count()); }

class Dot : public QWidget {
 public:
  Dot(QColor c, QWidget* parent) : QWidget(parent), c_(c) { setFixedSize(16, 16); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(c_);
    p.setPen(Qt::NoPen);
    p.drawEllipse(rect());
  }

 private:
  QColor c_;
};

}  // namespace

// One dosimeter must supply both ends: a mic start without its end falls through to the mire pair.
// The settings are not consulted, so the times can come from a dosimeter whose row is hidden.
std::optional<QString> CustomKavelChartEditTooltip::timeHeader(const KavelChartSelectionModel& s) {
  if (s.micOneStart && s.micOneEnd) return hour(*s.micOneStart) + QStringLiteral(" - ") + hour(*s.micOneEnd);
  if (s.mireOneStart && s.mireOneEnd)
    return hour(*s.mireOneStart) + QStringLiteral(" - ") + hour(*s.mireOneEnd);
  return std::nullopt;
}

std::vector<CustomKavelChartEditTooltip::Row> CustomKavelChartEditTooltip::rows(
    const KavelChartSelectionModel& s, const KavelChartSettingsModel& settings) {
  // Indexed by the enum's integer value, so the order must follow the enumerators and each value
  // needs an entry.
  static const char* const kLabels[] = {
      "MIC Dos. 1: ", "MIC Dos. 2: ", "MIC Dos. 3: ", "MIRE Dos. 1: ", "MIRE Dos. 2: ", "MIRE Dos. 3: "};
  std::vector<Row> out;
  for (D d : D::values()) {
    // Both ends are dereferenced below, so a dosimeter with only one of them gets no row.
    if (!settings.show(d) || !s.start(d) || !s.end(d)) continue;
    // Levels 85.5 and 90 read "85.50 dB - 90.00 dB". fromRgba keeps the colour's alpha, which
    // QColor's plain QRgb constructor ignores.
    out.push_back({QString::fromLatin1(kLabels[static_cast<int>(d)]),
                   QString::number(s.start(d)->y, 'f', 2) + QStringLiteral(" dB - ") +
                       QString::number(s.end(d)->y, 'f', 2) + QStringLiteral(" dB"),
                   QColor::fromRgba(d.color())});
  }
  return out;
}

QWidget* CustomKavelChartEditTooltip::buildBubble(const KavelChartSelectionModel& selection,
                                                  const KavelChartSettingsModel& settings) {
  auto* content = new QWidget;
  content->setFixedWidth(290);
  auto* box = new QVBoxLayout(content);
  box->setContentsMargins(0, 0, 0, 0);
  // Title and separator come together, so without a header the rows start at the top.
  if (const auto header = timeHeader(selection)) {
    auto* title = chart_view_support::label(*header, 16);
    title->setWordWrap(true);
    box->addWidget(title);
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #828282"));
    box->addWidget(line);
  }
  for (const Row& r : rows(selection, settings)) {
    auto* row = new QHBoxLayout;
    row->addWidget(new Dot(r.color, content));
    row->addWidget(chart_view_support::label(r.label, 16), 1);
    auto* value = chart_view_support::label(r.value, 16);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setWordWrap(true);  // "100.00 dB - 100.00 dB" takes two lines in its half
    row->addWidget(value, 1);
    // Adding the row to the box also makes content the parent of the row's labels.
    box->addLayout(row);
  }
  return tooltip_bubble::wrap(content);
}

CustomKavelChartEditTooltip::CustomKavelChartEditTooltip(const KavelChartSelectionModel& selection,
                                                         const KavelChartSettingsModel& settings,
                                                         QWidget* parent)
    : CustomTooltipOverlay(
          [selection, settings] { return buildBubble(selection, settings); },
          new CustomHoverIconButton({.icon = QStringLiteral("infoCut"), .size = 64, .forceSize = 16}), true,
          24, parent) {}
