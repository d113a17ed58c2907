# Cloud access: REST clients of the identity service and the document database, the repositories and the
# services of the user's cloud data. With no cloud project configured it runs on the embedded local back end.
find_package(QCoro6 REQUIRED COMPONENTS Core Network)

quorvel_add_area(quorvel_app_cloud AUTOMOC
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cloud_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/cloud_http.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_reply_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_exchange.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_readers.h
  ${CMAKE_CURRENT_LIST_DIR}/reply_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cloud_errors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_value_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identity_client.h
  ${CMAKE_CURRENT_LIST_DIR}/identity_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/document_client.h
  ${CMAKE_CURRENT_LIST_DIR}/document_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/google_desktop_sign_in.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loopback_redirect_listener.h
  ${CMAKE_CURRENT_LIST_DIR}/loopback_redirect_listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/local_route.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/secret_session_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/firebase_helper.h
  ${CMAKE_CURRENT_LIST_DIR}/firebase_helper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/auth_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/user_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/user_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/auth_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/record_list_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/evaluators_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/evaluators_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/analyzed_companies_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/user_recent_activities_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/user_recent_activities_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/document_access.h
  ${CMAKE_CURRENT_LIST_DIR}/repositories/document_access.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/news_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/support_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/report_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/user_reports_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/news_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/support_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/user_reports_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/user_subscriptions_repository.h
  ${CMAKE_CURRENT_LIST_DIR}/repositories/user_subscriptions_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/user_notifications_repository.h
  ${CMAKE_CURRENT_LIST_DIR}/repositories/user_notifications_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/user_subscriptions_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/user_subscriptions_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/user_notification_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/user_notification_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/firebase_parse_adapter.h
  ${CMAKE_CURRENT_LIST_DIR}/adapters/version_update_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/update_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/cloud_services_repository.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repositories/devices_repository.cpp
  INCLUDES PUBLIC "${QUORVEL_APP_DIR}/src"
  LINKS PUBLIC
    quorvel_app_domain quorvel_app_platform zorp_exception quorvel_async quorvel_cloud_terms quorvel_local_cloud
    quorvel_kavel_processing quorvel_app_navigation
    Qt6::Core Qt6::Network QCoro6::Core QCoro6::Network nlohmann_json::nlohmann_json
  TEST quorvel_app_cloud_tests PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.h
    ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/held_host.h
    ${QUORVEL_APP_DIR}/tests/cloud/document_client_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/identity_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/hostile_replies_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/http_connections_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/identity_servers.h
    ${QUORVEL_APP_DIR}/tests/cloud/emulator_processes.h
    ${QUORVEL_APP_DIR}/tests/cloud/emulator_processes.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/identity_servers.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/identity_contract_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/firebase_helper_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/local_route_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/record_lists_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/recent_activities_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/news_support_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/user_reports_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/user_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/auth_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/sharing_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/notifications_test.cpp
    ${QUORVEL_APP_DIR}/tests/cloud/version_device_records_test.cpp
  LIBS Qt6::Test)
if(TARGET quorvel_app_cloud_tests)
  add_dependencies(quorvel_app_cloud_tests quorvel_local_cloud_server)
  target_compile_definitions(quorvel_app_cloud_tests PRIVATE
    QUORVEL_LOCAL_CLOUD_SERVER="$<TARGET_FILE:quorvel_local_cloud_server>"
    QUORVEL_AUTH_EMULATOR_DIR="${PROJECT_SOURCE_DIR}/tools/auth_emulator"
    QUORVEL_TLS_FIXTURES="${QUORVEL_APP_DIR}/tests/device_link_app/fixtures"
    QUORVEL_CLOUD_TEST_FIXTURES="${QUORVEL_APP_DIR}/tests/cloud/fixtures")
  set_target_properties(quorvel_app_cloud_tests PROPERTIES AUTOMOC ON)
endif()

