# The program itself: start-up, the root and application modules, the shell page, and the window.
# Pages that are not built yet stand in their route slots as PendingPage.
find_package(QCoro6 REQUIRED COMPONENTS Core)

# The icons, drawn at build time from the packaged icon font (scripts/install-deps installs it), with the
# logo and the instrument's pictures, at the asset paths the interface names.
find_file(QUORVEL_ICON_FONT MaterialIcons-Regular.ttf
  PATHS /usr/share/fonts/truetype/material-design-icons-iconfont NO_DEFAULT_PATH)
find_file(QUORVEL_ICON_CODEPOINTS _variables.scss
  PATHS /usr/share/fonts-material-design-icons-iconfont/scss NO_DEFAULT_PATH)
if(NOT QUORVEL_ICON_FONT OR NOT QUORVEL_ICON_CODEPOINTS)
  message(FATAL_ERROR "The icon font is missing: run scripts/install-deps (fonts-material-design-icons-iconfont)")
endif()
add_executable(quorvel_app_draw_assets ${QUORVEL_APP_DIR}/tools/draw_assets.cpp ${QUORVEL_APP_DIR}/tools/icon_table.h)
target_link_libraries(quorvel_app_draw_assets PRIVATE Qt6::Gui)
quorvel_target_defaults(quorvel_app_draw_assets)
set(QUORVEL_APP_ASSETS_DIR "${CMAKE_BINARY_DIR}/quorvel_app_desktop/assets")
add_custom_command(
  OUTPUT "${QUORVEL_APP_ASSETS_DIR}/images/logo.png"
  COMMAND quorvel_app_draw_assets "${QUORVEL_APP_ASSETS_DIR}" "${QUORVEL_ICON_FONT}" "${QUORVEL_ICON_CODEPOINTS}"
  DEPENDS quorvel_app_draw_assets "${QUORVEL_ICON_FONT}" "${QUORVEL_ICON_CODEPOINTS}"
  COMMENT "Drawing the icons, the logo and the instrument's pictures"
  VERBATIM)
add_custom_target(quorvel_app_assets DEPENDS "${QUORVEL_APP_ASSETS_DIR}/images/logo.png")

set(QUORVEL_SCREENS_SOURCES
  app_wrap_page.h
  app_wrap_page.cpp
  pending_page.h
  pending_page.cpp
  core/guards/auth_guard.h
  app_module.h
  app_module.cpp
  main_module.h
  main_module.cpp
  main_app.h
  main_app.cpp
  # The instrument's two test lists stand on the library's test table.
  modules/kavel/test_list/kavel_test_list_page.h
  modules/kavel/test_list/kavel_test_list_page.cpp
  modules/kavel/test_saved/kavel_test_saved_page.h
  modules/kavel/test_saved/kavel_test_saved_page.cpp
)
list(TRANSFORM QUORVEL_SCREENS_SOURCES PREPEND "${QUORVEL_APP_DIR}/src/")
quorvel_add_area(quorvel_app_screens AUTOMOC
  SOURCES ${QUORVEL_SCREENS_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets quorvel_app_auth_screens quorvel_app_device_screens quorvel_app_shared_ui quorvel_app_framework quorvel_app_navigation quorvel_app_platform
    quorvel_i18n zorp_exception quorvel_async QCoro6::Core
  TEST quorvel_app_screens_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/screens/route_table_test.cpp
  LIBS Qt6::Test)
# The chart screen, which the instrument module mounts on "/charts".
if(TARGET quorvel_app_charts)
  target_link_libraries(quorvel_app_screens PUBLIC quorvel_app_charts)
endif()
# The report screens, mounted by the instrument module.
if(TARGET quorvel_app_reports)
  target_link_libraries(quorvel_app_screens PUBLIC quorvel_app_reports)
endif()
# The library screens, mounted on "/analysis".
target_link_libraries(quorvel_app_screens PUBLIC quorvel_app_library_screens)
# The account pages, mounted on "/account".
target_link_libraries(quorvel_app_screens PUBLIC quorvel_app_account_screens)

# The composition root: every service, module and worker made, bound and started in order. The program
# and the end-to-end test both run it.
quorvel_add_area(quorvel_app_composition
  SOURCES
  ${QUORVEL_APP_DIR}/src/app_composition.h
  ${QUORVEL_APP_DIR}/src/app_composition.cpp
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC quorvel_app_screens quorvel_kavel_processing quorvel_app_cloud
    quorvel_app_device_link quorvel_plugin_host)

add_executable(quorvel_app_desktop ${QUORVEL_APP_DIR}/src/main.cpp)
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
      ${QUORVEL_APP_DIR}/tests/screens/main_road_test.cpp
      ${QUORVEL_APP_DIR}/tests/cloud/emulator_processes.cpp
    LIBS quorvel_app_composition kavel_simulator Qt6::Test)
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

# Every icon the sources and tables name has a visible picture among the drawn assets.
quorvel_add_test(quorvel_app_icon_assets_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/screens/icon_assets_test.cpp
  LIBS quorvel_app_screens)
if(TARGET quorvel_app_icon_assets_tests)
  target_compile_definitions(quorvel_app_icon_assets_tests PRIVATE
    QUORVEL_APP_SOURCE_DIR="${QUORVEL_APP_DIR}" QUORVEL_APP_ASSETS_DIR="${QUORVEL_APP_ASSETS_DIR}")
  add_dependencies(quorvel_app_icon_assets_tests quorvel_app_assets)
endif()
