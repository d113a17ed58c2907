/*
 * Converts side-bar entries to and from JSON, recursing through nested tiles, with an unset title
 * or tooltip written as null and read back as unset.
 */
#include "shared_ui/models/side_bar_tile_model.h"

namespace {

std::optional<QString> optionalText(const nlohmann::ordered_json& map, const char* key) {
  // The const operator[] must not be given a missing key, so contains() has to come first. A value
  // that is neither null nor a string makes get() throw.
  if (!map.contains(key) || map[key].is_null()) return std::nullopt;
  return QString::fromStdString(map[key].get<std::string>());
}

nlohmann::ordered_json optionalJson(const std::optional<QString>& text) {
  return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json SideBarTileModel::toJson() const {
  // Starts as an explicit array so that an entry without children gives [] and not null.
  nlohmann::ordered_json children = nlohmann::ordered_json::array();
  for (const auto& t : tiles) children.push_back(t.toJson());
  return {{"title", optionalJson(title)},     {"url", url.toStdString()},     {"icon", icon.toStdString()},
          {"tooltip", optionalJson(tooltip)}, {"tiles", std::move(children)}, {"isTitleOnly", isTitleOnly}};
}

SideBarTileModel SideBarTileModelFromJson(const nlohmann::ordered_json& map) {
  SideBarTileModel m;
  m.title = optionalText(map, "title");
  m.url = optionalText(map, "url").value_or(QString());
  m.icon = optionalText(map, "icon").value_or(QString());
  m.tooltip = optionalText(map, "tooltip");
  // Anything but an array is passed over and leaves the entry without children.
  if (map.contains("tiles") && map["tiles"].is_array()) {
    for (const auto& child : map["tiles"]) m.tiles.push_back(SideBarTileModelFromJson(child));
  }
  if (map.contains("isTitleOnly") && !map["isTitleOnly"].is_null())
    m.isTitleOnly = map["isTitleOnly"].get<bool>();
  return m;
}
