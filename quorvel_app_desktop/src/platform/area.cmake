# Settings and secrets, the file service, HTTP with timed retry, the network monitor, application helpers.
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(Qt6Keychain REQUIRED)

quorvel_add_area(quorvel_app_platform
  SOURCES
  ${QUORVEL_APP_DIR}/src/domain/enums/network_status_enum.h
  ${QUORVEL_APP_DIR}/src/domain/models/app_settings_model.h
  ${QUORVEL_APP_DIR}/src/domain/models/app_settings_model.cpp
  ${QUORVEL_APP_DIR}/src/core/services/shared_pref_service.h
  ${QUORVEL_APP_DIR}/src/core/services/shared_pref_service.cpp
  ${QUORVEL_APP_DIR}/src/core/services/app_settings_service.h
  ${QUORVEL_APP_DIR}/src/core/services/app_settings_service.cpp
  ${QUORVEL_APP_DIR}/src/core/helpers/app_helper.h
  ${QUORVEL_APP_DIR}/src/core/helpers/app_helper.cpp
  ${QUORVEL_APP_DIR}/src/core/services/settings_store.h
  ${QUORVEL_APP_DIR}/src/core/services/settings_store.cpp
  ${QUORVEL_APP_DIR}/src/core/services/secret_store.h
  ${QUORVEL_APP_DIR}/src/core/services/secret_store.cpp
  ${QUORVEL_APP_DIR}/src/core/services/file_service.h
  ${QUORVEL_APP_DIR}/src/core/services/file_service.cpp
  ${QUORVEL_APP_DIR}/src/core/services/http_service.h
  ${QUORVEL_APP_DIR}/src/core/services/http_service.cpp
  ${QUORVEL_APP_DIR}/src/core/helpers/file_service_helper.h
  ${QUORVEL_APP_DIR}/src/core/helpers/file_service_helper.cpp
  ${QUORVEL_APP_DIR}/src/core/helpers/async_helper.h
  ${QUORVEL_APP_DIR}/src/core/controllers/network_controller.h
  ${QUORVEL_APP_DIR}/src/core/controllers/network_controller.cpp
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS
    PUBLIC Qt6::Core Qt6::Gui Qt6::Network quorvel_i18n quorvel_app_domain quorvel_app_navigation zorp_exception quorvel_async
           date_time_helper QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json
    PRIVATE qt6keychain
  TEST quorvel_app_platform_tests
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/platform/platform_test_support.h
    ${QUORVEL_APP_DIR}/tests/platform/settings_store_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/file_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/http_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/network_controller_test.cpp
    ${QUORVEL_APP_DIR}/tests/platform/app_settings_test.cpp
  LIBS Qt6::Test)
