# Modules, routes, guards, bindings, router outlet, state holders and the window's overlay layer.
quorvel_add_area(quorvel_app_framework AUTOMOC
  SOURCES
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
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets
  TEST quorvel_app_framework_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/framework/router_test.cpp
    ${QUORVEL_APP_DIR}/tests/framework/cubit_test.cpp)
