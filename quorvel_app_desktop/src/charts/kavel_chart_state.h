/*
 * Carries what the chart screen draws as one value: a status, shared pointers to the holder's
 * models, the last operation and the paging numbers. The next state is derived from the current
 * one through copyWith, which takes a Changes and keeps whatever it leaves unset. The models are
 * shared rather than cloned, so an older state also sees edits made to them later.
 */
#pragma once

#include <memory>
#include <optional>

#include "charts/models/kavel_chart_selection_model.h"
#include "charts/models/kavel_chart_settings_model.h"
#include "framework/cubit.h"
#include "kavel_processing/models/kavel_current_test_data_model.h"
#include "kavel_processing/models/kavel_test_model.h"

enum class KavelChartStatus { loading, initial, edit, noData, failed };

enum class KavelChartOperationEnum { none, refresh, settings, processing, rebuildSelect, rebuildZoom };

// What the chart screen shows. The models are the holder's own objects, changed in place between
// emissions, so they compare by identity; the flip flag makes every copy differ.
struct KavelChartState {
  KavelChartStatus status = KavelChartStatus::loading;
  std::shared_ptr<KavelTestModel> test;
  std::shared_ptr<KavelChartSelectionModel> chartDataSelection;
  std::shared_ptr<KavelCurrentTestDataModel> currentChartData;
  std::shared_ptr<KavelChartSettingsModel> chartSettings;
  KavelChartOperationEnum operation = KavelChartOperationEnum::none;
  framework::FlipFlag toggle;
  bool isGoToChartEnable = false;
  int currentPagination = 0;
  int maxPagination = 0;

  // An unset optional or a null pointer means "keep", so a copy can replace a model but cannot put
  // one back to null.
  struct Changes {
    std::optional<KavelChartStatus> status;
    std::shared_ptr<KavelTestModel> test;
    std::shared_ptr<KavelChartSelectionModel> chartDataSelection;
    std::shared_ptr<KavelCurrentTestDataModel> currentChartData;
    std::shared_ptr<KavelChartSettingsModel> chartSettings;
    std::optional<KavelChartOperationEnum> operation;
    std::optional<bool> isGoToChartEnable;
    std::optional<int> currentPagination;
    std::optional<int> maxPagination;
  };

  KavelChartState copyWith(const Changes& c) const {
    KavelChartState next = *this;
    if (c.status) next.status = *c.status;
    if (c.test) next.test = c.test;
    if (c.chartDataSelection) next.chartDataSelection = c.chartDataSelection;
    if (c.currentChartData) next.currentChartData = c.currentChartData;
    if (c.chartSettings) next.chartSettings = c.chartSettings;
    // An operation left unset carries over from the source state, so a listener that reacts to it,
    // as the settings dialog does to settings, sees it again on the next copy unless the caller
    // names another.
    if (c.operation) next.operation = *c.operation;
    if (c.isGoToChartEnable) next.isGoToChartEnable = *c.isGoToChartEnable;
    if (c.currentPagination) next.currentPagination = *c.currentPagination;
    if (c.maxPagination) next.maxPagination = *c.maxPagination;
    next.toggle = toggle.flipped();
    return next;
  }

  bool operator==(const KavelChartState&) const = default;
};
