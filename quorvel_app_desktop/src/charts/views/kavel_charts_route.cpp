/*
 * Registers the chart holder as a module singleton, disposed through its own callback, and
 * supplies the builder that opens the chart page on that same holder.
 */
#include "charts/views/kavel_charts_route.h"

#include <QStringList>

#include "charts/views/kavel_charts_page.h"
#include "kavel_processing/services/kavel_test_file_service.h"

namespace KavelChartsRoute {

void binds(framework::Bindings& bindings) {
  bindings.singleton<KavelChartCubit>(
      [](const framework::ModuleInstance& m) {
        return std::make_shared<KavelChartCubit>(*m.get<KavelTestFileService>());
      },
      [](KavelChartCubit& cubit) { cubit.dispose(); });
}

framework::ViewBuilder page() {
  return [](const framework::RouteContext& c) -> QWidget* {
    // Only the first list element is used. Missing arguments or an empty list leave the path
    // empty, and the page is still created.
    QString path;
    if (c.arguments.canConvert<QStringList>()) {
      const QStringList list = c.arguments.toStringList();
      if (!list.isEmpty()) path = list.first();
    } else if (c.arguments.canConvert<QVariantList>() && !c.arguments.toList().isEmpty()) {
      path = c.arguments.toList().first().toString();
    }
    return new KavelChartsPage(path, c.get<KavelChartCubit>());
  };
}

}  // namespace KavelChartsRoute
