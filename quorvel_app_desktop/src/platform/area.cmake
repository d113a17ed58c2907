# Settings and secrets, the file service, HTTP with timed retry, the network monitor, application helpers.
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(Qt6Keychain REQUIRED)

quorvel_add_area(quorvel_app_platform
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models/app_settings_model.h
  ${CMAKE_CURRENT_LIST_DIR}/models/app_settings_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/shared_pref_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/shared_pref_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/app_settings_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/app_settings_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/app_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/helpers/app_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/settings_store.h
  ${CMAKE_CURRENT_LIST_DIR}/services/settings_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/secret_store.h
  ${CMAKE_CURRENT_LIST_DIR}/services/secret_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/file_writer.h
  ${CMAKE_CURRENT_LIST_DIR}/files/file_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files/small_file.h
  ${CMAKE_CURRENT_LIST_DIR}/files/small_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/file_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/file_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/data_folder_lock.h
  ${CMAKE_CURRENT_LIST_DIR}/services/data_folder_lock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/http_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/http_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/file_service_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/helpers/file_service_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/helpers/async_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/network_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/network_controller.cpp
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS
    PUBLIC Qt6::Core Qt6::Gui Qt6::Network quorvel_i18n quorvel_app_domain quorvel_app_navigation zorp_exception quorvel_async
           date_time_helper QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json
    PRIVATE qt6keychain
  TEST quorvel_app_platform_tests
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/platform/platform_test_support.h
    ${QUORVEL_APP_DIR}/tests/platform/endless_http_server.h
    ${QUORVEL_APP_DIR}/tests/platform/settings_store_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/file_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/http_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/network_controller_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/app_settings_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/data_folder_lock_test.cpp
  LIBS Qt6::Test)
