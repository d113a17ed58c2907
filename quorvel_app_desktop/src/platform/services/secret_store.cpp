/*
 * Keeps named secrets in the system keyring or a JSON file, as the flag fallback_ decides. While
 * it is off, the public methods go through keychain jobs run by runJob, which sets the flag when a
 * job fails or times out. The same call then carries on with the file, so the caller need not
 * retry. Nothing here clears the flag, so later calls go straight to the file. Changes hold lock_
 * from start to end; read and keys do not take it.
 */
#include "platform/services/secret_store.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include "platform/files/file_writer.h"
#include "platform/files/small_file.h"
#include "quorvel_async/scheduler.h"
#include "quorvel_async/timeout.h"

namespace {

// A keyring that does not answer within this is taken as absent.
constexpr std::int64_t kKeychainLimitMs = 5000;
// The jobs used here address one entry at a time, so the names live in an entry of their own, a
// JSON array of strings under this key.
const QString kIndexKey = QStringLiteral("__secret_names");

QCoro::Task<> finished(QKeychain::Job* job) { co_await qCoro(job, &QKeychain::Job::finished); }

}  // namespace

// FileOnly starts with the flag on, so no keychain job is ever created.
SecretStore::SecretStore(QString serviceName, QString fallbackFilePath, Backend backend,
                         quorvel::Scheduler* scheduler)
    : serviceName_(std::move(serviceName)),
      fallbackPath_(std::move(fallbackFilePath)),
      fallback_(backend == Backend::FileOnly),
      scheduler_(scheduler) {}

SecretStore::~SecretStore() = default;

QString SecretStore::defaultFallbackPath() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  if (folder.isEmpty()) folder = QDir::homePath() + QStringLiteral("/.config/quorvel");
  return folder + QStringLiteral("/secrets.json");
}

void SecretStore::switchToFallback(const QString& reason) {
  if (fallback_) return;
  fallback_ = true;
  qWarning("secrets: no keyring answers (%s); keeping secrets in %s (mode 0600)", qPrintable(reason),
           qPrintable(fallbackPath_));
}

QCoro::Task<SecretStore::KeychainResult> SecretStore::runJob(std::unique_ptr<QKeychain::Job> owned) {
  // The job deletes itself after it has finished, also when we stopped waiting for it.
  QKeychain::Job* job = owned.release();
  job->setAutoDelete(true);
  // A QCoro task runs at once up to its first suspension, so the wait is connected to the finished
  // signal before start() and cannot miss it.
  auto wait = finished(job);
  job->start();
  quorvel::Scheduler& scheduler = scheduler_ ? *scheduler_ : quorvel::Scheduler::instance();
  const auto done = co_await quorvel::withTimeout(std::move(wait), kKeychainLimitMs, scheduler);
  KeychainResult result;
  // Past the limit the job may still be running, so its outcome is not looked at and ok stays
  // false.
  if (!done) {
    switchToFallback(QStringLiteral("time-out"));
    co_return result;
  }
  if (job->error() == QKeychain::NoError) {
    result.ok = true;
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job)) result.data = read->textData();
  } else if (job->error() == QKeychain::EntryNotFound) {
    // A missing entry is an answer from a working keyring, so it does not cause a switch to the
    // file.
    result.ok = true;
    result.notFound = true;
  } else {
    switchToFallback(job->errorString());
  }
  co_return result;
}

QCoro::Task<SecretStore::KeychainResult> SecretStore::keychainRead(const QString& key) {
  auto job = std::make_unique<QKeychain::ReadPasswordJob>(serviceName_);
  job->setKey(key);
  co_return co_await runJob(std::move(job));
}

QCoro::Task<bool> SecretStore::keychainWrite(const QString& key, const QString& value) {
  auto job = std::make_unique<QKeychain::WritePasswordJob>(serviceName_);
  job->setKey(key);
  job->setTextData(value);
  co_return (co_await runJob(std::move(job))).ok;
}

