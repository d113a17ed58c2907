#pragma once

#include <QString>
#include <QStringList>
#include <map>
#include <optional>

// The program's key-value settings: one text value per key, kept in one JSON object file in the per-user
// configuration folder. Every change is written at once to a temporary file of mode 0600 that is renamed
// into place; a failed write leaves the file and the values as they were and throws
// zorp::FileSystemException.
class SettingsStore {
 public:
  explicit SettingsStore(QString filePath);

  // <per-user configuration folder>/settings.json
  static QString defaultPath();

  // Reads the file. A missing file is an empty store; an unreadable, malformed or huge one (more than
  // kMaxSmallFileBytes, refused before it is read) is reported once
  // (qWarning) and read as empty, and is replaced by the next write.
  void load();

  const QString& filePath() const { return filePath_; }
  bool containsKey(const QString& key) const { return values_.count(key) != 0; }
  std::optional<QString> getString(const QString& key) const;
  QStringList keys() const;

  void setString(const QString& key, const QString& value);
  void remove(const QString& key);

 private:
  void write(const std::map<QString, QString>& values) const;

  QString filePath_;
  std::map<QString, QString> values_;
};
