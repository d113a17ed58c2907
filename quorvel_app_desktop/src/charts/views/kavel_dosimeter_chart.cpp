/*
 * Shows the running dose chart and reports its zooming and panning to the shared chart holder.
 * States come back through onState, which picks the chart, the loading veil or the empty message
 * and gives the chart a new specification only when the state is about the data. User gestures
 * therefore go out through the chart's callbacks, and redraws come in through the holder.
 */
#include "charts/views/kavel_dosimeter_chart.h"

#include <QStackedLayout>
#include <QVBoxLayout>

#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/kit/chart_view.h"
#include "i18n/translations.h"

using namespace chart_view_support;

KavelDosimeterChart::KavelDosimeterChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 20, 4);
  auto* main = new QWidget(this);
  stack_ = new QStackedLayout(main);
  chart_ = new ChartView(main);
  chart_->minimumZoomFactor = 0.01;
  // Zooming this chart moves the same zoom bookkeeping as the instant chart; its time axis counts
  // dose samples, not page positions, so only the zoom factor is passed on.
  chart_->onZooming = [this](double factor, double position) {
    cubit_->handleZoomFactor({.zoomFactor = factor, .zoomPosition = position});
  };
  // isTimeAxis is false for every range change, whichever way the chart moved.
  chart_->onRangeChanged = [this](double min, double max, bool) {
    cubit_->handlePanPositionFactor({.visibleMin = min, .visibleMax = max, .isTimeAxis = false});
  };
  veil_ = loadingVeil(main);
  message_ = message(t().views.kavelDosimeterChart.emptyData, main);
  stack_->addWidget(chart_);
  stack_->addWidget(veil_);
  stack_->addWidget(message_);
  column->addWidget(main, 1);
  cubit_->listen(this, [this](const KavelChartState& s) { onState(s); });
  onState(cubit_->state());
}

// States skipped here leave both the visible widget and the chart untouched. A rebuildZoom state
// in edit status is one of them, so it doesn't replace the specification during zooming.
void KavelDosimeterChart::onState(const KavelChartState& s) {
  if (!rebuildsMainArea(s)) return;
  if (showsLoading(s)) {
    stack_->setCurrentWidget(veil_);
  } else if (s.status == KavelChartStatus::noData || s.status == KavelChartStatus::failed) {
    stack_->setCurrentWidget(message_);
  } else {
    stack_->setCurrentWidget(chart_);
    // Other operations that get this far only bring the chart to the front with the specification
    // it already has.
    if (takesChartData(s)) chart_->setSpec(KavelChartSpecs::dosimeter(s, s.status == KavelChartStatus::edit));
  }
}
