# The account pages ("/account") with their one state holder.
find_package(QCoro6 REQUIRED COMPONENTS Core)
set(QUORVEL_ACCOUNT_SCREENS_SOURCES
  account/form_key.h
  account/account_state.h
  account/account_cubit.h
  account/account_cubit.cpp
  account/account_services.cpp
  account/account_module.h
  account/account_module.cpp
  account/pages/account_page_parts.h
  account/pages/account_page_parts.cpp
  account/pages/account_pages.h
  account/pages/account_pages.cpp
  account/pages/account_table_pages.h
  account/pages/account_table_pages.cpp
  account/pages/settings_page.h
  account/pages/settings_page.cpp
  # The learning page ("/university").
  university/university_cubit.h
  university/university_cubit.cpp
  university/university_module.h
  university/university_module.cpp
)
list(TRANSFORM QUORVEL_ACCOUNT_SCREENS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
quorvel_add_area(quorvel_app_account_screens AUTOMOC
  SOURCES ${QUORVEL_ACCOUNT_SCREENS_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets quorvel_app_shared_ui quorvel_app_cloud quorvel_app_platform quorvel_app_domain quorvel_app_framework
    quorvel_app_navigation quorvel_i18n zorp_exception quorvel_async QCoro6::Core
  TEST quorvel_app_account_screens_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/account_screens/account_fakes.h
    ${QUORVEL_APP_DIR}/tests/account_screens/account_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/account_screens/account_pages_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.h
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.cpp
    ${QUORVEL_APP_DIR}/tests/account_screens/university_page_test.cpp
    # The holder over the user service, against the local back end.
    ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.h
    ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.cpp
    ${QUORVEL_APP_DIR}/tests/account_screens/account_cloud_test.cpp
  LIBS Qt6::Test)
if(TARGET quorvel_app_account_screens_tests)
  add_dependencies(quorvel_app_account_screens_tests quorvel_local_cloud_server)
  target_compile_definitions(quorvel_app_account_screens_tests PRIVATE
    QUORVEL_LOCAL_CLOUD_SERVER="$<TARGET_FILE:quorvel_local_cloud_server>")
endif()

