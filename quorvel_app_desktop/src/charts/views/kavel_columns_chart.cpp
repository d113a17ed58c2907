/*
 * Shows the histogram or the octave columns, one channel page at a time, with the kind fixed at
 * construction. A state from the holder selects one of three stacked widgets: the chart with its
 * channel bar, the loading veil or the empty message. The last state about the data is kept in
 * dataState_, and draw() builds the chart from that copy, so turning a page needs no new state
 * from the holder.
 */
#include "charts/views/kavel_columns_chart.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/kit/chart_view.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"

using namespace chart_view_support;

// dataState_ is initialised from the member cubit_, since the parameter has been moved from by
// then. This relies on cubit_ being declared before dataState_ in the class.
KavelColumnsChart::KavelColumnsChart(Kind kind, std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent), kind_(kind), cubit_(std::move(cubit)), dataState_(cubit_->state()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 20, 4);
  auto* main = new QWidget(this);
  stack_ = new QStackedLayout(main);
  content_ = new QWidget(main);
  auto* box = new QVBoxLayout(content_);
  box->setContentsMargins(0, 0, 0, 0);
  chart_ = new ChartView(content_);
  chart_->setZoomEnabled(false);
  box->addWidget(chart_, 1);
  bar_ = new QWidget(content_);
  auto* barRow = new QHBoxLayout(bar_);
  const bool histogram = kind_ == Kind::histogram;
  const QString previous =
      histogram ? t().views.kavelHistogramChart.previous : t().views.kavelOctavesChart.previous;
  const QString next = histogram ? t().views.kavelHistogramChart.next : t().views.kavelOctavesChart.next;
  // Equal stretches on both sides keep the two buttons in the middle third of the bar.
  barRow->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(new CustomHoverIconButton({.icon = QStringLiteral("nextChartSectionLeft"),
                                                .tooltip = previous,
                                                .onTap = [this] { turnPage(-1); },
                                                .size = 64,
                                                .forceSize = 24}));
  buttons->addStretch();
  buttons->addWidget(new CustomHoverIconButton({.icon = QStringLiteral("nextChartSectionRight"),
                                                .tooltip = next,
                                                .onTap = [this] { turnPage(1); },
                                                .size = 64,
                                                .forceSize = 24}));
  buttons->addStretch();
  barRow->addLayout(buttons, 1);
  barRow->addStretch(1);
  box->addWidget(bar_);
  veil_ = loadingVeil(main);
  message_ = message(
      histogram ? t().views.kavelHistogramChart.emptyData : t().views.kavelOctavesChart.emptyData, main);
  stack_->addWidget(content_);
  stack_->addWidget(veil_);
  stack_->addWidget(message_);
  column->addWidget(main, 1);
  cubit_->listen(this, [this](const KavelChartState& s) { onState(s); });
  onState(cubit_->state());
}

// Pages are 0 and 1, and steps beyond them do nothing: from page 1 a step of +1 is clamped from 2
// back to 1 and returns without drawing.
void KavelColumnsChart::turnPage(int step) {
  const int next = std::clamp(currentPage_ + step, 0, 1);
  if (next == currentPage_) return;
  currentPage_ = next;
  draw();
}

// Loading is tested first and leaves dataState_ alone, so the earlier data is still there when the
// veil goes.
void KavelColumnsChart::onState(const KavelChartState& s) {
  if (showsLoading(s)) {
    stack_->setCurrentWidget(veil_);
    return;
  }
  // A failed status brings up the message for the histogram only; the octaves show it for noData
  // alone.
  const bool empty = s.status == KavelChartStatus::noData ||
                     (kind_ == Kind::histogram && s.status == KavelChartStatus::failed);
  if (empty) {
    stack_->setCurrentWidget(message_);
    return;
  }
  stack_->setCurrentWidget(content_);
  // Other operations, such as a zoom or settings state, still cause a redraw, but from the data
  // kept earlier.
  if (takesChartData(s)) dataState_ = s;
  draw();
}

void KavelColumnsChart::draw() {
  const auto& settings = dataState_.chartSettings;
  // The bar appears only when settings exist and both channels are active, as otherwise there is
  // nothing to switch between.
  bar_->setVisible(settings && settings->isMicActivated && settings->isMireActivated);
  chart_->setSpec(kind_ == Kind::histogram ? KavelChartSpecs::histogram(dataState_, currentPage_)
                                           : KavelChartSpecs::octaves(dataState_, currentPage_));
}
