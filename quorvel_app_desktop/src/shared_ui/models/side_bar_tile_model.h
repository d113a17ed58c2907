#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// One entry of a side-bar table.
struct SideBarTileModel {
  std::optional<QString> title;
  QString url;   // the route opened; empty for an entry that opens nothing
  QString icon;  // an icon asset name; empty for none
  std::optional<QString> tooltip;
  std::vector<SideBarTileModel> tiles;
  bool isTitleOnly = false;

  nlohmann::ordered_json toJson() const;
  bool operator==(const SideBarTileModel&) const = default;
};

SideBarTileModel SideBarTileModelFromJson(const nlohmann::ordered_json& map);
