# Modules, routes, guards, bindings, router outlet, state holders and the window's overlay layer.
quorvel_add_area(quorvel_app_framework AUTOMOC
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cubit.h
  ${CMAKE_CURRENT_LIST_DIR}/route.h
  ${CMAKE_CURRENT_LIST_DIR}/module.h
  ${CMAKE_CURRENT_LIST_DIR}/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router.h
  ${CMAKE_CURRENT_LIST_DIR}/router.cpp
  ${CMAKE_CURRENT_LIST_DIR}/router_outlet.h
  ${CMAKE_CURRENT_LIST_DIR}/router_outlet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_layer.h
  ${CMAKE_CURRENT_LIST_DIR}/overlay_layer.cpp
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets
  TEST quorvel_app_framework_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/framework/router_test.cpp
    ${QUORVEL_APP_DIR}/tests/framework/cubit_test.cpp)
