#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

#include "quorvel_async/async_lock.h"

namespace QKeychain {
class Job;
}
namespace quorvel {
class Scheduler;
}

// Secrets (tokens) of the program, kept in the system keyring. Where no keyring answers, a JSON file of
// mode 0600 beside the settings takes its place, said in the log once. The names of the stored secrets
// are kept too, so that all secrets of a kind can be found and removed.
class SecretStore {
 public:
  enum class Backend { Automatic, FileOnly };

  SecretStore(QString serviceName, QString fallbackFilePath, Backend backend = Backend::Automatic,
              quorvel::Scheduler* scheduler = nullptr);
  ~SecretStore();
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  // <per-user configuration folder>/secrets.json
  static QString defaultFallbackPath();

  QCoro::Task<std::optional<QString>> read(QString key);
  // False when the secret could not be stored anywhere.
  QCoro::Task<bool> write(QString key, QString value);
  QCoro::Task<bool> remove(QString key);
  // The names of the stored secrets.
  QCoro::Task<QStringList> keys();

  bool usingFallback() const { return fallback_; }

 private:
  struct KeychainResult {
    bool ok = false;
    bool notFound = false;
    QString data;
  };
  QCoro::Task<KeychainResult> runJob(std::unique_ptr<QKeychain::Job> job);
  QCoro::Task<KeychainResult> keychainRead(const QString& key);
  QCoro::Task<bool> keychainWrite(const QString& key, const QString& value);
  QCoro::Task<bool> keychainRemove(const QString& key);
  QCoro::Task<QStringList> keychainIndex();
  QCoro::Task<bool> keychainSetIndex(const QStringList& names);
  void switchToFallback(const QString& reason);

  std::map<QString, QString> readFile() const;
  bool writeFile(const std::map<QString, QString>& values) const;

  QString serviceName_;
  QString fallbackPath_;
  bool fallback_;
  quorvel::Scheduler* scheduler_;
  // Writes and removals one at a time, so the list of names stays whole.
  quorvel::AsyncLock lock_;
};
