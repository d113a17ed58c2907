# The notification and navigation controllers and the application service: low enough that every
# service can tell the user something, move to a path or read the update and maintenance flags. The
# shell, the router, the repositories and the network monitor plug in at start-up.
find_package(QCoro6 REQUIRED COMPONENTS Core)
quorvel_add_area(quorvel_app_navigation
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/models/app_alert_model.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/notification_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/notification_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controllers/navigation_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/navigation_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enums/app_notice_type_enum.h
  ${CMAKE_CURRENT_LIST_DIR}/models/app_notice_model.h
  ${CMAKE_CURRENT_LIST_DIR}/models/app_cloud_status_model.h
  ${CMAKE_CURRENT_LIST_DIR}/models/app_cloud_status_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/app_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/app_service.cpp
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Core zorp_exception quorvel_async quorvel_app_domain QCoro6::Core nlohmann_json::nlohmann_json
  TEST quorvel_app_navigation_tests
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/navigation/navigation_controller_test.cpp
    ${QUORVEL_APP_DIR}/tests/navigation/notification_controller_test.cpp
    ${QUORVEL_APP_DIR}/tests/navigation/app_service_test.cpp)
