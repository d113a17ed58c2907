# The device link in the program: the USB controller, the instrument services and adapters, the device
# service with the remembered instruments, and the firmware update service.
if(NOT TARGET quorvel_kavel_processing OR NOT TARGET quorvel_usb)
  return()
endif()
find_package(QCoro6 REQUIRED COMPONENTS Core Network)

quorvel_add_area(quorvel_app_device_link
  SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/adapters/usb_adapter.h
  ${CMAKE_CURRENT_LIST_DIR}/adapters/usb_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adapters/kavel_usb_adapter.h
  ${CMAKE_CURRENT_LIST_DIR}/adapters/kavel_usb_adapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/kavel_usb_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/kavel_usb_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/usb_device_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/usb_device_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/controllers/usb_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/controllers/usb_controller.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/device_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/device_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/device_update_service.h
  ${CMAKE_CURRENT_LIST_DIR}/services/device_update_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/services/device_cloud_sources.h
  ${CMAKE_CURRENT_LIST_DIR}/services/device_cloud_sources.cpp
  INCLUDES PUBLIC "${QUORVEL_APP_DIR}/src"
  LINKS PUBLIC
    quorvel_usb quorvel_kavel_processing quorvel_app_platform quorvel_app_navigation quorvel_app_domain quorvel_app_cloud
    quorvel_async zorp_exception byte_conversion Qt6::Core Qt6::Network QCoro6::Core nlohmann_json::nlohmann_json
  TEST quorvel_app_device_link_tests PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/device_link_app/device_link_fixture.h
    ${QUORVEL_APP_DIR}/tests/device_link_app/device_link_fixture.cpp
    ${QUORVEL_APP_DIR}/tests/device_link_app/adapters_test.cpp
    ${QUORVEL_APP_DIR}/tests/device_link_app/instrument_services_test.cpp
    ${QUORVEL_APP_DIR}/tests/device_link_app/device_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/device_link_app/device_update_service_test.cpp
    ${QUORVEL_APP_DIR}/tests/device_link_app/device_cloud_registry_test.cpp
  LIBS kavel_simulator quorvel_usb_plugin quorvel_plugin_host Qt6::Test)
if(TARGET quorvel_app_device_link_tests)
  target_compile_definitions(quorvel_app_device_link_tests PRIVATE
    QUORVEL_DEVICE_LINK_FIXTURES="${QUORVEL_APP_DIR}/tests/device_link_app/fixtures")
  add_dependencies(quorvel_app_device_link_tests quorvel_local_cloud_server)
  target_compile_definitions(quorvel_app_device_link_tests PRIVATE
    QUORVEL_LOCAL_CLOUD_SERVER="$<TARGET_FILE:quorvel_local_cloud_server>")
endif()
