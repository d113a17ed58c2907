#pragma once

#include "emulator_processes.h"
#include "local_cloud_fixture.h"

#include "cloud/cloud_http.h"
#include "cloud/cloud_settings.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <memory>

namespace quorvel::cloud::test {

// An identity service the contract tests run against: our local back end, or the official emulator of the
// hosted service. What differs between the two (how a verification code is read, how an account is
// disabled, what a provider's token looks like) is behind this interface; the tests themselves are one.
class IdentityServer {
 public:
  virtual ~IdentityServer() = default;

  // Starts the server. Returns false, with the reason in `why`, when it cannot run on this machine.
  virtual bool start(QString& why) = 0;
  virtual void stop() = 0;
  // Forgets every account and sets e-mail enumeration protection.
  virtual void reset(bool enumerationProtection) = 0;
  virtual CloudSettings settings() const = 0;

  // The code of the last verification e-mail sent to the address, "" when none was sent.
  virtual QString verificationCode(const QString& email) = 0;
  virtual void disable(const QString& uid, const QString& email) = 0;
  // Has the service refuse the account's current ID tokens as expired on the next identity call, as the
  // hosted service does after the password was changed on another computer. `changeFrom` is a second
  // session of the account (holding its ID token) that the server may use to change the password.
  virtual void expireIdTokens(const QString& changeFromIdToken) = 0;
  // A provider's ID token for the address that the server accepts in signInWithIdp, "" when the server takes
  // only its own provider's tokens.
  virtual QString providerIdToken(const QString& subject, const QString& email, bool emailVerified) = 0;

  virtual const char* name() const = 0;

 protected:
  nlohmann::ordered_json call(const QByteArray& method, const QString& url,
                              const nlohmann::ordered_json& body,
                              QList<QPair<QByteArray, QByteArray>> headers = {});

  CloudHttp http_;
};

// The local back end as its own process, in test mode.
class LocalIdentityServer final : public IdentityServer {
 public:
  bool start(QString& why) override;
  void stop() override;
  void reset(bool enumerationProtection) override;
  CloudSettings settings() const override;
  QString verificationCode(const QString& email) override;
  void disable(const QString& uid, const QString& email) override;
  void expireIdTokens(const QString& changeFromIdToken) override;
  // The stand-in Apple page's token: for an address without an account its first use, with the subject as
  // the password. Its provider always vouches for the address: "" for an unverified one.
  QString providerIdToken(const QString& subject, const QString& email, bool emailVerified) override;
  const char* name() const override { return "local back end"; }

 private:
  bool launch(bool enumerationProtection, QString& why);
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

  std::unique_ptr<QTemporaryDir> dataDir_;
  std::unique_ptr<LocalBackEndProcess> process_;
  quint16 port_ = 0;
  bool protection_ = false;
};

// The hosted identity service's emulator (tools/auth_emulator, installed by scripts/install-deps), started
// with only its identity part on free loopback ports, in a process group that ends with this process. It
// needs Node and nothing from the network.
class EmulatorIdentityServer final : public IdentityServer {
 public:
  static constexpr const char* kProject = "demo-quorvel";

  ~EmulatorIdentityServer() override { stop(); }
  bool start(QString& why) override;
  void stop() override;
  void reset(bool enumerationProtection) override;
  CloudSettings settings() const override;
  QString verificationCode(const QString& email) override;
  void disable(const QString& uid, const QString& email) override;
  void expireIdTokens(const QString& changeFromIdToken) override;
  QString providerIdToken(const QString& subject, const QString& email, bool emailVerified) override;
  const char* name() const override { return "identity emulator"; }

 private:
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  QString emulatorApi(const QString& path) const {
    return base() + QStringLiteral("/emulator/v1/projects/%1%2").arg(QLatin1String(kProject), path);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  EmulatorProcess process_;
  quint16 port_ = 0;
};

}  // namespace quorvel::cloud::test
