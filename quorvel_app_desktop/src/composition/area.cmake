# The program itself: the composition root, which makes, binds and starts every service, module and
# worker, and the executable with main(); and the main road test through the assembled program.
if(NOT TARGET quorvel_app_screens)
  return()
endif()

# The composition root: every service, module and worker made, bound and started in order. The program
# and the end-to-end test both run it.
quorvel_add_area(quorvel_app_composition
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/app_composition.h
  ${CMAKE_CURRENT_LIST_DIR}/app_composition.cpp
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC quorvel_app_screens quorvel_kavel_processing quorvel_app_cloud
    quorvel_app_device_link quorvel_plugin_host)

add_executable(quorvel_app_desktop ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
set_target_properties(quorvel_app_desktop PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/quorvel_app_desktop")
target_link_libraries(quorvel_app_desktop PRIVATE quorvel_app_composition)
add_dependencies(quorvel_app_desktop quorvel_app_assets)
# The program loads the USB plugin from its own folder.
if(TARGET quorvel_usb_plugin)
  add_dependencies(quorvel_app_desktop quorvel_usb_plugin)
  add_custom_command(TARGET quorvel_app_desktop POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:quorvel_usb_plugin>
            $<TARGET_FILE_DIR:quorvel_app_desktop>/libquorvel_usb_plugin.so
    VERBATIM)
endif()
quorvel_target_defaults(quorvel_app_desktop)

# The main road through the assembled program: the composition root, the real plugin over the simulated
# instrument (linked in place of libusb) and the embedded back end.
if(TARGET quorvel_usb_plugin AND TARGET kavel_simulator)
  quorvel_add_test(quorvel_app_main_road_tests WIDGETS
    PACKAGE quorvel_app_desktop
    SOURCES
      ${QUORVEL_APP_DIR}/tests/composition/main_road_test.cpp
      ${QUORVEL_APP_DIR}/tests/composition/download_kill_test.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/emulator_processes.cpp
    LIBS quorvel_app_composition kavel_simulator Qt6::WebEngineWidgets Qt6::Test
    # The stand-in provider pages show in the web engine: as for the Apple page's tests, its own teardown
    # frees an object through a base of another size, and its leaks are suppressed by library.
    SANITIZER_ENVIRONMENT "ASAN_OPTIONS=string_append::new_delete_type_mismatch=0:fast_unwind_on_malloc=0")
  if(TARGET quorvel_app_main_road_tests)
    target_include_directories(quorvel_app_main_road_tests PRIVATE ${QUORVEL_APP_DIR}/tests/charts
                               ${QUORVEL_APP_DIR}/tests/cloud)
    # The second road runs on the hosted services' emulators (skipped with the reason where they are missing).
    target_compile_definitions(quorvel_app_main_road_tests PRIVATE
      QUORVEL_USB_PLUGIN_FILE="$<TARGET_FILE:quorvel_usb_plugin>"
      QUORVEL_AUTH_EMULATOR_DIR="${PROJECT_SOURCE_DIR}/tools/auth_emulator"
      QUORVEL_DATABASE_RULES_FILE="${PROJECT_SOURCE_DIR}/quorvel_local_cloud/database.rules")
    add_dependencies(quorvel_app_main_road_tests quorvel_usb_plugin quorvel_app_assets)
  endif()
endif()

# The assembled program behind a loopback proxy, on the standalone back end that only the proxy resolves.
if(TARGET quorvel_local_cloud_server)
  quorvel_add_test(quorvel_app_proxy_road_tests WIDGETS
    PACKAGE quorvel_app_desktop
    SOURCES
      ${QUORVEL_APP_DIR}/tests/composition/proxy_road_test.cpp
      ${QUORVEL_APP_DIR}/tests/composition/loopback_proxy.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/emulator_processes.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/local_cloud_fixture.cpp
    LIBS quorvel_app_composition Qt6::Test)
  if(TARGET quorvel_app_proxy_road_tests)
    target_include_directories(quorvel_app_proxy_road_tests PRIVATE ${QUORVEL_APP_DIR}/tests/cloud
                               ${QUORVEL_APP_DIR}/tests/composition)
    target_compile_definitions(quorvel_app_proxy_road_tests PRIVATE
      QUORVEL_LOCAL_CLOUD_SERVER="$<TARGET_FILE:quorvel_local_cloud_server>"
      QUORVEL_AUTH_EMULATOR_DIR="${PROJECT_SOURCE_DIR}/tools/auth_emulator")
    add_dependencies(quorvel_app_proxy_road_tests quorvel_local_cloud_server quorvel_app_assets)
  endif()
endif()
