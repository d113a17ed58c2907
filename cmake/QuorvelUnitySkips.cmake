# Sources that define file-local names (singleton slots, helpers, constants) which another source of the
# same target defines too: they compile on their own, outside the unity batches. One source of each
# such group stays in the batches. A new source that clashes in a batch goes here. Test sources are batched
# too; a test file's file-local helpers take names no other test file of its executable uses.
set(QUORVEL_NO_UNITY_SOURCES
  kavel_simulator/src/libusb_stub.cpp
  kavel_simulator/src/test_log.cpp
  quorvel_local_cloud/src/local_cloud/backend_apple.cpp
  kavel_simulator/src/usb_bus.cpp
  quorvel_app_desktop/src/charts/views/kavel_info_chart.cpp
  quorvel_app_desktop/src/cloud/identity_client.cpp
  quorvel_app_desktop/src/cloud/services/user_notification_service.cpp
  quorvel_app_desktop/src/cloud/services/user_reports_service.cpp
  quorvel_app_desktop/src/cloud/services/user_service.cpp
  quorvel_app_desktop/src/device_link_app/services/device_update_service.cpp
  quorvel_app_desktop/src/device_link_app/adapters/kavel_usb_adapter.cpp
  quorvel_app_desktop/src/device_link_app/services/kavel_usb_service.cpp
  quorvel_app_desktop/src/device_screens/kavel/main/kavel_main_page.cpp
  quorvel_app_desktop/src/device_screens/kavel/settings/kavel_settings_test_page.cpp
  quorvel_app_desktop/src/device_screens/kavel/settings/kavel_settings_update_page.cpp
  quorvel_app_desktop/src/library_screens/widgets/tests_view.cpp
  quorvel_app_desktop/src/platform/services/app_settings_service.cpp
  quorvel_app_desktop/src/platform/services/file_service.cpp
  quorvel_app_desktop/src/platform/services/http_service.cpp
  quorvel_app_desktop/src/platform/services/shared_pref_service.cpp
  quorvel_app_desktop/src/reports/kavel_report_view.cpp
  quorvel_app_desktop/src/reports/constants/kavel_hearing_protection_constants.cpp
  quorvel_app_desktop/src/shared_ui/components/cards/custom_user_activities_card.cpp
  quorvel_app_desktop/src/shared_ui/components/side_bar/custom_side_bar.cpp
  quorvel_app_desktop/src/shared_ui/components/tiles/custom_tiles.cpp
  quorvel_app_desktop/src/shared_ui/helpers/network_image_cache.cpp
  quorvel_app_desktop/src/kavel_processing/services/test_file_isolate_service.cpp
  quorvel_app_desktop/src/kavel_processing/services/test_file_service.cpp
  quorvel_usb/src/quorvel_usb/core/controllers/usb_task_controller.cpp
  quorvel_usb/src/quorvel_usb/core/decorators/kavel_usb_methods_base_setters_decorator.cpp
  quorvel_usb/src/quorvel_usb/core/platforms/platform_interfaces.cpp
  quorvel_usb/src/quorvel_usb/core/platforms/quorvel_usb_channel.cpp
  quorvel_usb/src/quorvel_usb/core/services/kavel_usb_comm_service.cpp
  quorvel_usb/src/quorvel_usb/core/services/quorvel_usb_comm_service.cpp
  quorvel_usb_plugin/src/kavel3/update_task.cpp
)
