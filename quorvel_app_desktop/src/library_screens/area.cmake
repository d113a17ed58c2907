# The library screens ("/analysis"): the lists of local tests and of the user's cloud reports with their
# filters, date windows and orders, their state holders and the library page.
find_package(QCoro6 REQUIRED COMPONENTS Core)
set(QUORVEL_LIBRARY_SCREENS_SOURCES
  domain/library_filter_enums.h
  domain/library_filter_enums.cpp
  domain/library_filter_models.h
  domain/library_date_windows.h
  domain/library_date_windows.cpp
  domain/library_list_filters.h
  domain/library_ports.h
  domain/library_ports.cpp
  cubits/library_list_state.h
  cubits/library_list_cubit.h
  cubits/test_state.h
  cubits/test_cubit.h
  cubits/test_cubit.cpp
  cubits/report_state.h
  cubits/report_cubit.h
  cubits/report_cubit.cpp
  cubits/analysis_cubit.h
  cubits/analysis_cubit.cpp
  widgets/date_window_modal_model.h
  widgets/date_window_modal_model.cpp
  widgets/range_slider.h
  widgets/range_slider.cpp
  widgets/custom_filter_date_modal.h
  widgets/custom_filter_date_modal.cpp
  widgets/library_table_parts.h
  widgets/library_table_parts.cpp
  widgets/rows_in_sight.h
  widgets/rows_in_sight.cpp
  widgets/library_list_view.h
  widgets/library_list_view.cpp
  widgets/library_list_frame.h
  widgets/library_list_frame.cpp
  widgets/tests_view.h
  widgets/tests_view.cpp
  widgets/reports_view.h
  widgets/reports_view.cpp
  pages/analysis_page.h
  pages/analysis_page.cpp
  analysis_module.h
  analysis_module.cpp
)
list(TRANSFORM QUORVEL_LIBRARY_SCREENS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
quorvel_add_area(quorvel_app_library_screens AUTOMOC
  SOURCES ${QUORVEL_LIBRARY_SCREENS_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets quorvel_app_shared_ui quorvel_app_framework quorvel_app_navigation quorvel_app_domain
    quorvel_kavel_processing quorvel_app_device_link quorvel_app_cloud quorvel_i18n date_time_helper zorp_exception quorvel_async
    QCoro6::Core
  TEST quorvel_app_library_screens_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/library_screens/library_filter_test.cpp
    ${QUORVEL_APP_DIR}/tests/library_screens/test_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/library_screens/report_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/library_screens/report_library_load_test.cpp
    ${QUORVEL_APP_DIR}/tests/library_screens/library_views_test.cpp
  LIBS Qt6::Test)
# The page screenshots go here; the icons are drawn beside the test program.
if(TARGET quorvel_app_library_screens_tests)
  target_compile_definitions(quorvel_app_library_screens_tests PRIVATE
    QUORVEL_LIBRARY_SHOTS_DIR="${CMAKE_BINARY_DIR}/library_screens_shots")
  add_dependencies(quorvel_app_library_screens_tests quorvel_app_assets)
endif()

quorvel_add_benchmark(quorvel_app_library_lists_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/library_screens/library_lists_benchmark.cpp
  LIBS quorvel_app_library_screens)
if(TARGET quorvel_app_library_lists_benchmark)
  add_dependencies(quorvel_app_library_lists_benchmark quorvel_app_assets)
endif()
