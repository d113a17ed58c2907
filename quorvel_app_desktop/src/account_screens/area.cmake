# The account pages ("/account") with their one state holder.
find_package(QCoro6 REQUIRED COMPONENTS Core)
set(QUORVEL_ACCOUNT_SCREENS_SOURCES
  modules/common/account/form_key.h
  modules/common/account/account_state.h
  modules/common/account/account_cubit.h
  modules/common/account/account_cubit.cpp
  modules/common/account/account_services.cpp
  modules/common/account/account_module.h
  modules/common/account/account_module.cpp
  modules/common/account/pages/account_page_parts.h
  modules/common/account/pages/account_page_parts.cpp
  modules/common/account/pages/account_pages.h
  modules/common/account/pages/account_pages.cpp
  modules/common/account/pages/account_table_pages.h
  modules/common/account/pages/account_table_pages.cpp
  modules/common/account/pages/settings_page.h
  modules/common/account/pages/settings_page.cpp
  # The learning page ("/university").
  modules/university/university_cubit.h
  modules/university/university_cubit.cpp
  modules/university/university_module.h
  modules/university/university_module.cpp
)
list(TRANSFORM QUORVEL_ACCOUNT_SCREENS_SOURCES PREPEND "${QUORVEL_APP_DIR}/src/")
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

