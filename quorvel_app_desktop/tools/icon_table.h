#pragma once

// Which picture each icon name of the program gets. Most are glyphs of the packaged Material Icons
// font, named as in its codepoints list; the few with no close glyph (brand marks, flags) are simple
// shapes drawn by the asset tool under the icon's own name.
#include <QRgb>

#include <array>

namespace icon_table {

inline constexpr QRgb kWhite = 0xFFFFFFFF;
inline constexpr QRgb kLight = 0xFFD2D2D2;
inline constexpr QRgb kGrey = 0xFF828282;
inline constexpr QRgb kAccent = 0xFFEB6E2A;
inline constexpr QRgb kRed = 0xFFFC0000;
inline constexpr QRgb kGreen = 0xFF00C875;
inline constexpr QRgb kBlue = 0xFF5B7FDE;
inline constexpr QRgb kAmber = 0xFFFF983C;
inline constexpr QRgb kDark = 0xFF282727;
inline constexpr QRgb kSun = 0xFFFFC680;

enum class Style {
  plain,  // the glyph alone
  badge,  // the glyph with an accent dot at its top right (something new to see)
  disc,   // the glyph in white on a dark disc ringed in the accent colour (activity lists)
};

struct Entry {
  const char* name;   // our icon name: assets/icons/<name>_<size>.png
  const char* glyph;  // the font's glyph name; nullptr: a drawn shape
  QRgb color;
  Style style = Style::plain;
};

// Asset sizes drawn for every icon (the number in the file name).
inline constexpr std::array<int, 9> kSizes = {10, 12, 16, 18, 20, 24, 32, 48, 64};

inline constexpr Entry kIcons[] = {
    // Notifications, alerts and snack bars.
    {"successGreen", "check_circle", kGreen},
    {"errorRed", "cancel", kRed},
    {"warningGrey", "warning", kGrey},
    {"warningRed", "warning", kRed},
    {"warning", "warning", kAmber},
    {"infoCut", "info", kBlue},
    {"close", "close", kWhite},
    {"snackClose", "close", kWhite},
    {"x", "close", kRed},
    {"check", "check_circle", kGreen},
    {"checkOrange", "check_circle", kAccent},
    // Title bar and user menu.
    {"notification", "notifications", kWhite, Style::badge},
    {"notification_circle", "notifications_none", kWhite},
    {"help", "help_outline", kWhite},
    {"userSettings", "account_circle", kWhite},
    {"account", "person", kWhite},
    {"logout", "logout", kWhite},
    // Side bar.
    {"arrowCloseMenu", "keyboard_double_arrow_left", kWhite},
    {"arrowOpenMenu", "keyboard_double_arrow_right", kWhite},
    {"sideMenuTestsListSelected", "list", kAccent},
    {"sideMenuInformation", "info_outline", kWhite},
    {"sideMenuReports", "description", kWhite},
    {"sideMenuTests", "fact_check", kWhite},
    {"sideMenuTestsList", "list", kWhite},
    {"sideMenuTestsSaved", "folder", kWhite},
    {"sideMenuSettings", "settings", kWhite},
    {"settingsGeneral", "tune", kWhite},
    {"settingsTestSelected", "rule", kWhite},
    {"settingsUpdate", "system_update", kWhite},
    // Arrows and paging.
    {"graphicLeft", "chevron_left", kWhite},
    {"graphicRight", "chevron_right", kWhite},
    {"graphicLeftDisabled", "chevron_left", kGrey},
    {"graphicRightDisabled", "chevron_right", kGrey},
    {"arrowLeft", "arrow_back_ios_new", kWhite},
    {"arrowRight", "arrow_forward_ios", kWhite},
    {"arrowWatch", "arrow_forward", kWhite},
    {"arrowDown", "expand_more", kWhite},
    {"arrowUp", "expand_less", kWhite},
    {"nextChartSectionLeft", "arrow_circle_left", kWhite},
    {"nextChartSectionRight", "arrow_circle_right", kWhite},
    // Chart screen.
    {"graphicZoomIn", "zoom_in", kWhite},
    {"graphicZoomOut", "zoom_out", kWhite},
    {"graphicSave", "save", kWhite},
    {"settings", "settings", kWhite},
    {"edit", "edit", kWhite},
    {"editHover", "edit", kAccent},
    {"cut", "content_cut", kWhite},
    {"confirm", "check", kWhite},
    {"see", "show_chart", kWhite},
    {"listen", "headphones", kWhite},
    {"note", "sticky_note_2", kWhite},
    {"addNote", "note_add", kWhite},
    {"menuMoreGenerateReport", "assignment", kWhite},
    {"generateReport", "assignment", kWhite},
    {"addImage", "add_photo_alternate", kLight},
    // Themes and switches.
    {"darkTheme", "dark_mode", kDark},
    {"lightTheme", "light_mode", kSun},
    {"minBrightness", "brightness_low", kWhite},
    {"maxBrightness", "brightness_high", kWhite},
    // Lists, filters and table rows.
    {"filter", "filter_alt", kWhite},
    {"filterSelected", "filter_alt", kAccent},
    {"search", "search", kGrey},
    {"clear", "highlight_off", kGrey},
    {"cancel", "close", kWhite},
    {"sortAscending", "arrow_upward", kLight},
    {"sortDescending", "arrow_downward", kLight},
    {"sortAscendingHover", "arrow_upward", kGrey},
    {"sortDescendingHover", "arrow_downward", kGrey},
    {"menuMoreView", "visibility", kWhite},
    {"menuMoreViewHover", "visibility", kAccent},
    {"delete", "delete_outline", kWhite},
    {"deleteHover", "delete_outline", kRed},
    {"menuMoreDeleteHover", "delete_outline", kRed},
    {"save", "file_download", kWhite},
    {"saveHover", "file_download", kAccent},
    {"saveWhite", "check", kWhite},
    {"saveOrange", "check", kAccent},
    {"addNew", "add", kWhite},
    {"send", "send", kWhite},
    {"moreHorizontal", "more_horiz", kWhite},
    // Fields.
    {"eye", "visibility", kWhite},
    {"viewPassword", "visibility", kGrey},
    {"hidePassword", "visibility_off", kGrey},
    {"fieldMail", "mail_outline", kLight},
    {"fieldPassword", "lock_outline", kLight},
    {"fieldUser", "person_outline", kLight},
    {"fieldPhone", "phone", kLight},
    // Media and courses.
    {"playCircle", "play_circle_filled", kWhite},
    {"audioPlay", "play_arrow", kWhite},
    {"audioPause", "pause", kWhite},
    {"duration", "schedule", kLight},
    {"videos", "ondemand_video", kLight},
    // Recent activities of the user and of an instrument.
    {"general", "info_outline", kWhite, Style::disc},
    {"report", "description", kWhite, Style::disc},
    {"updated", "update", kWhite, Style::disc},
    {"edited", "edit", kWhite, Style::disc},
    {"config", "settings", kWhite, Style::disc},
    {"sent", "send", kWhite, Style::disc},
    {"report_generated", "description", kWhite, Style::disc},
    {"report_edited", "edit_note", kWhite, Style::disc},
    {"updated_firmware", "system_update", kWhite, Style::disc},
    {"updated_device_config", "settings", kWhite, Style::disc},
    {"updated_test_config", "tune", kWhite, Style::disc},
    {"report_sent", "send", kWhite, Style::disc},
    // No glyph of the set fits these: brand marks and language flags.
    {"googleIcon", nullptr, kWhite},
    {"appleIcon", nullptr, kWhite},
    {"portuguese", nullptr, 0},
    {"english", nullptr, 0},
    {"spanish", nullptr, 0},
};

}  // namespace icon_table
