// The settings and secrets files are outside bytes (edited by hand, cut short by a crash): the stores read
// any content as values or as empty, the stored sign-in reads any secret as tokens or as none, and the
// application settings record reads any JSON as a record or an error.
#include "cloud/services/secret_session_store.h"
#include "platform/models/app_settings_model.h"
#include "platform/services/secret_store.h"
#include "platform/services/settings_store.h"

#include <QCoroTask>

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

void put(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

void readSecrets(const QByteArray& fileContent) {
  const QString path = folder->filePath(QStringLiteral("secrets.json"));
  put(path, fileContent);
  SecretStore secrets(QStringLiteral("fuzz"), path, SecretStore::Backend::FileOnly);
  for (const QString& key : QCoro::waitFor(secrets.keys())) (void)QCoro::waitFor(secrets.read(key));
  quorvel::cloud::SecretSessionStore session(secrets);
  QCoro::waitFor(session.loadFromSecrets());
  (void)session.load();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  folder = std::make_unique<QTemporaryDir>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString path = folder->filePath(QStringLiteral("settings.json"));
  put(path, bytes);
  SettingsStore store(path);
  store.load();
  for (const QString& key : store.keys()) (void)store.getString(key);
  // The same bytes as the secrets file, and as the stored sign-in inside a well-formed one.
  readSecrets(bytes);
  readSecrets(QByteArray::fromStdString(
      nlohmann::json{{quorvel::cloud::SecretSessionStore::kKey.toStdString(), bytes.toStdString()}}.dump(
          -1, ' ', false, nlohmann::json::error_handler_t::replace)));
  const auto json = nlohmann::ordered_json::parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                                  nullptr, false);
  if (!json.is_discarded()) {
    try {
      (void)AppSettingsModel::fromJson(json).toJson();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
