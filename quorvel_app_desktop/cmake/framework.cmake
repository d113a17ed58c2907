# Modules, routes, guards, bindings, router outlet, state holders and the window's overlay layer.
add_library(quorvel_app_framework STATIC
  ${QUORVEL_APP_DIR}/src/framework/cubit.h
  ${QUORVEL_APP_DIR}/src/framework/route.h
  ${QUORVEL_APP_DIR}/src/framework/module.h
  ${QUORVEL_APP_DIR}/src/framework/module.cpp
  ${QUORVEL_APP_DIR}/src/framework/router.h
  ${QUORVEL_APP_DIR}/src/framework/router.cpp
  ${QUORVEL_APP_DIR}/src/framework/router_outlet.h
  ${QUORVEL_APP_DIR}/src/framework/router_outlet.cpp
  ${QUORVEL_APP_DIR}/src/framework/overlay_layer.h
  ${QUORVEL_APP_DIR}/src/framework/overlay_layer.cpp
)
set_target_properties(quorvel_app_framework PROPERTIES AUTOMOC ON)
target_include_directories(quorvel_app_framework PUBLIC ${QUORVEL_APP_DIR}/src)
target_link_libraries(quorvel_app_framework PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets)
quorvel_target_defaults(quorvel_app_framework)

quorvel_add_test(quorvel_app_framework_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/framework/router_test.cpp
    ${QUORVEL_APP_DIR}/tests/framework/cubit_test.cpp
  LIBS quorvel_app_framework)
