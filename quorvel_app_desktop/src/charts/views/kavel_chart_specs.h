#pragma once

#include <memory>

#include "charts/enums/kavel_chart_images_enum.h"
#include "charts/kavel_chart_state.h"
#include "charts/views/kit/chart_spec.h"

// The charts of the chart screen and of the report images, as kit specifications built from the
// holder's series. The views and the report rendering draw these and nothing else.
namespace KavelChartSpecs {

ChartPointerMode pointerMode(ChartPointerSettingsEnum pointer);

// Level over time of the current page, one line per shown dosimeter.
std::shared_ptr<ChartSpec> instant(const KavelChartState& state, bool isEdit);
// Running dose over the whole test.
std::shared_ptr<ChartSpec> dosimeter(const KavelChartState& state, bool isEdit);

// Which channel a column view shows: mic, mire or none.
ActiveChannelEnum shownChannel(const KavelChartSettingsModel& settings, int currentPage);
std::shared_ptr<ChartSpec> histogram(const KavelChartState& state, int currentPage);
std::shared_ptr<ChartSpec> octaves(const KavelChartState& state, int currentPage);

// The report image's chart, or null when the series it shows is not in the data.
std::shared_ptr<ChartSpec> reportImage(KavelChartImagesEnum image, const KavelCurrentTestDataModel& data,
                                       const KavelTestModel& test);

}  // namespace KavelChartSpecs