QCoro::Task<bool> SecretStore::keychainRemove(const QString& key) {
  auto job = std::make_unique<QKeychain::DeletePasswordJob>(serviceName_);
  job->setKey(key);
  co_return (co_await runJob(std::move(job))).ok;
}

// A failed read, a missing entry and malformed text all give an empty list; parse is told not to
// throw, and its discarded value is no array.
QCoro::Task<QStringList> SecretStore::keychainIndex() {
  const auto result = co_await keychainRead(kIndexKey);
  QStringList names;
  if (!result.ok || result.notFound) co_return names;
  const auto json = nlohmann::json::parse(result.data.toStdString(), nullptr, false);
  if (json.is_array())
    for (const auto& name : json)
      if (name.is_string()) names.push_back(QString::fromStdString(name.get<std::string>()));
  co_return names;
}

QCoro::Task<bool> SecretStore::keychainSetIndex(const QStringList& names) {
  nlohmann::json json = nlohmann::json::array();
  for (const auto& name : names) json.push_back(name.toStdString());
  co_return co_await keychainWrite(kIndexKey, QString::fromStdString(json.dump()));
}

QCoro::Task<std::optional<QString>> SecretStore::read(QString key) {
  if (!fallback_) {
    const auto result = co_await keychainRead(key);
    // A result that is not ok means runJob has just set fallback_, so control falls through to the
    // file.
    if (result.ok) co_return result.notFound ? std::nullopt : std::optional<QString>(result.data);
  }
  const auto values = readFile();
  const auto it = values.find(key);
  if (it == values.end()) co_return std::nullopt;
  co_return it->second;
}

QCoro::Task<bool> SecretStore::write(QString key, QString value) {
  auto guard = co_await lock_.lock();
  if (!fallback_ && co_await keychainWrite(key, value)) {
    // With ["a"] stored, writing "b" saves ["a","b"]; writing "a" again leaves the list as it is.
    QStringList names = co_await keychainIndex();
    if (!names.contains(key)) {
      names.push_back(key);
      co_await keychainSetIndex(names);
    }
    co_return true;
  }
  // Also reached when the keyring write above has just failed. The file is rewritten whole, so the
  // other entries must be read first.
  auto values = readFile();
  values[key] = value;
  co_return writeFile(values);
}

QCoro::Task<bool> SecretStore::remove(QString key) {
  auto guard = co_await lock_.lock();
  if (!fallback_ && co_await keychainRemove(key)) {
    QStringList names = co_await keychainIndex();
    if (names.removeAll(key) > 0) co_await keychainSetIndex(names);
    co_return true;
  }
  auto values = readFile();
  // An absent key counts as removed, and the file is not rewritten.
  if (values.erase(key) == 0) co_return true;
  co_return writeFile(values);
}

QCoro::Task<QStringList> SecretStore::keys() {
  if (!fallback_) {
    QStringList names = co_await keychainIndex();
    // The flag is checked again because an empty list can also mean that this very read failed.
    if (!fallback_) co_return names;
  }
  QStringList names;
  for (const auto& [key, value] : readFile()) names.push_back(key);
  co_return names;
}

std::map<QString, QString> SecretStore::readFile() const {
  std::map<QString, QString> values;
  const std::optional<QByteArray> read = readSmallFile(fallbackPath_);
  if (!read) return values;
  const QByteArray& bytes = *read;
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (!json.is_object()) return values;
  for (const auto& [key, value] : json.items())
    if (value.is_string())
      values.emplace(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
  return values;
}

bool SecretStore::writeFile(const std::map<QString, QString>& values) const {
  nlohmann::json json = nlohmann::json::object();
  for (const auto& [key, value] : values) json[key.toStdString()] = value.toStdString();
  const std::string text = json.dump();
  if (!QDir().mkpath(QFileInfo(fallbackPath_).absolutePath())) return false;
  FileWriter file(fallbackPath_, FileWriter::Access::ownerOnly);
  // The chain stops at the first failure, so commit() runs only after every byte was accepted.
  return file.open() &&
         file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
         file.commit();
}
