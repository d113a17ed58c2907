/*
 * Holds the settings in a map that mirrors one JSON file. load() fills the map, lookups use the
 * map alone, and each change goes to disk before it reaches the map. Nothing here calls load() by
 * itself, so a new store is empty until its owner does.
 */
#include "platform/services/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include "platform/files/file_writer.h"
#include "platform/files/small_file.h"
#include "zorp_exception/errors.h"

SettingsStore::SettingsStore(QString filePath) : filePath_(std::move(filePath)) {}

QString SettingsStore::defaultPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config/quorvel");
  return folder + QStringLiteral("/settings.json");
}

void SettingsStore::load() {
  // Cleared first, so every early return below leaves an empty store rather than old values.
  values_.clear();
  if (!QFileInfo::exists(filePath_)) return;
  const std::optional<QByteArray> read = readSmallFile(filePath_);
  if (!read) {
    qWarning("settings: cannot read %s; starting empty", qPrintable(filePath_));
    return;
  }
  const QByteArray& bytes = *read;
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) {
    qWarning("settings: %s is not a settings file; starting empty", qPrintable(filePath_));
    return;
  }
  // Entries that are not strings are skipped: {"a":"x","b":3} loads only "a".
  for (const auto& [key, value] : json.items()) {
    if (value.is_string())
      values_.emplace(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
  }
}

std::optional<QString> SettingsStore::getString(const QString& key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

QStringList SettingsStore::keys() const {
  QStringList out;
  out.reserve(static_cast<qsizetype>(values_.size()));
  for (const auto& [key, value] : values_) out.push_back(key);
  return out;
}

void SettingsStore::setString(const QString& key, const QString& value) {
  auto next = values_;
  next[key] = value;
  // write() throws on failure, so the change is made on a copy and moved into values_ only
  // afterwards; the other order would leave memory ahead of the file.
  write(next);
  values_ = std::move(next);
}

void SettingsStore::remove(const QString& key) {
  // Removing an absent key returns before any disk access, so it cannot throw a write failure.
  if (!containsKey(key)) return;
  auto next = values_;
  next.erase(key);
  write(next);
  values_ = std::move(next);
}

void SettingsStore::write(const std::map<QString, QString>& values) const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const auto& [key, value] : values) json[key.toStdString()] = value.toStdString();
  const std::string text = json.dump(2);

  const QFileInfo info(filePath_);
  if (!QDir().mkpath(info.absolutePath()))
    throw zorp::FileSystemException("Cannot create the settings folder", info.absolutePath().toStdString());
  // The store may hold personal data: owner only, from the first byte.
  FileWriter file(filePath_, FileWriter::Access::ownerOnly);
  // A short write counts as a failure too, and commit() is then not reached.
  if (!file.open() ||
      file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
      !file.commit()) {
    throw zorp::FileSystemException("Cannot write the settings", filePath_.toStdString(), file.osError());
  }
}
