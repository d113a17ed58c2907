/*
 * Shows one page of the test as a zoomable chart between a top bar of actions and a bottom bar of
 * navigation, and lets the user mark and cut a span in edit mode. Presses and chart gestures go to
 * the cubit; its states come back through onState(), which switches the stacked main area between
 * chart, veil and message, places the range selector and makes both bars anew. The selector works
 * in positions of the whole test and the chart in positions of the page, and placeSelector() joins
 * the two whenever zoom, size or selection changes.
 */
#include "charts/views/kavel_instant_chart.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kavel_chart_view_support.h"
#include "charts/views/kit/chart_view.h"
#include "charts/views/kit/range_selector.h"
#include "charts/views/tooltips/custom_kavel_chart_edit_tooltip.h"
#include "i18n/translations.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"

using namespace chart_view_support;

namespace {

// The width is worked out from the title in the same font the button is given, so a translation of
// any length fits: a title of 60 px with an icon of 20 gives 60 + 20 + 28 = 108.
QWidget* textButton(const QString& title, const QString& icon, std::function<void()> onTap,
                    int iconSize = 20) {
  QFont f;
  f.setPixelSize(16);
  f.setWeight(QFont::Light);
  const int width = QFontMetrics(f).horizontalAdvance(title) + iconSize + 28;
  return new CustomButton({.title = title,
                           .icon = icon,
                           .width = width,
                           .height = 36,
                           .backgroundColor = Qt::transparent,
                           .onTap = std::move(onTap),
                           .font = f,
                           .iconSize = iconSize});
}

QWidget* iconButton(const QString& icon, const QString& hover, std::function<void()> onTap) {
  auto* b = new CustomHoverIconButton({.icon = icon,
                                       .tooltip = hover,
                                       .onTap = std::move(onTap),
                                       .size = 64,
                                       .forceSize = 24,
                                       .padding = {6, 6, 6, 6}});
  // The icon's name doubles as the object name, which tells the buttons of a bar apart without
  // relying on translated text.
  b->setObjectName(icon);
  return b;
}

QWidget* divider() {
  auto* line = new QFrame;
  line->setFixedSize(1, 24);
  line->setStyleSheet(QStringLiteral("background: #828282"));
  return line;
}

}  // namespace

// The listener is added last, because onState() uses the stack, the selector and both bars. The
// call after it draws the state the cubit already has.
KavelInstantChart::KavelInstantChart(std::shared_ptr<KavelChartCubit> cubit, QWidget* parent)
    : QWidget(parent), cubit_(std::move(cubit)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 4, 20, 4);
  column->setSpacing(0);
  topBar_ = new QWidget(this);
  topBar_->setLayout(new QHBoxLayout);
  topBar_->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(topBar_);

  main_ = new QWidget(this);
  mainStack_ = new QStackedLayout(main_);
  chartArea_ = new QWidget(main_);
  auto* chartBox = new QVBoxLayout(chartArea_);
  chartBox->setContentsMargins(0, 0, 0, 0);
  chart_ = new ChartView(chartArea_);
  chart_->minimumZoomFactor = 0.01;
  chartBox->addWidget(chart_);
  // A child of the chart, so it lies over it and shares its coordinates; placeSelector() can use
  // the chart's pixel positions unchanged.
  selector_ = new RangeSelector(chart_);
  selector_->hide();
  selector_->thumbLabel = [](double v) { return hoursText(v); };
  selector_->onChanged = [this](std::pair<double, double> span) { cubit_->handleRangeSelectionChange(span); };
  // The thumbs are placed in pixels, and a zoom changes which pixel a position falls on, so the
  // selector is moved again here.
  chart_->onZooming = [this](double factor, double position) {
    cubit_->handleZoomFactor({.zoomFactor = factor, .zoomPosition = position});
    placeSelector();
  };
  chart_->onRangeChanged = [this](double min, double max, bool isX) {
    cubit_->handlePanPositionFactor({.visibleMin = min, .visibleMax = max, .isTimeAxis = isX});
  };
  veil_ = loadingVeil(main_);
  message_ = message(t().views.kavelCharts.noData, main_);
  mainStack_->addWidget(chartArea_);
  mainStack_->addWidget(veil_);
  mainStack_->addWidget(message_);
  column->addWidget(main_, 1);

  bottomBar_ = new QWidget(this);
  bottomBar_->setLayout(new QHBoxLayout);
  bottomBar_->layout()->setContentsMargins(0, 8, 0, 8);
  column->addWidget(bottomBar_);

  cubit_->listen(this, [this](const KavelChartState& s) { onState(s); });
  onState(cubit_->state());
}

KavelInstantChart::~KavelInstantChart() {
  // Leaving ends the edit; this view no longer follows what that emits.
  QObject::disconnect(cubit_.get(), nullptr, this, nullptr);
  cubit_->handleCancelEdit();
}

