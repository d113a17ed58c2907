#pragma once

#include "emulator_processes.h"
#include "identity_servers.h"

#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"

#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace quorvel::cloud::test {

// A document database with an identity service in front, as the document contract tests use it: our local
// back end, or the hosted services' emulators with the project's rules file. Both enforce the access rules.
class DocumentServer {
 public:
  virtual ~DocumentServer() = default;

  // Returns false, with the reason in `why`, when the server cannot run on this machine.
  virtual bool start(QString& why) = 0;
  // Forgets every account and document.
  virtual void reset() = 0;
  virtual CloudSettings settings() const = 0;
  // Writes documents past the access rules, as the project's administration does (the catalogues).
  virtual void seed(const QString& collection,
                    const std::vector<std::pair<QString, nlohmann::ordered_json>>& docs) = 0;
  virtual const char* name() const = 0;
  // Confirms the account's address with the code of the last verification e-mail sent to it, as its owner
  // following the link does.
  void confirmEmail(const QString& email);

 protected:
  // The code of the last verification e-mail sent to the address, "" when none was sent.
  virtual QString verificationCode(const QString& email) = 0;
  nlohmann::ordered_json call(const QByteArray& method, const QString& url,
                              const nlohmann::ordered_json& body,
                              QList<QPair<QByteArray, QByteArray>> headers = {});

  CloudHttp http_;
};

class LocalDocumentServer final : public DocumentServer {
 public:
  ~LocalDocumentServer() override { identity_.stop(); }
  bool start(QString& why) override { return identity_.start(why); }
  void reset() override { identity_.reset(false); }
  CloudSettings settings() const override { return identity_.settings(); }
  void seed(const QString& collection,
            const std::vector<std::pair<QString, nlohmann::ordered_json>>& docs) override;
  const char* name() const override { return "local back end"; }

 private:
  QString verificationCode(const QString& email) override { return identity_.verificationCode(email); }

  LocalIdentityServer identity_;
};

// The two emulators. Under ctest they are started once for the whole suite by the DocumentEmulators.Start
// case and stopped by DocumentEmulators.Stop, with a state file of that ctest run's own
// (QUORVEL_DOCUMENT_EMULATORS + "-<ctest's pid>.json"); run without it, this process starts its own and
// ends them when it is destroyed.
class EmulatorDocumentServer final : public DocumentServer {
 public:
  ~EmulatorDocumentServer() override;
  bool start(QString& why) override;
  void reset() override;
  CloudSettings settings() const override;
  void seed(const QString& collection,
            const std::vector<std::pair<QString, nlohmann::ordered_json>>& docs) override;
  const char* name() const override { return "emulators"; }

  // What a suite's fixture writes and reads.
  struct Shared {
    EmulatorProcess documents;
    EmulatorProcess identity;
    QString folder;
    QString unavailable;  // why they could not run here
  };
  // The emulators end on their own once the process `owner` is gone (ctest, for the suite's fixture).
  static bool startShared(Shared& out, pid_t owner);
  static void stopShared(const Shared& s);
  // This ctest run's state file; empty without QUORVEL_DOCUMENT_EMULATORS.
  static QString stateFileOfThisRun();
  // Removes the state files of runs that have ended (their emulators ended with them).
  static void forgetEndedRuns();
  static bool writeState(const QString& file, const Shared& s);
  static std::optional<Shared> readState(const QString& file);

 private:
  QString documentsBase() const;
  QString verificationCode(const QString& email) override;

  Shared running_;
  bool own_ = false;
  std::unique_ptr<QTemporaryDir> folder_;
};

}  // namespace quorvel::cloud::test
