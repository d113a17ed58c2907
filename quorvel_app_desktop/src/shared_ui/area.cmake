# Shared widgets and styles: buttons, overlays of the shell, bars, dialogs, fields, lists, tooltips,
# tiles, the sound player; and the shell's one state holder that the overlays read.
find_package(Qt6 REQUIRED COMPONENTS Multimedia)
set(QUORVEL_SHARED_UI_SOURCES
  app_wrap_state.h
  app_wrap_cubit.h
  app_wrap_cubit.cpp
  shared/styles/app_colors.h
  shared/styles/styles_box.h
  shared/styles/styles_box.cpp
  shared/helpers/icon_helper.h
  shared/helpers/icon_helper.cpp
  shared/helpers/icon_pixmap.h
  shared/helpers/plain_label.h
  shared/helpers/plain_label.cpp
  shared/helpers/thumb_helper.h
  shared/helpers/thumb_helper.cpp
  shared/helpers/network_image_cache.h
  shared/helpers/network_image_cache.cpp
  shared/helpers/window_size_follower.h
  shared/helpers/window_size_follower.cpp
  shared/components/display/text_block.h
  shared/components/display/text_block.cpp
  shared/components/display/elided_label.h
  shared/components/display/elided_label.cpp
  shared/components/display/custom_app_loading.h
  shared/components/display/custom_app_loading.cpp
  shared/components/display/custom_message_divider.h
  shared/components/display/custom_message_divider.cpp
  shared/components/display/network_image.h
  shared/components/display/network_image.cpp
  shared/components/display/custom_banner_component.h
  shared/components/display/custom_banner_component.cpp
  shared/components/buttons/pressable_widget.h
  shared/components/buttons/pressable_widget.cpp
  shared/components/buttons/custom_hover_icon_button.h
  shared/components/buttons/custom_hover_icon_button.cpp
  shared/components/buttons/custom_button.h
  shared/components/buttons/custom_button.cpp
  shared/components/buttons/custom_text_icon_button.h
  shared/components/buttons/custom_text_icon_button.cpp
  shared/components/buttons/custom_simple_text_button.h
  shared/components/buttons/custom_simple_text_button.cpp
  shared/components/buttons/custom_extended_tile_button.h
  shared/components/buttons/custom_extended_tile_button.cpp
  shared/components/buttons/custom_toggle_component.h
  shared/components/buttons/custom_toggle_component.cpp
  shared/components/buttons/custom_check_box_tile.h
  shared/components/buttons/custom_check_box_tile.cpp
  shared/components/overlays/notification_overlay_host.h
  shared/components/overlays/notification_overlay_host.cpp
  shared/components/overlays/custom_app_alert_modal.h
  shared/components/overlays/custom_app_alert_modal.cpp
  shared/components/overlays/custom_app_snack_bar_modal.h
  shared/components/overlays/custom_app_snack_bar_modal.cpp
  shared/components/app_bar/custom_app_bar_cubit.h
  shared/components/app_bar/custom_app_bar_cubit.cpp
  shared/components/app_bar/custom_app_bar.h
  shared/components/app_bar/custom_app_bar.cpp
  domain/models/side_bar_tile_model.h
  domain/models/side_bar_tile_model.cpp
  domain/constants/sidebar_routes_constants.h
  domain/constants/sidebar_routes_constants.cpp
  shared/components/side_bar/side_bar_cubit.h
  shared/components/side_bar/side_bar_cubit.cpp
  shared/components/side_bar/custom_side_bar.h
  shared/components/side_bar/custom_side_bar.cpp
  shared/components/tooltips/custom_tooltip_overlay.h
  shared/components/tooltips/custom_tooltip_overlay.cpp
  shared/components/fields/custom_text_form_field.h
  shared/components/fields/custom_text_form_field.cpp
  shared/components/dropdowns/custom_dropdown.h
  shared/components/dropdowns/custom_dropdown.cpp
  shared/components/dropdowns/custom_int_dropdown.h
  shared/components/dropdowns/custom_int_dropdown.cpp
  shared/components/dropdowns/custom_version_dropdown.h
  shared/components/dropdowns/custom_version_dropdown.cpp
  shared/components/dropdowns/custom_enum_dropdowns.h
  shared/components/dialogs/custom_alert_box.h
  shared/components/dialogs/custom_alert_box.cpp
  shared/components/dialogs/custom_note_modal.h
  shared/components/dialogs/custom_note_modal.cpp
  shared/components/tiles/custom_tiles.h
  shared/components/tiles/custom_tiles.cpp
  shared/components/tabs/custom_vertical_tabs.h
  shared/components/tabs/custom_vertical_tabs.cpp
  shared/components/cards/custom_user_activities_card.h
  shared/components/cards/custom_user_activities_card.cpp
  shared/components/cards/card_parts.h
  shared/components/cards/card_parts.cpp
  shared/components/cards/video_thumbnail.h
  shared/components/cards/video_thumbnail.cpp
  shared/components/cards/custom_news_card.h
  shared/components/cards/custom_news_card.cpp
  shared/components/cards/custom_university_course_card.h
  shared/components/cards/custom_university_course_card.cpp
  shared/components/cards/custom_banner_university.h
  shared/components/cards/custom_banner_university.cpp
  shared/components/dropdowns/custom_hearing_protection_dropdown.h
  shared/components/overlays/custom_overlay_modal.h
  shared/components/overlays/custom_overlay_modal.cpp
  shared/components/sound_player/audio_player.h
  shared/components/sound_player/audio_player.cpp
  shared/components/sound_player/custom_sound_player.h
  shared/components/sound_player/custom_sound_player.cpp
)
list(TRANSFORM QUORVEL_SHARED_UI_SOURCES PREPEND "${QUORVEL_APP_DIR}/src/")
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
