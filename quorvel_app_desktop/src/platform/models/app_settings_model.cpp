/*
 * Converts the application settings to and from a JSON object with the single key "language",
 * stored by the language's name.
 */
#include "platform/models/app_settings_model.h"

#include "zorp_exception/errors.h"

AppSettingsModel AppSettingsModel::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) throw zorp::TypeError("application settings: not an object");
  AppSettingsModel model;
  const auto it = json.find("language");
  // A missing or null language keeps the model's default; one of another type throws.
  if (it == json.end() || it->is_null()) return model;
  if (!it->is_string()) throw zorp::TypeError("application settings: language is not a text");
  model.language = LanguageEnum::byName(QString::fromStdString(it->get<std::string>()));
  return model;
}

nlohmann::ordered_json AppSettingsModel::toJson() const {
  return nlohmann::ordered_json{{"language", language.name().toStdString()}};
}
