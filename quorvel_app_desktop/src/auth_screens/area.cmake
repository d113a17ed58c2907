# The sign-in pages ("/auth") and the application status pages ("/status") with their state holders.
find_package(QCoro6 REQUIRED COMPONENTS Core)
# The embedded web views of the Apple sign-in page and of the stand-in Google page; no other area links the
# web engine.
find_package(Qt6 REQUIRED COMPONENTS WebEngineWidgets WebChannel)
set(QUORVEL_AUTH_SCREENS_SOURCES
  auth/auth_state.h
  auth/auth_services.h
  auth/auth_services.cpp
  auth/auth_cubit.h
  auth/auth_cubit.cpp
  auth/auth_module.h
  auth/auth_module.cpp
  auth/widgets/auth_form_field.h
  auth/widgets/auth_form_field.cpp
  auth/pages/auth_page_parts.h
  auth/pages/auth_page_parts.cpp
  auth/pages/login_page.h
  auth/pages/login_page.cpp
  auth/pages/apple_login_view.h
  auth/pages/apple_login_view.cpp
  auth/pages/provider_page_view.h
  auth/pages/provider_page_view.cpp
  auth/pages/forgot_password_page.h
  auth/pages/forgot_password_page.cpp
  auth/pages/complete_data_page.h
  auth/pages/complete_data_page.cpp
  auth/pages/user_notice_page.h
  auth/pages/user_notice_page.cpp
  app_status/app_status_state.h
  app_status/app_status_cubit.h
  app_status/app_status_cubit.cpp
  app_status/app_status_module.h
  app_status/app_status_module.cpp
  app_status/pages/app_status_loading_page.h
  app_status/pages/app_status_loading_page.cpp
  app_status/pages/app_status_notice_page.h
  app_status/pages/app_status_notice_page.cpp
)
list(TRANSFORM QUORVEL_AUTH_SCREENS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
quorvel_add_area(quorvel_app_auth_screens AUTOMOC
  SOURCES ${QUORVEL_AUTH_SCREENS_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets quorvel_app_shared_ui quorvel_app_platform quorvel_app_domain quorvel_app_framework
    quorvel_app_navigation quorvel_i18n zorp_exception quorvel_async QCoro6::Core
  LINKS PRIVATE Qt6::WebEngineWidgets Qt6::WebChannel
  TEST quorvel_app_auth_screens_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/auth_screens/fake_auth_services.h
    ${QUORVEL_APP_DIR}/tests/auth_screens/auth_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/auth_screens/auth_pages_test.cpp
    ${QUORVEL_APP_DIR}/tests/auth_screens/app_status_test.cpp
  LIBS Qt6::Test)

# The Apple sign-in page in a real web view against the local back end's stand-in page.
if(TARGET quorvel_app_cloud AND TARGET quorvel_local_cloud_server)
  quorvel_add_test(quorvel_app_apple_sign_in_tests WIDGETS
    PACKAGE quorvel_app_desktop
    SOURCES
      ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.h
      ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.cpp
      ${QUORVEL_APP_DIR}/tests/auth_screens/apple_login_view_test.cpp
    LIBS quorvel_app_auth_screens quorvel_app_cloud Qt6::WebEngineWidgets Qt6::Test
    # The web engine's own teardown (libQt6WebEngineCore, ~WebContentsAdapter) frees an object through a
    # base of another size. AddressSanitizer has no suppression by library for that report, so that one check
    # is off for this executable's tests alone. Full unwinding lets the leak suppression of the web engine
    # (tests/auth_screens/web_engine.lsan.supp) see its frames.
    SANITIZER_ENVIRONMENT "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0:fast_unwind_on_malloc=0")
  if(TARGET quorvel_app_apple_sign_in_tests)
    target_include_directories(quorvel_app_apple_sign_in_tests PRIVATE ${QUORVEL_APP_DIR}/tests/cloud)
    add_dependencies(quorvel_app_apple_sign_in_tests quorvel_local_cloud_server)
    target_compile_definitions(quorvel_app_apple_sign_in_tests PRIVATE
      QUORVEL_LOCAL_CLOUD_SERVER="$<TARGET_FILE:quorvel_local_cloud_server>")
  endif()
endif()
