# The library screens ("/analysis"): the lists of local tests and of the user's cloud reports with their
# filters, date windows and orders, their state holders and the library page.
find_package(QCoro6 REQUIRED COMPONENTS Core)
set(QUORVEL_LIBRARY_SCREENS_SOURCES
  modules/analysis/domain/library_filter_enums.h
  modules/analysis/domain/library_filter_enums.cpp
  modules/analysis/domain/library_filter_models.h
  modules/analysis/domain/library_date_windows.h
  modules/analysis/domain/library_date_windows.cpp
  modules/analysis/domain/library_list_filters.h
  modules/analysis/domain/library_ports.h
  modules/analysis/domain/library_ports.cpp
  modules/analysis/cubits/library_list_state.h
  modules/analysis/cubits/library_list_cubit.h
  modules/analysis/cubits/test_state.h
  modules/analysis/cubits/test_cubit.h
  modules/analysis/cubits/test_cubit.cpp
  modules/analysis/cubits/report_state.h
  modules/analysis/cubits/report_cubit.h
  modules/analysis/cubits/report_cubit.cpp
  modules/analysis/cubits/analysis_cubit.h
  modules/analysis/cubits/analysis_cubit.cpp
  modules/analysis/widgets/date_window_modal_model.h
  modules/analysis/widgets/date_window_modal_model.cpp
  modules/analysis/widgets/range_slider.h
  modules/analysis/widgets/range_slider.cpp
  modules/analysis/widgets/custom_filter_date_modal.h
  modules/analysis/widgets/custom_filter_date_modal.cpp
  modules/analysis/widgets/library_table_parts.h
  modules/analysis/widgets/library_table_parts.cpp
  modules/analysis/widgets/library_list_view.h
  modules/analysis/widgets/library_list_view.cpp
  modules/analysis/widgets/library_list_frame.h
  modules/analysis/widgets/library_list_frame.cpp
  modules/analysis/widgets/tests_view.h
  modules/analysis/widgets/tests_view.cpp
  modules/analysis/widgets/reports_view.h
  modules/analysis/widgets/reports_view.cpp
  modules/analysis/pages/analysis_page.h
  modules/analysis/pages/analysis_page.cpp
  modules/analysis/analysis_module.h
  modules/analysis/analysis_module.cpp
)
list(TRANSFORM QUORVEL_LIBRARY_SCREENS_SOURCES PREPEND "${QUORVEL_APP_DIR}/src/")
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
    ${QUORVEL_APP_DIR}/tests/library_screens/library_views_test.cpp
  LIBS Qt6::Test)
# The page screenshots go here; the icons are drawn beside the test program.
if(TARGET quorvel_app_library_screens_tests)
  target_compile_definitions(quorvel_app_library_screens_tests PRIVATE
    QUORVEL_LIBRARY_SHOTS_DIR="${CMAKE_BINARY_DIR}/library_screens_shots")
  add_dependencies(quorvel_app_library_screens_tests quorvel_app_assets)
endif()
