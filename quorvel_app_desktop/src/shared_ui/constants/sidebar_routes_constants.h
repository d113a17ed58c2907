#pragma once

#include <nlohmann/json.hpp>

// The side-bar tables; the account titles are in the interface language of the call.
class SidebarRoutesConstants {
 public:
  static nlohmann::ordered_json kAccountRoutes();
  static const nlohmann::ordered_json& kUniversityRoutes();
};
