# Measurement processing: the Kavel test model, the test folder formats, the results, the decoder
# and exporter workers, the local test library and the record exports. No Qt Widgets here.
if(NOT TARGET quorvel_app_domain OR NOT TARGET quorvel_app_navigation OR NOT TARGET quorvel_app_platform)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)


quorvel_add_area(quorvel_kavel_processing
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/helpers/test_file_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/constants/kavel_constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/kavel_chart_dosimeters_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/kavel_models_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/kavel_record_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/kavel_instrument_models_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/test_file_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/kavel_test_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/kavel_test_adapter_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/kavel_test_adapter_extra.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/kavel_test_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/kavel_test_helper_charts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/kavel_dosimeter_standard_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/kavel_test_adapter_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/export_progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/xlsx_exact_numbers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/xlsx_sheet_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/xlsx_parallel_deflate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/xlsx_zip_parts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/kavel_test_decoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/test_file_isolate_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/test_file_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/kavel_test_file_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/test_version_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/raw_data_isolate_service.cpp
  INCLUDES PUBLIC "${QUORVEL_APP_DIR}/src"
  LINKS
    PUBLIC Qt6::Core nlohmann_json::nlohmann_json quorvel_app_domain quorvel_app_navigation quorvel_app_platform quorvel_async
           zorp_exception date_time_helper
    PRIVATE PkgConfig::XLSXWRITER z
  TEST quorvel_app_kavel_processing_tests PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/kavel_processing/kavel_log_fixture.h
    ${QUORVEL_APP_DIR}/tests/kavel_processing/test_log_format_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/kavel_test_helper_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/kavel_models_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/kavel_record_list_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/kavel_folder_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/save_probe_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/export_file_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/xlsx_pieces_test.cpp
    ${QUORVEL_APP_DIR}/tests/kavel_processing/library_listing_test.cpp
  LIBS Qt6::Test z PkgConfig::XLSXWRITER)

quorvel_add_benchmark(quorvel_kavel_processing_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/kavel_processing/kavel_processing_benchmark.cpp
  LIBS quorvel_kavel_processing PkgConfig::XLSXWRITER)

quorvel_add_fuzzer(quorvel_kavel_test_log_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/kavel_processing/test_log_fuzzer.cpp
  LIBS quorvel_kavel_processing
  INSTRUMENT quorvel_kavel_processing
  CORPUS ${QUORVEL_APP_DIR}/fuzz/kavel_processing/test_log_corpus)
quorvel_add_fuzzer(quorvel_kavel_audio_index_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/kavel_processing/audio_index_fuzzer.cpp
  LIBS quorvel_kavel_processing
  CORPUS ${QUORVEL_APP_DIR}/fuzz/kavel_processing/audio_index_corpus)
quorvel_add_fuzzer(quorvel_kavel_sheet_split_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/kavel_processing/sheet_split_fuzzer.cpp
  INCLUDES ${QUORVEL_APP_DIR}/tests/kavel_processing
  LIBS quorvel_kavel_processing z
  CORPUS ${QUORVEL_APP_DIR}/fuzz/kavel_processing/sheet_split_corpus)
# The report record's reader and its hearing protection tables, without the rest of the reports area.
quorvel_add_fuzzer(quorvel_kavel_records_fuzzer PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/fuzz/reports/kavel_records_fuzzer.cpp
    ${QUORVEL_APP_DIR}/src/reports/models/kavel_report_model.cpp
    ${QUORVEL_APP_DIR}/src/reports/models/kavel_hearing_equipment_model.cpp
    ${QUORVEL_APP_DIR}/src/reports/constants/kavel_hearing_protection_constants.cpp
  LIBS quorvel_kavel_processing
  CORPUS ${QUORVEL_APP_DIR}/fuzz/reports/kavel_records_corpus)
