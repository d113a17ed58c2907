# Shared widgets and styles: buttons, overlays of the shell, bars, dialogs, fields, lists, tooltips,
# tiles, the sound player; and the shell's one state holder that the overlays read.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
set(QUORVEL_SHARED_UI_SOURCES
  app_wrap_state.h
  app_wrap_cubit.h
  app_wrap_cubit.cpp
  styles/app_colors.h
  styles/styles_box.h
  styles/styles_box.cpp
  helpers/icon_helper.h
  helpers/icon_helper.cpp
  helpers/icon_pixmap.h
  helpers/plain_label.h
  helpers/plain_label.cpp
  helpers/text_width.h
  helpers/thumb_helper.h
  helpers/thumb_helper.cpp
  helpers/network_image_cache.h
  helpers/network_image_cache.cpp
  helpers/window_size_follower.h
  helpers/window_size_follower.cpp
  components/display/text_block.h
  components/display/text_block.cpp
  components/display/elided_label.h
  components/display/elided_label.cpp
  components/display/custom_app_loading.h
  components/display/custom_app_loading.cpp
  components/display/custom_message_divider.h
  components/display/custom_message_divider.cpp
  components/display/network_image.h
  components/display/network_image.cpp
  components/display/custom_banner_component.h
  components/display/custom_banner_component.cpp
  components/buttons/pressable_widget.h
  components/buttons/pressable_widget.cpp
  components/buttons/custom_hover_icon_button.h
  components/buttons/custom_hover_icon_button.cpp
  components/buttons/custom_button.h
  components/buttons/custom_button.cpp
  components/buttons/custom_text_icon_button.h
  components/buttons/custom_text_icon_button.cpp
  components/buttons/custom_simple_text_button.h
  components/buttons/custom_simple_text_button.cpp
  components/buttons/custom_extended_tile_button.h
  components/buttons/custom_extended_tile_button.cpp
  components/buttons/custom_toggle_component.h
  components/buttons/custom_toggle_component.cpp
  components/buttons/custom_check_box_tile.h
  components/buttons/custom_check_box_tile.cpp
  components/overlays/notification_overlay_host.h
  components/overlays/notification_overlay_host.cpp
  components/overlays/custom_app_alert_modal.h
  components/overlays/custom_app_alert_modal.cpp
  components/overlays/custom_app_snack_bar_modal.h
  components/overlays/custom_app_snack_bar_modal.cpp
  components/app_bar/custom_app_bar_cubit.h
  components/app_bar/custom_app_bar_cubit.cpp
  components/app_bar/custom_app_bar.h
  components/app_bar/custom_app_bar.cpp
  models/side_bar_tile_model.h
  models/side_bar_tile_model.cpp
  constants/sidebar_routes_constants.h
  constants/sidebar_routes_constants.cpp
  components/side_bar/side_bar_cubit.h
  components/side_bar/side_bar_cubit.cpp
  components/side_bar/custom_side_bar.h
  components/side_bar/custom_side_bar.cpp
  components/tooltips/custom_tooltip_overlay.h
  components/tooltips/custom_tooltip_overlay.cpp
  components/fields/custom_text_form_field.h
  components/fields/custom_text_form_field.cpp
  components/dropdowns/custom_dropdown.h
  components/dropdowns/custom_dropdown.cpp
  components/dropdowns/custom_int_dropdown.h
  components/dropdowns/custom_int_dropdown.cpp
  components/dropdowns/custom_version_dropdown.h
  components/dropdowns/custom_version_dropdown.cpp
  components/dropdowns/custom_enum_dropdowns.h
  components/dialogs/custom_alert_box.h
  components/dialogs/custom_alert_box.cpp
  components/dialogs/custom_note_modal.h
  components/dialogs/custom_note_modal.cpp
  components/tiles/custom_tiles.h
  components/tiles/custom_tiles.cpp
  components/tabs/custom_vertical_tabs.h
  components/tabs/custom_vertical_tabs.cpp
  components/cards/custom_user_activities_card.h
  components/cards/custom_user_activities_card.cpp
  components/cards/card_parts.h
  components/cards/card_parts.cpp
  components/cards/video_thumbnail.h
  components/cards/video_thumbnail.cpp
  components/cards/custom_news_card.h
  components/cards/custom_news_card.cpp
  components/cards/custom_university_course_card.h
  components/cards/custom_university_course_card.cpp
  components/cards/custom_banner_university.h
  components/cards/custom_banner_university.cpp
  components/dropdowns/custom_hearing_protection_dropdown.h
  components/overlays/custom_overlay_modal.h
  components/overlays/custom_overlay_modal.cpp
  components/sound_player/audio_player.h
  components/sound_player/audio_player.cpp
  components/sound_player/custom_sound_player.h
  components/sound_player/custom_sound_player.cpp
)
list(TRANSFORM QUORVEL_SHARED_UI_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
quorvel_add_area(quorvel_app_shared_ui AUTOMOC
  SOURCES ${QUORVEL_SHARED_UI_SOURCES}
  INCLUDES PUBLIC ${QUORVEL_APP_DIR}/src
  LINKS PUBLIC
    Qt6::Widgets quorvel_app_framework quorvel_app_navigation quorvel_i18n zorp_exception quorvel_async quorvel_usb quorvel_app_domain nlohmann_json::nlohmann_json
    date_time_helper Qt6::Multimedia quorvel_app_platform
  TEST quorvel_app_shared_ui_tests WIDGETS
  PACKAGE quorvel_app_desktop
  SOURCES
    ${QUORVEL_APP_DIR}/tests/shared_ui/app_wrap_cubit_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/overlays_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/buttons_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/bars_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/fields_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/dialogs_gallery_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.h
    ${QUORVEL_APP_DIR}/tests/shared_ui/layout_check.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/sound_player_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/note_modal_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/tiles_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/cards_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/overlay_modal_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/styles_display_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/news_course_cards_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/network_image_cache_test.cpp
    ${QUORVEL_APP_DIR}/tests/shared_ui/display_gallery_test.cpp
  LIBS Qt6::Test)
