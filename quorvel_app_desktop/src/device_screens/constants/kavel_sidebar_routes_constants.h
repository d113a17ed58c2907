#pragma once

#include <nlohmann/json.hpp>

// The side-bar table of a Kavel instrument's pages, its titles in the interface language of the call.
class KavelSidebarRoutesConstants {
 public:
  static nlohmann::ordered_json kKavelRoutes();
};
