#pragma once

#include <nlohmann/json.hpp>

// The side-bar tables, each built once at its first use (the account titles stay in the language
// current then).
class SidebarRoutesConstants {
 public:
  static const nlohmann::ordered_json& kAccountRoutes();
  static const nlohmann::ordered_json& kUniversityRoutes();
};
