# The screens together: the root and application modules with their guards, the shell page, and the window.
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
  guards/auth_guard.h
  guards/update_guard.h
  guards/cloud_services_guard.h
  app_module.h
  app_module.cpp
  main_module.h
  main_module.cpp
  main_app.h
  main_app.cpp
  # The instrument's two test lists stand on the library's test table.
  kavel/test_list/kavel_test_list_page.h
  kavel/test_list/kavel_test_list_page.cpp
  kavel/test_saved/kavel_test_saved_page.h
  kavel/test_saved/kavel_test_saved_page.cpp
)
list(TRANSFORM QUORVEL_SCREENS_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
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

quorvel_add_benchmark(quorvel_app_saved_tests_benchmark
  SOURCES ${QUORVEL_APP_DIR}/benchmarks/screens/saved_tests_benchmark.cpp
  LIBS quorvel_app_screens)
if(TARGET quorvel_app_saved_tests_benchmark)
  add_dependencies(quorvel_app_saved_tests_benchmark quorvel_app_assets)
endif()
