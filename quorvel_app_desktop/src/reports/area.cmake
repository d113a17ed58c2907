# Reports: the report model and the hearing-protector catalogue, the hearing-protection evaluation, the
# report state holder, the PDF report (QPdfWriter at 72 dpi with our own block-and-page layout), the
# report wizard and its steps, the report summary page and the instrument's report list.
if(NOT TARGET quorvel_kavel_processing OR NOT TARGET quorvel_app_shared_ui OR NOT TARGET quorvel_app_framework
   OR NOT TARGET quorvel_app_charts OR NOT TARGET quorvel_app_cloud OR NOT TARGET quorvel_app_device_link
   OR NOT TARGET quorvel_app_library_screens)
  return()
endif()
find_package(QCoro6 REQUIRED COMPONENTS Core)

set(QUORVEL_REPORTS_SOURCES
  models/kavel_hearing_equipment_model.h
  models/kavel_hearing_equipment_model.cpp
  constants/kavel_hearing_protection_constants.h
  constants/kavel_hearing_protection_constants.cpp
  models/kavel_report_model.h
  models/kavel_report_model.cpp
  enums/kavel_report_status_enums.h
  helpers/busy_cursor.h
  helpers/kavel_report_test_helper.h
  helpers/kavel_report_test_helper.cpp
  services/pdf_document.h
  services/pdf_document.cpp
  services/pdf_service.h
  services/pdf_service.cpp
  services/kavel_pdf_service.h
  services/kavel_pdf_service.cpp
  kavel_reports_state.h
  report_form_key.h
  kavel_reports_cubit.h
  kavel_reports_cubit.cpp
  kavel_report_steps.h
  kavel_report_steps.cpp
  kavel_report_edit_alert.h
  kavel_report_edit_alert.cpp
  kavel_report_view.h
  kavel_report_view.cpp
  kavel_reports_list_page.h
  kavel_reports_list_page.cpp
  kavel_reports_route.h
  kavel_reports_route.cpp
)
list(TRANSFORM QUORVEL_REPORTS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
quorvel_add_area(quorvel_app_reports AUTOMOC
  SOURCES ${QUORVEL_REPORTS_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets Qt6::Gui quorvel_kavel_processing quorvel_app_shared_ui quorvel_app_framework quorvel_app_navigation
    quorvel_app_platform quorvel_app_charts quorvel_app_cloud quorvel_app_device_link quorvel_app_library_screens quorvel_i18n quorvel_async zorp_exception
    date_time_helper QCoro6::Core
  TEST quorvel_app_reports_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/reports/report_model_test.cpp
    ${QUORVEL_APP_DIR}/tests/reports/hearing_protection_test.cpp
    ${QUORVEL_APP_DIR}/tests/reports/kavel_reports_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/reports/kavel_pdf_test.cpp
    ${QUORVEL_APP_DIR}/tests/reports/written_files_test.cpp
    ${QUORVEL_APP_DIR}/tests/reports/kavel_report_wizard_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.h
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.cpp
    ${QUORVEL_APP_DIR}/tests/reports/kavel_reports_list_test.cpp
  LIBS Qt6::Test)

# The four report fonts, beside the program's other assets.
set(QUORVEL_ROBOTO_DIR "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF")
set(QUORVEL_REPORT_FONTS_DIR "${CMAKE_BINARY_DIR}/quorvel_app_desktop/assets/fonts")
set(QUORVEL_REPORT_FONT_FILES)
foreach(font Roboto-Bold Roboto-Medium Roboto-Regular Roboto-Light)
  if(EXISTS "${QUORVEL_ROBOTO_DIR}/${font}.ttf")
    add_custom_command(
      OUTPUT "${QUORVEL_REPORT_FONTS_DIR}/${font}.ttf"
      COMMAND ${CMAKE_COMMAND} -E copy_if_different "${QUORVEL_ROBOTO_DIR}/${font}.ttf" "${QUORVEL_REPORT_FONTS_DIR}/${font}.ttf"
      DEPENDS "${QUORVEL_ROBOTO_DIR}/${font}.ttf"
      VERBATIM)
    list(APPEND QUORVEL_REPORT_FONT_FILES "${QUORVEL_REPORT_FONTS_DIR}/${font}.ttf")
  endif()
endforeach()
add_custom_target(quorvel_app_report_fonts DEPENDS ${QUORVEL_REPORT_FONT_FILES})
add_dependencies(quorvel_app_reports quorvel_app_report_fonts)

quorvel_add_benchmark(quorvel_app_reports_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/reports/reports_benchmark.cpp
  LIBS quorvel_app_reports)
