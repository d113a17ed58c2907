/*
 * Fills a fixed-width, scrollable column with name and value rows taken from the chart state, and
 * fills it anew whenever the cubit reports a state. onState empties the column, decides whether
 * opened channel blocks may stay open, writes the general rows and hands the channels to
 * channelBlock. Three lists outlive a build: the rows and block titles describe the last one,
 * while the opened titles carry over so that an open block is still open afterwards. A click on a
 * heading goes through setExpanded, which changes the opened titles and rebuilds from the cubit's
 * current state.
 */
#include "charts/views/kavel_metrics_chart.h"

#include "shared_ui/helpers/transparent_scroll_area.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "charts/views/kavel_chart_view_support.h"
#include "date_time_helper.h"
#include "domain/helpers/math_helper.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/pressable_widget.h"
#include "shared_ui/components/display/custom_app_loading.h"
#include "shared_ui/helpers/icon_pixmap.h"

using namespace chart_view_support;

namespace {
using D = KavelChartDosimetersEnum;

// Two fixed decimals go into the translated dose text, so 12.3 is passed on as 12.30.
QString percent(double v) {
  return t().views.kavelMetricsChart.doseValue({.value = QString::number(v, 'f', 2)});
}

QFrame* thinLine() {
  auto* line = new QFrame;
  line->setFixedHeight(1);
  line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,26)"));
  return line;
}
}  // namespace

KavelMetricsChart::KavelMetricsChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  setFixedWidth(270);
  // A plain child widget does not fill its own background; without this flag the palette colour
  // set below would not be painted.
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x16, 0x16, 0x16, 0xCC));
  setPalette(p);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = transparentScrollArea(this, false);
  content_ = new QWidget;
  content_->setLayout(new QVBoxLayout);
  content_->layout()->setContentsMargins(0, 0, 0, 0);
  content_->layout()->setSpacing(0);
  scroll->setWidget(content_);
  outer->addWidget(scroll);
  cubit_->listen(this, [this](const KavelChartState& s) { onState(s); });
  // Builds the panel from the state the cubit already holds, so it has content before the next
  // change is reported.
  onState(cubit_->state());
}

void KavelMetricsChart::header(QVBoxLayout* box, const QString& text, bool isSubtitle) {
  auto* l = label(text, isSubtitle ? 14 : 18, Qt::white, QFont::Medium);
  l->setContentsMargins(24, isSubtitle ? 20 : 30, 24, isSubtitle ? 20 : 30);
  box->addWidget(l);
}

// Records the pair in rows_ as well as in the layout, so rows() follows the order on screen and
// has nothing from a collapsed block. With isOdd set, the row stands between two thin lines.
void KavelMetricsChart::row(QVBoxLayout* box, const QString& name, const QString& value, bool isOdd) {
  rows_.append({name, value});
  if (isOdd) box->addWidget(thinLine());
  auto* w = new QWidget;
  w->setFixedHeight(50);
  auto* r = new QHBoxLayout(w);
  r->setContentsMargins(24, 0, 24, 0);
  r->addWidget(label(name, 14, QColor(0x82, 0x82, 0x82)), 1);
  auto* v = label(value, 14);
  v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  r->addWidget(v, 1);
  box->addWidget(w);
  if (isOdd) box->addWidget(thinLine());
}

// Removing the title first keeps it in the list at most once, however often the block is opened.
// The rebuild also makes a new click handler that holds the new open value.
void KavelMetricsChart::setExpanded(const QString& blockTitle, bool expanded) {
  expanded_.removeAll(blockTitle);
  if (expanded) expanded_ << blockTitle;
  onState(cubit_->state());
}