// The main area comes first, as the selector is placed by the spec it sets. In edit mode three
// operations also refresh the selector by themselves, which covers states that leave the main area
// as it is. Both bars are made anew for each state, so no reference to one of their widgets may be
// kept across this call; pageLabel_ is reset for that reason.
void KavelInstantChart::onState(const KavelChartState& s) {
  if (rebuildsMainArea(s)) buildMainArea(s);
  if (s.status == KavelChartStatus::edit && (s.operation == KavelChartOperationEnum::refresh ||
                                             s.operation == KavelChartOperationEnum::rebuildSelect ||
                                             s.operation == KavelChartOperationEnum::rebuildZoom))
    buildEditSelector(s);
  if (s.status != KavelChartStatus::edit) selector_->hide();
  buildTopBar(s);
  buildBottomBar(s);
}

void KavelInstantChart::buildMainArea(const KavelChartState& s) {
  if (showsLoading(s)) {
    mainStack_->setCurrentWidget(veil_);
    return;
  }
  if (s.status == KavelChartStatus::noData || s.status == KavelChartStatus::failed) {
    mainStack_->setCurrentWidget(message_);
    return;
  }
  mainStack_->setCurrentWidget(chartArea_);
  const bool isEdit = s.status == KavelChartStatus::edit;
  chart_->setZoomEnabled(!isEdit);
  // A state that brings no chart data leaves the earlier spec in place. The spec has to be set
  // before the selector is built, because placeSelector() does nothing without one.
  if (takesChartData(s)) chart_->setSpec(KavelChartSpecs::instant(s, isEdit));
  if (isEdit) buildEditSelector(s);
}

// Takes the selection from the state into the selector. Without a selection nothing changes, not
// even whether the selector is visible; without a current range the thumbs keep their earlier
// values.
void KavelInstantChart::buildEditSelector(const KavelChartState& s) {
  if (!s.chartDataSelection) return;
  const auto& sel = *s.chartDataSelection;
  selectorMin_ = sel.min;
  // A selection without an end is treated as an empty span at its start.
  selectorMax_ = sel.max.value_or(sel.min);
  selector_->setBounds(selectorMin_, selectorMax_);
  if (sel.currentSelectRange) selector_->setValues(*sel.currentSelectRange);
  selector_->show();
  selector_->raise();
  placeSelector();
}

// The selector's bounds are positions in the whole test; the chart counts positions of the page.
void KavelInstantChart::placeSelector() {
  if (!chart_->spec()) return;
  selector_->setGeometry(chart_->rect());
  const auto& pages = cubit_->pages();
  const int index = cubit_->state().currentPagination;
  // With a page starting at 3600, a selection from 4000 to 5000 becomes 400 to 1400 on the chart.
  // An index outside the pages gives 0, which treats the positions as if the page began with the
  // test.
  const double pageStart =
      index >= 0 && index < static_cast<int>(pages.size()) ? pages[static_cast<std::size_t>(index)].start : 0;
  // Uses the painter's own layout and the visible window, so the track ends exactly where the
  // chart draws those positions.
  const auto layout = ChartPainter::layout(*chart_->spec(), QRectF(chart_->rect()));
  selector_->setTrack(ChartPainter::xOf(*chart_->spec(), layout, chart_->window(), selectorMin_ - pageStart),
                      ChartPainter::xOf(*chart_->spec(), layout, chart_->window(), selectorMax_ - pageStart));
}

void KavelInstantChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSelector();
}

void KavelInstantChart::resetZoom() { chart_->resetZoom(); }

// The height is fixed by status: 0 without data, 60 while loading and in the normal view, 84 in
// edit mode. Loading keeps the empty bar at its normal height, so the chart below does not jump
// when the buttons arrive.
void KavelInstantChart::buildTopBar(const KavelChartState& s) {
  clearLayout(topBar_);
  auto* row = static_cast<QHBoxLayout*>(topBar_->layout());
  const auto& texts = t().views.kavelInstantChart;
  if (s.status == KavelChartStatus::noData || s.status == KavelChartStatus::failed) {
    topBar_->setFixedHeight(0);
    return;
  }
  if (s.status == KavelChartStatus::loading) {
    topBar_->setFixedHeight(60);
    return;
  }
  if (s.status == KavelChartStatus::edit) {
    topBar_->setFixedHeight(84);
    auto* left = new QWidget;
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(20, 0, 0, 20);
    column->addWidget(label(texts.cutSection, 16));
    auto* tools = new QHBoxLayout;
    // Both values are optional in the state and are dereferenced here, so the tooltip is left out
    // until both are there.
    if (s.chartDataSelection && s.chartSettings)
      tools->addWidget(new CustomKavelChartEditTooltip(*s.chartDataSelection, *s.chartSettings));
    tools->addSpacing(20);
    QFont f;
    f.setPixelSize(16);
    CustomButton::Options cutOptions{.title = texts.cut,
                                     .icon = QStringLiteral("cut"),
                                     .width = 70,
                                     .height = 28,
                                     .backgroundColor = QColor(0xBE, 0x59, 0x22),
                                     .onTap =
                                         [this] {
                                           cubit_->handleCutDataRequest();
                                           resetZoom();
                                         },
                                     .font = f,
                                     .iconSize = 14};
    // 70 holds "Cut"; a longer translation widens the button as far as its title needs.
    cutOptions.width = std::max(cutOptions.width, CustomButton::widthHolding(cutOptions));
    auto* cut = new CustomButton(std::move(cutOptions));
    cut->setObjectName(QStringLiteral("cut"));
    tools->addWidget(cut);
    tools->addStretch();
    column->addLayout(tools);
    row->addWidget(left, 0, Qt::AlignLeft);
    row->addStretch();
    auto* cancel = textButton(
        texts.cancel, QStringLiteral("close"), [this] { cubit_->cancelChartEdit(); }, 14);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* save = textButton(texts.save, QStringLiteral("confirm"), [this] { cubit_->saveChartEdit(); });
    save->setObjectName(QStringLiteral("save"));
    row->addWidget(cancel, 0, Qt::AlignTop);
    row->addSpacing(10);
    row->addWidget(save, 0, Qt::AlignTop);
    return;
  }
  topBar_->setFixedHeight(60);
  row->addStretch();
  row->addSpacing(10);
  auto* edit = textButton(texts.edit, QStringLiteral("edit"), [this] { cubit_->enableChartEdit(); });
  edit->setObjectName(QStringLiteral("edit"));
  row->addWidget(edit);
  row->addSpacing(10);
  auto* report = textButton(texts.generateReport, QStringLiteral("menuMoreGenerateReport"), [this] {
    // Looked up at the press and not when the bar is made, so the callback may be set later;
    // without one the button does nothing.
    if (onGenerateReport) onGenerateReport();
  });
  report->setObjectName(QStringLiteral("generateReport"));
  row->addWidget(report);
}

