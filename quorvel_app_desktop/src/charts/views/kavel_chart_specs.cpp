/*
 * Turns chart data into ChartSpec descriptions and draws nothing itself. The screen builders start
 * from a styled base and return it bare while settings or data are absent; otherwise they collect
 * the series to show and let a category helper finish the spec. Lines take their time labels from
 * the longest series, while columns are aligned by label, with gaps where a series has no point.
 * reportImage builds the spec of a single report image from data handed to it and does not consult
 * the chart settings.
 */
#include "charts/views/kavel_chart_specs.h"

#include <cmath>

#include "date_time_helper.h"
#include "i18n/translations.h"

namespace {

using D = KavelChartDosimetersEnum;
// Builders walk this list in order, so the mic series enter a spec before the mire ones.
constexpr D kAll[] = {D::micOne, D::micTwo, D::micThree, D::mireOne, D::mireTwo, D::mireThree};

QColor colorOf(D d) { return QColor::fromRgba(d.color()); }

QString hours(double seconds) {
  // The fraction is dropped before scaling to microseconds, the unit the helper is given: 90.7
  // becomes 90 and then 90000000, so a partly elapsed second is not counted.
  return DateTimeHelper::getStringHourFromDuration(static_cast<std::int64_t>(std::trunc(seconds)) * 1000000);
}

// The category axis of a time series: each point's elapsed time as hours, minutes and seconds.
void timeCategories(ChartSpec& spec, const std::vector<const ChartSeries*>& shown) {
  // Only the longest series provides labels, and on a tie the first one wins. A shorter series is
  // labelled by index alone, which is right as long as the shown series start together and have
  // the same step.
  const ChartSeries* longest = nullptr;
  for (const auto* s : shown)
    if (!longest || s->size() > longest->size()) longest = s;
  // With no series shown, the category count and the label function keep their defaults.
  if (!longest) return;
  spec.categoryCount = static_cast<int>(longest->size());
  // The lambda owns a copy of the series because the spec can outlive the data it was built from,
  // and the holder changes its models in place. The index must stay below categoryCount.
  spec.categoryLabel = [points = *longest](int i) {
    return DateTimeHelper::getStringHourFromDuration(points[static_cast<std::size_t>(i)].time().count());
  };
}

std::vector<double> values(const ChartSeries& points) {
  std::vector<double> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(p.y);
  return out;
}

// Columns share their categories by label: the union of the shown series' labels in bin order.
void columnCategories(ChartSpec& spec,
                      const std::vector<std::pair<const ChartSeries*, ChartSeriesSpec>>& shown) {
  // Labels are gathered in the order in which they are first met, without duplicates, so a label
  // missing from the first series lands at the end until the sort below.
  QStringList labels;
  for (const auto& [points, unused] : shown)
    for (const auto& p : *points)
      if (!labels.contains(p.category())) labels << p.category();
  // Histogram labels "a @ b dB" sort by their lower edge; band names keep the order they came in.
  if (!labels.isEmpty() && labels.first().contains(QStringLiteral(" @ "))) {
    // Comparing numbers keeps 100 after 95, where text order would put it first. If one series has
    // bins starting at 70 and 80 and another adds 75, the union 70, 80, 75 becomes 70, 75, 80.
    // Only the first label is tested above, so one chart must not mix histogram bins with band
    // names.
    std::sort(labels.begin(), labels.end(), [](const QString& a, const QString& b) {
      return a.section(QLatin1Char(' '), 0, 0).toInt() < b.section(QLatin1Char(' '), 0, 0).toInt();
    });
  }
  spec.categoryCount = static_cast<int>(labels.size());
  // QStringList::value gives an empty string for an index outside the list, so asking past the
  // last column is harmless.
  spec.categoryLabel = [labels](int i) { return labels.value(i); };
  // The pair is taken by value because shown is const, while the series is filled here and then
  // moved into the spec.
  for (auto [points, series] : shown) {
    // NaN marks a category for which this series has no point and keeps it distinct from a real 0.
    // With labels A, B and C and points for A and C, the middle value stays NaN. If a label occurs
    // twice in one series, the later point wins.
    series.values.assign(static_cast<std::size_t>(labels.size()), std::nan(""));
    for (const auto& p : *points) series.values[static_cast<std::size_t>(labels.indexOf(p.category()))] = p.y;
    spec.series.push_back(std::move(series));
  }
}

QString channelTitle(D d) { return d.channel().title(); }

ChartSpec lineBase(bool isEdit) {
  ChartSpec spec;
  spec.kind = ChartKind::line;
  spec.xAxis.labelsPer100 = 2;
  spec.xAxis.rangePadding = false;
  spec.yAxis.labelsPer100 = 2;
  spec.yAxis.labelPointSize = 10;
  spec.xAxis.labelsInside = isEdit;
  spec.yAxis.labelsInside = isEdit;
  return spec;
}

}  // namespace

