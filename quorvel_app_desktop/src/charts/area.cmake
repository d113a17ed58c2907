# Measurement charts: the chart state holder with its series, paging, zoom, selection, settings and
# cutting; the QPainter chart kit; the chart screen and its views; chart images for reports.
if(NOT TARGET quorvel_kavel_processing OR NOT TARGET quorvel_app_shared_ui OR NOT TARGET quorvel_app_framework)
  return()
endif()

set(QUORVEL_CHARTS_SOURCES
  models/kavel_chart_selection_model.h
  models/kavel_chart_settings_model.h
  enums/intervals_enum.h
  enums/intervals_enum.cpp
  enums/chart_pointer_settings_enum.h
  enums/chart_pointer_settings_enum.cpp
  enums/kavel_chart_images_enum.h
  enums/kavel_chart_images_enum.cpp
  kavel_chart_state.h
  kavel_chart_cubit.h
  kavel_chart_cubit.cpp
  views/kit/chart_spec.h
  views/kit/chart_painter.h
  views/kit/chart_painter.cpp
  views/kit/chart_view.h
  views/kit/chart_view.cpp
  views/kit/range_selector.h
  views/kit/range_selector.cpp
  helpers/chart_helper.h
  helpers/chart_helper.cpp
  views/kavel_chart_specs.h
  views/kavel_chart_specs.cpp
  views/kavel_chart_view_support.h
  views/kavel_chart_view_support.cpp
  views/tooltips/tooltip_bubble.h
  views/tooltips/tooltip_bubble.cpp
  views/tooltips/custom_kavel_chart_edit_tooltip.h
  views/tooltips/custom_kavel_chart_edit_tooltip.cpp
  views/tooltips/custom_kavel_dosimeter_tooltip.h
  views/tooltips/custom_kavel_dosimeter_tooltip.cpp
  views/tooltips/custom_kavel_edit_log_dose_tooltip.h
  views/tooltips/custom_kavel_edit_log_dose_tooltip.cpp
  views/kavel_instant_chart.h
  views/kavel_instant_chart.cpp
  views/kavel_dosimeter_chart.h
  views/kavel_dosimeter_chart.cpp
  views/kavel_columns_chart.h
  views/kavel_columns_chart.cpp
  views/kavel_metrics_chart.h
  views/kavel_metrics_chart.cpp
  views/kavel_chart_settings.h
  views/kavel_chart_settings.cpp
  views/kavel_info_chart.h
  views/kavel_info_chart.cpp
  views/kavel_charts_page.h
  views/kavel_charts_page.cpp
  views/kavel_charts_route.h
  views/kavel_charts_route.cpp
)
list(TRANSFORM QUORVEL_CHARTS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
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
    ${QUORVEL_APP_DIR}/tests/charts/kavel_chart_lost_log_test.cpp
    ${QUORVEL_APP_DIR}/tests/charts/kavel_chart_views_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.h
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.cpp
  LIBS Qt6::Test)

quorvel_add_benchmark(quorvel_app_charts_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/charts/charts_benchmark.cpp
  LIBS quorvel_app_charts)

quorvel_add_benchmark(quorvel_app_charts_week_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/charts/week_test_benchmark.cpp
  LIBS quorvel_app_charts)
