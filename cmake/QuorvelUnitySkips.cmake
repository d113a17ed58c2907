# Sources that define file-local names (singleton slots, helpers, constants) which another source of the
# same target defines too: they compile on their own, outside the unity batches. One source of each
# such group stays in the batches. A new source that clashes in a batch goes here. Test sources are batched
# too; a test file's file-local helpers take names no other test file of its executable uses.
set(QUORVEL_NO_UNITY_SOURCES
  kavel_simulator/src/libusb_stub.cpp
  kavel_simulator/src/test_log.cpp
  quorvel_local_cloud/src/local_cloud/backend_apple.cpp
  kavel_simulator/src/usb_bus.cpp
  quorvel_app_desktop/src/modules/kavel/charts_view/kavel_info_chart.cpp
  quorvel_app_desktop/src/core/cloud/identity_client.cpp
  quorvel_app_desktop/src/core/services/user_notification_service.cpp
  quorvel_app_desktop/src/core/services/user_reports_service.cpp
  quorvel_app_desktop/src/core/services/user_service.cpp
  quorvel_app_desktop/src/core/services/device_update_service.cpp
  quorvel_app_desktop/src/modules/kavel/core/adapters/kavel_usb_adapter.cpp
  quorvel_app_desktop/src/modules/kavel/core/services/kavel_usb_service.cpp
  quorvel_app_desktop/src/modules/kavel/main/kavel_main_page.cpp
  quorvel_app_desktop/src/modules/kavel/settings/kavel_settings_test_page.cpp
  quorvel_app_desktop/src/modules/kavel/settings/kavel_settings_update_page.cpp
  quorvel_app_desktop/src/modules/analysis/widgets/tests_view.cpp
  quorvel_app_desktop/src/core/services/app_settings_service.cpp
  quorvel_app_desktop/src/core/services/file_service.cpp
  quorvel_app_desktop/src/core/services/http_service.cpp
  quorvel_app_desktop/src/core/services/shared_pref_service.cpp
  quorvel_app_desktop/src/modules/kavel/reports/kavel_report_view.cpp
  quorvel_app_desktop/src/modules/kavel/domain/constants/kavel_hearing_protection_constants.cpp
  quorvel_app_desktop/src/shared/components/cards/custom_user_activities_card.cpp
  quorvel_app_desktop/src/shared/components/side_bar/custom_side_bar.cpp
  quorvel_app_desktop/src/shared/components/tiles/custom_tiles.cpp
  quorvel_app_desktop/src/shared/helpers/network_image_cache.cpp
  quorvel_app_desktop/src/modules/kavel/core/services/test_file_isolate_service.cpp
  quorvel_app_desktop/src/modules/kavel/core/services/test_file_service.cpp
  quorvel_usb/src/quorvel_usb/core/controllers/usb_task_controller.cpp
  quorvel_usb/src/quorvel_usb/core/decorators/kavel_usb_methods_base_setters_decorator.cpp
  quorvel_usb/src/quorvel_usb/core/platforms/platform_interfaces.cpp
  quorvel_usb/src/quorvel_usb/core/platforms/quorvel_usb_channel.cpp
  quorvel_usb/src/quorvel_usb/core/services/kavel_usb_comm_service.cpp
  quorvel_usb/src/quorvel_usb/core/services/quorvel_usb_comm_service.cpp
  quorvel_usb_plugin/src/kavel3/update_task.cpp
)