namespace KavelChartSpecs {

ChartPointerMode pointerMode(ChartPointerSettingsEnum pointer) {
  switch (pointer) {
    case ChartPointerSettingsEnum::crossHair:
      return ChartPointerMode::crossHair;
    case ChartPointerSettingsEnum::trackBall:
      return ChartPointerMode::trackBall;
    case ChartPointerSettingsEnum::tooltip:
      return ChartPointerMode::tooltip;
    case ChartPointerSettingsEnum::none:
      // none shares the return after the switch, which also catches a value that no case lists.
      break;
  }
  return ChartPointerMode::none;
}

std::shared_ptr<ChartSpec> instant(const KavelChartState& state, bool isEdit) {
  auto spec = std::make_shared<ChartSpec>(lineBase(isEdit));
  spec->yAxis.labelFormat = QStringLiteral("{value} dB");
  // Callers receive a spec with axes but no series instead of a null pointer.
  if (!state.chartSettings || !state.currentChartData) return spec;
  const auto& settings = *state.chartSettings;
  spec->pointer = pointerMode(settings.pointer);
  spec->trackBallMarkers = true;
  std::vector<const ChartSeries*> shown;
  for (D d : kAll) {
    if (!settings.show(d)) continue;
    // The address is used after this turn of the loop, so instant must return a reference into the
    // data; a temporary would be gone by the time timeCategories reads it.
    const ChartSeries& points = state.currentChartData->instant(d);
    shown.push_back(&points);
    spec->series.push_back({.name = channelTitle(d) + QLatin1Char(' ') + d.title() + QLatin1Char(' ') +
                                    settings.standard(d).name,
                            .color = colorOf(d),
                            .values = values(points)});
  }
  timeCategories(*spec, shown);
  return spec;
}

std::shared_ptr<ChartSpec> dosimeter(const KavelChartState& state, bool isEdit) {
  // The base is built as if not editing, so the time labels keep their place during an edit and
  // only the value labels move inside.
  auto spec = std::make_shared<ChartSpec>(lineBase(false));
  spec->yAxis.labelsInside = isEdit;
  spec->yAxis.minimum = 0.0;
  spec->yAxis.labelFormat = QStringLiteral("{value} %");
  spec->plotMargin = {0, 30, 0, 0};
  if (!state.chartSettings || !state.currentChartData) return spec;
  const auto& settings = *state.chartSettings;
  spec->pointer = pointerMode(settings.pointer);
  spec->trackBallMarkers = false;
  // Tooltip mode gets a display time of 3 seconds; the other pointer modes pass 0.
  spec->tooltipDisplayMs = settings.pointer == ChartPointerSettingsEnum::tooltip ? 3000 : 0;
  const auto& texts = t().views.kavelDosimeterChart;
  std::vector<const ChartSeries*> shown;
  for (D d : kAll) {
    if (!settings.show(d)) continue;
    const ChartSeries& points = state.currentChartData->dosimeter(d);
    shown.push_back(&points);
    const QString& number = d.number() == 1 ? texts.one : d.number() == 2 ? texts.two : texts.three;
    spec->series.push_back({.name = d.channel() == ActiveChannelEnum::mic
                                        ? texts.micDosimeter({.number = number})
                                        : texts.mireDosimeter({.number = number}),
                            .color = colorOf(d),
                            .values = values(points)});
  }
  timeCategories(*spec, shown);
  return spec;
}

ActiveChannelEnum shownChannel(const KavelChartSettingsModel& settings, int currentPage) {
  // With both channels on, page 0 is mic and any other page is mire. With one channel on, the page
  // number has no effect, and with none on the result leaves the column charts without series or
  // caption.
  if (settings.isMicActivated && settings.isMireActivated)
    return currentPage == 0 ? ActiveChannelEnum::mic : ActiveChannelEnum::mire;
  if (settings.isMicActivated) return ActiveChannelEnum::mic;
  if (settings.isMireActivated) return ActiveChannelEnum::mire;
  return ActiveChannelEnum::none;
}

namespace {

ChartSpec columnBase() {
  ChartSpec spec;
  spec.kind = ChartKind::columns;
  spec.columnWidth = 0.9;
  spec.columnRadius = 6;
  spec.xAxis.labelRotation = -45;
  spec.yAxis.gridLines = false;
  spec.yAxis.axisLine = false;
  spec.yAxis.rangePadding = false;
  spec.plotMargin = {0, 30, 0, 0};
  return spec;
}

}  // namespace

std::shared_ptr<ChartSpec> histogram(const KavelChartState& state, int currentPage) {
  auto spec = std::make_shared<ChartSpec>(columnBase());
  spec->xAxis.labelsPer100 = 100;  // every band has its label
  spec->yAxis.labelFormatter = [](double v) { return hours(v); };
  spec->valueLabel = [](double v) { return hours(v); };
  spec->valueLabelColor = QColor(0xD2, 0xD2, 0xD2);
  spec->valueLabelBackground = QColor(0x3E, 0x3E, 0x3E);
  spec->pointer = ChartPointerMode::none;  // the histogram has no pointer readout
  if (!state.chartSettings || !state.currentChartData) return spec;
  const ActiveChannelEnum channel = shownChannel(*state.chartSettings, currentPage);
  std::vector<std::pair<const ChartSeries*, ChartSeriesSpec>> shown;
  for (D d : kAll) {
    // A column chart shows one channel at a time, so a dosimeter has to belong to the page's
    // channel as well as being switched on.
    if (channel == ActiveChannelEnum::none || d.channel() != channel || !state.chartSettings->show(d))
      continue;
    shown.push_back({&state.currentChartData->histogram(d), {.name = channel.title(), .color = colorOf(d)}});
  }
  if (channel != ActiveChannelEnum::none) spec->caption = channel.title();
  // If nothing passed the filter, this sets a category count of 0 and adds no series.
  columnCategories(*spec, shown);
  return spec;
}

std::shared_ptr<ChartSpec> octaves(const KavelChartState& state, int currentPage) {
  auto spec = std::make_shared<ChartSpec>(columnBase());
  spec->xAxis.labelsPer100 = 2;
  spec->yAxis.labelFormat = QStringLiteral("{value} dB");
  spec->valueLabel = [](double v) { return QString::number(v, 'f', 2); };
  if (!state.chartSettings || !state.currentChartData) return spec;
  spec->pointer = pointerMode(state.chartSettings->pointer);
  spec->trackBallMarkers = false;
  spec->tooltipDisplayMs = state.chartSettings->pointer == ChartPointerSettingsEnum::tooltip ? 3000 : 0;
  const ActiveChannelEnum channel = shownChannel(*state.chartSettings, currentPage);
  std::vector<std::pair<const ChartSeries*, ChartSeriesSpec>> shown;
  // Octaves are kept per channel, not per dosimeter, so the dosimeter flags play no part here and
  // the column takes the colour of the channel's first dosimeter.
  if (channel == ActiveChannelEnum::mic)
    shown.push_back(
        {&state.currentChartData->octavesMic, {.name = channel.title(), .color = colorOf(D::micOne)}});
  if (channel == ActiveChannelEnum::mire)
    shown.push_back(
        {&state.currentChartData->octavesMire, {.name = channel.title(), .color = colorOf(D::mireOne)}});
  if (channel != ActiveChannelEnum::none) spec->caption = channel.title();
  columnCategories(*spec, shown);
  return spec;
}

std::shared_ptr<ChartSpec> reportImage(KavelChartImagesEnum image, const KavelCurrentTestDataModel& data,
                                       const KavelTestModel& test) {
  // The image number encodes both kind and dosimeter: 0 to 5 are levels, 6 to 11 doses, 12 to 17
  // histograms, and octaves follow. Image 8 is a dose line, and 8 % 6 = 2 makes it micThree; image
  // 15 is a histogram, and 15 - 12 = 3 makes it mireOne. Reordering either enum would pair images
  // with the wrong series.
  const int index = static_cast<int>(image);
  const QColor axisTitle = QColor::fromRgba(0x99000000);
  const auto titled = [&](ChartAxisSpec& axis, const QString& title) {
    axis.title = title;
    axis.titlePointSize = 15;  // 20 logical pixels
    axis.titleColor = axisTitle;
  };
  if (index < 12) {  // level and dose lines
    const bool level = index < 6;
    const D d = static_cast<D::Value>(index % 6);
    const ChartSeries& points = level ? data.instant(d) : data.dosimeter(d);
    auto spec = std::make_shared<ChartSpec>();
    spec->kind = ChartKind::line;
    spec->plotMargin = {20, 4, 20, 4};
    spec->xAxis.rangePadding = false;
    spec->xAxis.gridLines = true;
    spec->yAxis.minimum = 0.0;
    spec->yAxis.labelFormat = level ? QStringLiteral("{value} dB") : QStringLiteral("{value} %");
    spec->yAxis.labelPointSize = 10;  // 14 logical pixels
    titled(spec->xAxis, t().views.kavelLineChart.time);
    titled(spec->yAxis, level ? t().views.kavelLineChart.instantNoise : t().views.kavelLineChart.dose);
    // The name comes from the weighting in the test's general information, the one place where
    // this function reads the test.
    spec->series.push_back({.name = test.generalInfo.dosimeter(d).standard.weight.title(),
                            .color = colorOf(d),
                            .values = values(points)});
    timeCategories(*spec, {&points});
    return spec;
  }
  const bool isHistogram = index < 18;
  auto spec = std::make_shared<ChartSpec>();
  spec->kind = ChartKind::columns;
  spec->plotMargin = {0, 4, 0, 4};
  spec->xAxis.gridLines = false;
  spec->xAxis.rangePadding = false;
  spec->yAxis.gridLines = false;
  spec->yAxis.rangePadding = false;
  spec->yAxis.labelFormat = isHistogram ? QStringLiteral("{value}") : QStringLiteral("{value} db");
  titled(spec->xAxis,
         isHistogram ? t().views.kavelHistogramChart.noise : t().views.kavelPdfService.frequency);
  titled(spec->yAxis, isHistogram ? t().views.kavelHistogramChart.time : t().views.kavelHistogramChart.noise);
  spec->valueLabel = [](double v) { return QString::number(v, 'f', 2); };
  spec->valueLabelColor = QColor(0x82, 0x82, 0x82);
  if (isHistogram) {
    const D d = static_cast<D::Value>(index - 12);
    // With a single series the union is simply its own labels, so no column is left as a gap.
    columnCategories(*spec, {{&data.histogram(d), {.name = d.channel().title(), .color = colorOf(d)}}});
  } else {
    // From 18 up, whatever is not octavesMic is drawn as the mire octaves.
    const bool mic = image == KavelChartImagesEnum::octavesMic;
    const D d = mic ? D::micOne : D::mireOne;
    columnCategories(*spec, {{mic ? &data.octavesMic : &data.octavesMire,
                              {.name = d.channel().title(), .color = colorOf(d)}}});
  }
  return spec;
}

}  // namespace KavelChartSpecs
