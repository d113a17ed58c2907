# The device screens: home, the devices page, the Kavel instrument's module with its state holder and
# pages, the instrument cards, tiles, dialogs and the task progress panels of the shell.
if(NOT TARGET quorvel_app_device_link OR NOT TARGET quorvel_app_charts)
  return()
endif()
find_package(QCoro6 REQUIRED COMPONENTS Core)

set(QUORVEL_DEVICE_SCREENS_SOURCES
  decorators/device_module_decorator.h
  decorators/device_module_decorator.cpp
  constants/kavel_sidebar_routes_constants.h
  constants/kavel_sidebar_routes_constants.cpp
  kavel/kavel_state.h
  kavel/kavel_cubit.h
  kavel/kavel_cubit.cpp
  kavel/kavel_wrap_view.h
  kavel/kavel_wrap_view.cpp
  kavel/kavel_module.h
  kavel/kavel_module.cpp
  device/instrument_cards.h
  device/instrument_cards.cpp
  device/device_tiles.h
  device/device_tiles.cpp
  kavel/main/kavel_main_page.h
  kavel/main/kavel_main_page.cpp
  device/device_text.h
  device/device_text.cpp
  device/custom_brightness_slider.h
  device/custom_brightness_slider.cpp
  device/custom_device_password_change_modal.h
  device/custom_device_password_change_modal.cpp
  kavel/settings/kavel_settings_frame.h
  kavel/settings/kavel_settings_frame.cpp
  kavel/settings/kavel_settings_system_page.h
  kavel/settings/kavel_settings_system_page.cpp
  kavel/settings/kavel_settings_test_page.h
  kavel/settings/kavel_settings_test_page.cpp
  kavel/settings/kavel_settings_update_page.h
  kavel/settings/kavel_settings_update_page.cpp
  kavel/settings/kavel_settings_warnings_page.h
  kavel/settings/kavel_settings_warnings_page.cpp
  devices/device_cubit.h
  devices/device_cubit.cpp
  devices/device_page.h
  devices/device_page.cpp
  devices/device_module.h
  devices/device_module.cpp
  device/task_progress_modals.h
  device/task_progress_modals.cpp
  home_module/home_cubit.h
  home_module/home_cubit.cpp
  home_module/home_page.h
  home_module/home_page.cpp
)
list(TRANSFORM QUORVEL_DEVICE_SCREENS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
quorvel_add_area(quorvel_app_device_screens AUTOMOC
  SOURCES ${QUORVEL_DEVICE_SCREENS_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets quorvel_app_device_link quorvel_app_charts quorvel_app_shared_ui quorvel_app_framework quorvel_kavel_processing
    quorvel_app_navigation quorvel_i18n quorvel_app_domain date_time_helper zorp_exception quorvel_async QCoro6::Core
    nlohmann_json::nlohmann_json
  TEST quorvel_app_device_screens_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/device_link_app/device_link_fixture.h
    ${QUORVEL_APP_DIR}/tests/device_link_app/device_link_fixture.cpp
    ${QUORVEL_APP_DIR}/tests/device_screens/device_screens_support.h
    ${QUORVEL_APP_DIR}/tests/device_screens/device_screens_support.cpp
    ${QUORVEL_APP_DIR}/tests/device_screens/kavel_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/device_screens/instrument_components_test.cpp
    ${QUORVEL_APP_DIR}/tests/device_screens/device_screens_pages_test.cpp
    ${QUORVEL_APP_DIR}/tests/device_screens/screenshots_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.h
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.cpp
    ${QUORVEL_APP_DIR}/tests/device_screens/kavel_module_test.cpp
  LIBS kavel_simulator quorvel_usb_plugin quorvel_plugin_host Qt6::Test)
if(TARGET quorvel_app_device_screens_tests)
  target_include_directories(quorvel_app_device_screens_tests PRIVATE ${QUORVEL_APP_DIR}/tests/device_link_app)
endif()
