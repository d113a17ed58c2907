# The notification and navigation controllers: low enough that every service can tell the user
# something or move to a path. The shell and the router plug in at start-up.
add_library(quorvel_app_navigation STATIC
  ${QUORVEL_APP_DIR}/src/domain/models/app_alert_model.h
  ${QUORVEL_APP_DIR}/src/core/controllers/notification_controller.h
  ${QUORVEL_APP_DIR}/src/core/controllers/notification_controller.cpp
  ${QUORVEL_APP_DIR}/src/core/controllers/navigation_controller.h
  ${QUORVEL_APP_DIR}/src/core/controllers/navigation_controller.cpp
)
target_include_directories(quorvel_app_navigation PUBLIC ${QUORVEL_APP_DIR}/src)
target_link_libraries(quorvel_app_navigation PUBLIC Qt6::Core zorp_exception quorvel_async)
quorvel_target_defaults(quorvel_app_navigation)

quorvel_add_test(quorvel_app_navigation_tests
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/navigation/navigation_controller_test.cpp
    ${QUORVEL_APP_DIR}/tests/navigation/notification_controller_test.cpp
  LIBS quorvel_app_navigation)
