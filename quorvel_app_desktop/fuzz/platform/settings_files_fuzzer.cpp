// The settings file is outside bytes (edited by hand, cut short by a crash): the store reads any content
// as values or as empty, and the application settings record reads any JSON as a record or an error.
#include "core/services/settings_store.h"
#include "domain/models/app_settings_model.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

namespace {
std::unique_ptr<QTemporaryDir> folder;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  folder = std::make_unique<QTemporaryDir>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString path = folder->filePath(QStringLiteral("settings.json"));
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  SettingsStore store(path);
  store.load();
  for (const QString& key : store.keys()) (void)store.getString(key);
  const auto json = nlohmann::ordered_json::parse(
      std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (!json.is_discarded()) {
    try {
      (void)AppSettingsModel::fromJson(json).toJson();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
