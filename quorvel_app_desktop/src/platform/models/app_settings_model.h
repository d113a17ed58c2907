#pragma once

#include <nlohmann/json.hpp>

#include "domain/enums/language_enum.h"

// The global application settings.
struct AppSettingsModel {
  LanguageEnum language = LanguageEnum::english;

  // {"language": "english" | "portuguese" | "spanish"}; a missing value reads as english, a name that
  // names no language fails the read (zorp::ArgumentError), a value of another type too (zorp::TypeError).
  static AppSettingsModel fromJson(const nlohmann::ordered_json& json);
  nlohmann::ordered_json toJson() const;

  bool operator==(const AppSettingsModel&) const = default;
};
