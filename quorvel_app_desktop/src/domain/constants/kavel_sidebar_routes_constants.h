#pragma once

#include <nlohmann/json.hpp>

// The side-bar table of a Kavel instrument's pages, built once at its first use (its titles stay in
// the language current then).
class KavelSidebarRoutesConstants {
 public:
  static const nlohmann::ordered_json& kKavelRoutes();
};