// Empty whenever the bar has no page label: in edit mode, while loading and without data.
QString KavelInstantChart::pageText() const { return pageLabel_ ? pageLabel_->text() : QString(); }

void KavelInstantChart::buildBottomBar(const KavelChartState& s) {
  clearLayout(bottomBar_);
  // The label was among the widgets just cleared, so the pointer is dropped at once; otherwise
  // pageText() could read a deleted widget in the states that make no new label.
  pageLabel_ = nullptr;
  auto* row = static_cast<QHBoxLayout*>(bottomBar_->layout());
  if (s.status == KavelChartStatus::noData || s.status == KavelChartStatus::failed ||
      s.status == KavelChartStatus::loading) {
    bottomBar_->setFixedHeight(s.status == KavelChartStatus::loading ? 56 : 0);
    return;
  }
  bottomBar_->setFixedHeight(56);
  const auto& texts = t().views.kavelInstantChart;
  const bool isEdit = s.status == KavelChartStatus::edit;
  row->addStretch(1);
  auto* bar = new QWidget;
  auto* controls = new QHBoxLayout(bar);
  controls->setContentsMargins(0, 0, 0, 0);
  // A stretch goes before each control and a last one is added after the loop of calls, which
  // spreads the controls evenly over the bar.
  const auto add = [controls](QWidget* w) {
    controls->addStretch();
    controls->addWidget(w);
  };
  // Both bars page through the test; only the page bar shows the page text.
  add(iconButton(QStringLiteral("nextChartSectionLeft"), texts.previousPage,
                 [this] { cubit_->handlePagination(QStringLiteral("previous")); }));
  if (!isEdit) {
    // Both numbers in the state count from 0, and maxPagination is the index of the last page: 0
    // and 4 read as page 1 of 5.
    pageLabel_ = label(QStringLiteral("Pagina ") + QString::number(s.currentPagination + 1) +
                           QStringLiteral(" de ") + QString::number(s.maxPagination + 1),
                       14);
    add(pageLabel_);
  }
  add(iconButton(QStringLiteral("nextChartSectionRight"), texts.nextPage,
                 [this] { cubit_->handlePagination(QStringLiteral("next")); }));
  add(divider());
  // The chart pans by itself first and the cubit is told afterwards. It gets the same "out" as
  // from the zoom-out button, so from this call it can't tell a pan from a zoom.
  add(iconButton(QStringLiteral("arrowLeft"), isEdit ? texts.left : texts.moveLeft, [this] {
    chart_->panLeft();
    cubit_->handleZoomClick(QStringLiteral("out"));
  }));
  add(iconButton(QStringLiteral("arrowRight"), isEdit ? texts.right : texts.moveRight, [this] {
    chart_->panRight();
    cubit_->handleZoomClick(QStringLiteral("out"));
  }));
  add(divider());
  add(iconButton(QStringLiteral("graphicZoomOut"), texts.zoomOut, [this] {
    chart_->zoomOut();
    cubit_->handleZoomClick(QStringLiteral("out"));
  }));
  add(iconButton(QStringLiteral("graphicZoomIn"), texts.zoomIn, [this] {
    chart_->zoomIn();
    cubit_->handleZoomClick(QStringLiteral("in"));
  }));
  controls->addStretch();
  // The controls take 8 of 10 parts, which keeps them centred with a tenth of the width free at
  // either side.
  row->addWidget(bar, 8);
  row->addStretch(1);
}
