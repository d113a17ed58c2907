# Enumerations, records and small helpers shared by every other area.

quorvel_add_area(quorvel_app_domain
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/constants/regex_constants.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/enum_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/enum_titles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/active_channel_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/time_weight_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/frequency_weight_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/weight_combination_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/calibration_reference_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/octave_types_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/device_type_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/language_enum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/json_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/version_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/version_update_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/app_version_update_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/version_control_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/test_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/report_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/note_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/device_info_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/device_battery_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/device_activity_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/device_log_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/device_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/company_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/authorization_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/notification_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/recent_activity_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/evaluator_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/analyzed_company_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/user_subscription_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/user_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/news_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/banner_news_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/support_request_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/delete_account_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/models/university_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/random_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/validator_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/field_format_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/math_helper.cpp
  INCLUDES PUBLIC "${QUORVEL_APP_DIR}/src"
  LINKS PUBLIC
    Qt6::Core nlohmann_json::nlohmann_json quorvel_i18n zorp_exception byte_conversion date_time_helper quorvel_usb
  TEST quorvel_app_domain_tests PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/domain/measurement_enums_test.cpp
    ${QUORVEL_APP_DIR}/tests/domain/test_report_models_test.cpp
    ${QUORVEL_APP_DIR}/tests/domain/helpers_test.cpp
    ${QUORVEL_APP_DIR}/tests/domain/account_content_records_test.cpp
    ${QUORVEL_APP_DIR}/tests/domain/device_model_test.cpp)

quorvel_add_fuzzer(quorvel_domain_record_readers_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/domain/record_readers_fuzzer.cpp
  LIBS quorvel_app_domain
  INSTRUMENT quorvel_app_domain
  CORPUS ${QUORVEL_APP_DIR}/fuzz/domain/record_readers_corpus)