// Relies on onState having checked s.test and s.chartSettings, since both are dereferenced here
// without a test. A channel that is switched off or has no shown dosimeter leaves neither a
// heading nor an entry in blockTitles_.
void KavelMetricsChart::channelBlock(QVBoxLayout* box, const KavelChartState& s, ActiveChannelEnum channel) {
  const auto& settings = *s.chartSettings;
  const bool mic = channel == ActiveChannelEnum::mic;
  if (!(mic ? settings.isMicActivated : settings.isMireActivated)) return;
  std::vector<D> shown;
  for (D d : D::values())
    if (d.channel() == channel && settings.show(d)) shown.push_back(d);
  if (shown.empty()) return;
  const auto& texts = t().views.kavelMetricsChart;
  const auto& test = *s.test;
  const QString title = channel.title();
  // Recorded before the open check, so a collapsed block still counts as shown when the next build
  // compares titles.
  blockTitles_ << title;
  const bool open = expanded_.contains(title);
  // The heading: the channel's title with the expand arrow at its right end.
  auto* toggle = new PressableWidget([this, title, open] { setExpanded(title, !open); });
  toggle->setObjectName(QStringLiteral("blockHeading"));
  toggle->setCursor(Qt::PointingHandCursor);
  auto* heading = new QHBoxLayout(toggle);
  heading->setContentsMargins(24, 8, 24, 8);
  heading->addWidget(label(title, 18), 1);
  auto* arrow = new QLabel;
  const QString icon = open ? QStringLiteral("arrowUp") : QStringLiteral("arrowDown");
  arrow->setObjectName(icon);
  arrow->setFixedSize(20, 20);
  arrow->setPixmap(iconPixmap(icon, 64, 20));
  heading->addWidget(arrow);
  box->addWidget(toggle);
  if (!open) return;
  const KavelChannelMetricModel& metric = mic ? test.generalInfo.micMetric : test.generalInfo.mireMetric;
  row(box, texts.octave, (mic ? test.micOctaveMode : test.mireOctaveMode).abbreviation(), false);
  row(box, texts.sel, MathHelper::doubleToDbString(metric.sel));
  row(box, texts.laeq, MathHelper::doubleToDbString(metric.laeq));
  row(box, texts.el, MathHelper::pa2hToString(metric.exposure));
  row(box, texts.elp, MathHelper::pa2hToString(metric.exposureProjected));
  for (D d : shown) {
    const KavelDosimeterModel& dm = test.generalInfo.dosimeter(d);
    header(box, dm.standard.name, true);
    row(box, texts.dose, percent(dm.dose));
    row(box, texts.projectedDose, percent(dm.doseProjected));
    // The standard's name decides the caption alone; the number is dm.leq in both cases.
    row(box, dm.standard.name.contains(QStringLiteral("NR 15")) ? texts.lavg : texts.leq,
        MathHelper::doubleToDbString(dm.leq));
    row(box, texts.twa, MathHelper::doubleToDbString(dm.twa));
    row(box, texts.twaProjected, MathHelper::doubleToDbString(dm.twaProjected));
    row(box, texts.ne, MathHelper::doubleToDbString(dm.leq));
    row(box, texts.nen, MathHelper::doubleToDbString(dm.twa));
    row(box, texts.peaksRegisters, QString::number(dm.peaks));
  }
}

void KavelMetricsChart::onState(const KavelChartState& s) {
  clearLayout(content_);
  rows_.clear();
  const QStringList previousBlocks = blockTitles_;
  blockTitles_.clear();
  // The cast holds because the constructor gave content_ a QVBoxLayout; it must change together
  // with that layout.
  auto* box = static_cast<QVBoxLayout*>(content_->layout());
  // Returning early leaves rows_ and blockTitles_ empty, so the next full build finds no previous
  // blocks and keeps the opened titles.
  if (s.status == KavelChartStatus::loading) {
    auto* holder = new QWidget;
    holder->setFixedHeight(400);
    auto* centre = new QVBoxLayout(holder);
    centre->addWidget(new CustomAppLoading({}), 0, Qt::AlignCenter);
    box->addWidget(holder);
    box->addStretch();
    return;
  }
  if (s.status == KavelChartStatus::failed || s.status == KavelChartStatus::noData || !s.test ||
      !s.chartSettings) {
    box->addStretch();
    return;
  }
  const auto& texts = t().views.kavelMetricsChart;
  const auto& test = *s.test;
  // A block stays open while the panel shows the same blocks; decided before building, so the
  // panel shows it with this state, not the next.
  QStringList shownBlocks;
  // These conditions mirror those around and inside channelBlock. If they differed, shownBlocks
  // could disagree with the titles of an unchanged panel, and a click would have its block closed
  // again before it was built.
  for (ActiveChannelEnum channel :
       {ActiveChannelEnum(ActiveChannelEnum::mic), ActiveChannelEnum(ActiveChannelEnum::mire)}) {
    const bool mic = channel == ActiveChannelEnum::mic;
    if (!(mic ? test.enabledChannels.hasMic() : test.enabledChannels.hasMire())) continue;
    if (!(mic ? s.chartSettings->isMicActivated : s.chartSettings->isMireActivated)) continue;
    for (D d : D::values()) {
      if (d.channel() == channel && s.chartSettings->show(d)) {
        shownBlocks << channel.title();
        break;
      }
    }
  }
  // With the mic block alone before and both blocks now, the lists differ and all blocks close. An
  // empty previous list, as on the first build or after loading, closes nothing.
  if (shownBlocks != previousBlocks && !previousBlocks.isEmpty()) expanded_.clear();
  header(box, texts.metrics);
  row(box, texts.test, test.name);
  row(box, texts.date, DateTimeHelper::getDateStringFromTimestamp(test.createdAt, true), false);
  row(box, texts.duration, DateTimeHelper::getStringHourFromDuration(test.duration.count()));
  row(box, texts.started,
      DateTimeHelper::getTimeStringFromTimestamp(test.createdAt, QStringLiteral("HH:mm:ss"), true));
  if (test.enabledChannels.hasMic()) channelBlock(box, s, ActiveChannelEnum::mic);
  if (test.enabledChannels.hasMire()) channelBlock(box, s, ActiveChannelEnum::mire);
  box->addSpacing(40);
  box->addStretch();
}
