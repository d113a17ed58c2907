# Measurement charts: the chart state holder with its series, paging, zoom, selection, settings and
# cutting; the QPainter chart kit; the chart screen and its views; chart images for reports.
if(NOT TARGET quorvel_kavel_processing OR NOT TARGET quorvel_app_shared_ui OR NOT TARGET quorvel_app_framework)
  return()
endif()

set(QUORVEL_CHARTS_SOURCES
  modules/kavel/domain/models/chart_data_model.h
  modules/kavel/domain/models/kavel_current_test_data_model.h
  modules/kavel/domain/models/kavel_chart_selection_model.h
  modules/kavel/domain/models/kavel_chart_settings_model.h
  modules/kavel/domain/enums/intervals_enum.h
  modules/kavel/domain/enums/intervals_enum.cpp
  modules/kavel/domain/enums/chart_pointer_settings_enum.h
  modules/kavel/domain/enums/chart_pointer_settings_enum.cpp
  modules/kavel/domain/enums/kavel_chart_images_enum.h
  modules/kavel/domain/enums/kavel_chart_images_enum.cpp
  modules/kavel/charts/kavel_chart_state.h
  modules/kavel/charts/kavel_chart_cubit.h
  modules/kavel/charts/kavel_chart_cubit.cpp
  modules/kavel/charts_view/kit/chart_spec.h
  modules/kavel/charts_view/kit/chart_painter.h
  modules/kavel/charts_view/kit/chart_painter.cpp
  modules/kavel/charts_view/kit/chart_view.h
  modules/kavel/charts_view/kit/chart_view.cpp
  modules/kavel/charts_view/kit/range_selector.h
  modules/kavel/charts_view/kit/range_selector.cpp
  core/helpers/chart_helper.h
  core/helpers/chart_helper.cpp
  modules/kavel/charts_view/kavel_chart_specs.h
  modules/kavel/charts_view/kavel_chart_specs.cpp
  modules/kavel/charts_view/kavel_chart_view_support.h
  modules/kavel/charts_view/kavel_chart_view_support.cpp
  modules/kavel/charts_view/tooltips/tooltip_bubble.h
  modules/kavel/charts_view/tooltips/tooltip_bubble.cpp
  modules/kavel/charts_view/tooltips/custom_kavel_chart_edit_tooltip.h
  modules/kavel/charts_view/tooltips/custom_kavel_chart_edit_tooltip.cpp
  modules/kavel/charts_view/tooltips/custom_kavel_dosimeter_tooltip.h
  modules/kavel/charts_view/tooltips/custom_kavel_dosimeter_tooltip.cpp
  modules/kavel/charts_view/tooltips/custom_kavel_edit_log_dose_tooltip.h
  modules/kavel/charts_view/tooltips/custom_kavel_edit_log_dose_tooltip.cpp
  modules/kavel/charts_view/kavel_instant_chart.h
  modules/kavel/charts_view/kavel_instant_chart.cpp
  modules/kavel/charts_view/kavel_dosimeter_chart.h
  modules/kavel/charts_view/kavel_dosimeter_chart.cpp
  modules/kavel/charts_view/kavel_columns_chart.h
  modules/kavel/charts_view/kavel_columns_chart.cpp
  modules/kavel/charts_view/kavel_metrics_chart.h
  modules/kavel/charts_view/kavel_metrics_chart.cpp
  modules/kavel/charts_view/kavel_chart_settings.h
  modules/kavel/charts_view/kavel_chart_settings.cpp
  modules/kavel/charts_view/kavel_info_chart.h
  modules/kavel/charts_view/kavel_info_chart.cpp
  modules/kavel/charts_view/kavel_charts_page.h
  modules/kavel/charts_view/kavel_charts_page.cpp
  modules/kavel/charts_view/kavel_charts_route.h
  modules/kavel/charts_view/kavel_charts_route.cpp
)
list(TRANSFORM QUORVEL_CHARTS_SOURCES PREPEND "${QUORVEL_APP_DIR}/src/")
quorvel_add_area(quorvel_app_charts AUTOMOC
  SOURCES ${QUORVEL_CHARTS_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets quorvel_kavel_processing quorvel_app_shared_ui quorvel_app_framework quorvel_i18n quorvel_async
    zorp_exception date_time_helper
  TEST quorvel_app_charts_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/charts/chart_test_fixture.h
    ${QUORVEL_APP_DIR}/tests/charts/kavel_chart_series_test.cpp
    ${QUORVEL_APP_DIR}/tests/charts/kavel_chart_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/charts/kavel_chart_views_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.h
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.cpp
  LIBS Qt6::Test)

quorvel_add_benchmark(quorvel_app_charts_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/charts/charts_benchmark.cpp
  LIBS quorvel_app_charts)