# The document contract: one set of cases against the local back end and against the hosted services'
# emulators with the project's rules file. The emulators are started once for the suite by a ctest fixture
# (DocumentEmulators.Start and .Stop) and its cases take them one at a time; the local back end is started
# by each case's process.
if(QUORVEL_BUILD_TESTS)
  set(_doc_contract quorvel_app_document_contract_tests)
  # The prefix of the state files: each ctest run keeps its own (the prefix + "-<ctest's pid>.json").
  set(_doc_env "QUORVEL_DOCUMENT_EMULATORS=${CMAKE_CURRENT_BINARY_DIR}/document_emulators")
  # The environment and time limit are every test's (quorvel_add_test), the emulators' state file added.
  quorvel_add_test(${_doc_contract} PACKAGE quorvel_app_desktop
    SOURCES
      ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/identity_servers.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/emulator_processes.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/document_servers.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/document_contract_test.cpp
    LIBS quorvel_app_cloud Qt6::Test
    ENVIRONMENT "${_doc_env}"
    TEST_FILTER "-DocumentEmulators.*"
    PROPERTIES
      FIXTURES_REQUIRED quorvel_document_emulators
      RESOURCE_LOCK quorvel_document_emulators)
  add_dependencies(${_doc_contract} quorvel_local_cloud_server)
  target_compile_definitions(${_doc_contract} PRIVATE
    QUORVEL_LOCAL_CLOUD_SERVER="$<TARGET_FILE:quorvel_local_cloud_server>"
    QUORVEL_AUTH_EMULATOR_DIR="${PROJECT_SOURCE_DIR}/tools/auth_emulator"
    QUORVEL_DATABASE_RULES_FILE="${PROJECT_SOURCE_DIR}/quorvel_local_cloud/database.rules")
  add_test(NAME DocumentEmulators.Start COMMAND ${_doc_contract} --gtest_filter=DocumentEmulators.Start)
  add_test(NAME DocumentEmulators.Stop COMMAND ${_doc_contract} --gtest_filter=DocumentEmulators.Stop)
  set_tests_properties(DocumentEmulators.Start PROPERTIES FIXTURES_SETUP quorvel_document_emulators)
  set_tests_properties(DocumentEmulators.Stop PROPERTIES FIXTURES_CLEANUP quorvel_document_emulators)
  set(_doc_fixture_timeout 400)
  if(QUORVEL_SANITIZE)
    set(_doc_fixture_timeout 700)
  endif()
  set_tests_properties(DocumentEmulators.Start DocumentEmulators.Stop PROPERTIES
    LABELS quorvel_app_desktop
    ENVIRONMENT "${QUORVEL_TEST_ENVIRONMENT};${_doc_env}"
    TIMEOUT ${_doc_fixture_timeout}
    RESOURCE_LOCK quorvel_document_emulators)
endif()

quorvel_add_benchmark(quorvel_app_cloud_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/cloud/documents_benchmark.cpp
  LIBS quorvel_app_cloud quorvel_local_cloud_testing)

quorvel_add_fuzzer(quorvel_app_cloud_replies_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/cloud/replies_fuzzer.cpp
  LIBS quorvel_app_cloud
  INSTRUMENT quorvel_app_cloud
  CORPUS ${QUORVEL_APP_DIR}/fuzz/cloud/replies_corpus)
# The same replies through the clients' own calls, from a loopback server of the target.
quorvel_add_fuzzer(quorvel_app_cloud_client_replies_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/cloud/client_replies_fuzzer.cpp
  LIBS quorvel_app_cloud
  INSTRUMENT quorvel_app_cloud
  CORPUS ${QUORVEL_APP_DIR}/fuzz/cloud/client_replies_corpus)
# A server's reply bytes as the HTTP client reads them, in pieces of any size.
quorvel_add_fuzzer(quorvel_app_cloud_http_reply_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/cloud/http_reply_fuzzer.cpp
  LIBS quorvel_app_cloud
  INSTRUMENT quorvel_app_cloud
  CORPUS ${QUORVEL_APP_DIR}/fuzz/cloud/http_reply_corpus)
# The settings and secrets files (the secrets as the stored sign-in, too).
quorvel_add_fuzzer(quorvel_app_settings_files_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/platform/settings_files_fuzzer.cpp
  LIBS quorvel_app_cloud
  INSTRUMENT quorvel_app_platform
  CORPUS ${QUORVEL_APP_DIR}/fuzz/platform/settings_files_corpus)
# Requests of any local process to the desktop sign-in's loopback redirect.
quorvel_add_fuzzer(quorvel_app_loopback_redirect_fuzzer PACKAGE quorvel_app_desktop
  SOURCES ${QUORVEL_APP_DIR}/fuzz/cloud/loopback_redirect_fuzzer.cpp
  LIBS quorvel_app_cloud
  CORPUS ${QUORVEL_APP_DIR}/fuzz/cloud/loopback_redirect_corpus)
