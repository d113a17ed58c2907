#include "identity_servers.h"

#include "emulator_processes.h"

#include "local_cloud_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <vector>

namespace quorvel::cloud::test {

using Json = nlohmann::ordered_json;

namespace {

const QList<QPair<QByteArray, QByteArray>> kJson = {{"Content-Type", "application/json"}};

}  // namespace

Json IdentityServer::call(const QByteArray& method, const QString& url, const Json& body,
                          QList<QPair<QByteArray, QByteArray>> headers) {
  headers += kJson;
  const HttpResult r =
      await(http_.send(method, QUrl(url), body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), headers));
  EXPECT_TRUE(r.isSuccess()) << method.toStdString() << " " << url.toStdString() << ": " << r.status << " "
                             << r.body.toStdString() << r.transportError.toStdString();
  return Json::parse(r.body.toStdString(), nullptr, false);
}

// --- local back end ---

bool LocalIdentityServer::launch(bool enumerationProtection, QString& why) {
  dataDir_ = std::make_unique<QTemporaryDir>();
  process_ = std::make_unique<QProcess>();
  process_->setProgram(QStringLiteral(QUORVEL_LOCAL_CLOUD_SERVER));
  QStringList args = {QStringLiteral("--test-mode"), QStringLiteral("--password-iterations"), QStringLiteral("10"),
                      QStringLiteral("--data-dir"), dataDir_->path(), QStringLiteral("--api-key"),
                      QStringLiteral("test-key"), QStringLiteral("--project-id"), QStringLiteral("test-project")};
  if (enumerationProtection) args.push_back(QStringLiteral("--enumeration-protection"));
  process_->setArguments(args);
  process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_->start();
  if (!process_->waitForStarted(5000)) {
    why = QStringLiteral("the local back end did not start");
    return false;
  }
  QByteArray line;
  while (!line.contains('\n') && process_->waitForReadyRead(5000)) line += process_->readAllStandardOutput();
  if (!line.startsWith("port=")) {
    why = QStringLiteral("the local back end gave no port: ") + QString::fromUtf8(line);
    return false;
  }
  port_ = static_cast<quint16>(line.mid(5).trimmed().toUInt());
  protection_ = enumerationProtection;
  return true;
}

bool LocalIdentityServer::start(QString& why) { return launch(false, why); }

void LocalIdentityServer::stop() {
  if (!process_) return;
  process_->kill();
  process_->waitForFinished(5000);
  process_.reset();
}

void LocalIdentityServer::reset(bool enumerationProtection) {
  // A fresh process is the cheapest way to forget everything; protection is a start option here.
  stop();
  QString why;
  ASSERT_TRUE(launch(enumerationProtection, why)) << why.toStdString();
}

CloudSettings LocalIdentityServer::settings() const {
  return CloudSettings::forLocalBackend(base(), QStringLiteral("test-project"), QStringLiteral("test-key"));
}

QString LocalIdentityServer::verificationCode(const QString& email) {
  QString code;
  const Json outbox = call("GET", base() + QStringLiteral("/local/outbox"), Json());
  for (const auto& m : outbox.value("messages", Json::array())) {
    if (m.value("email", "") == email.toStdString() && m.value("requestType", "") == "VERIFY_EMAIL") {
      code = QString::fromStdString(m.value("oobCode", ""));
    }
  }
  return code;
}

void LocalIdentityServer::disable(const QString&, const QString& email) {
  call("POST", base() + QStringLiteral("/local/accounts:disable"), {{"email", email.toStdString()}});
}

void LocalIdentityServer::expireIdTokens(const QString&) {
  // Our back end does not end other sessions' ID tokens on a password change; its fault hook answers the
  // next identity call as the hosted service would.
  call("POST", base() + QStringLiteral("/local/faults"),
       {{"pathPrefix", "/v1/accounts:"}, {"status", 400}, {"message", "TOKEN_EXPIRED"}, {"count", 1}});
}

QString LocalIdentityServer::providerIdToken(const QString& subject, const QString& email, bool emailVerified) {
  if (!emailVerified) return {};
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("state"), QStringLiteral("s1"));
  form.addQueryItem(QStringLiteral("email"), email);
  form.addQueryItem(QStringLiteral("password"), subject + QStringLiteral("-password"));
  const HttpResult r = await(http_.send("POST", QUrl(base() + QStringLiteral("/apple/auth")),
                                        form.toString(QUrl::FullyEncoded).toUtf8(),
                                        {{"Content-Type", "application/x-www-form-urlencoded"}}));
  for (const auto& [name, value] : r.headers) {
    if (name.compare("Location", Qt::CaseInsensitive) != 0) continue;
    return QUrlQuery(QString::fromLatin1(value.mid(value.indexOf('#') + 1))).queryItemValue(QStringLiteral("id_token"));
  }
  ADD_FAILURE() << "the stand-in Apple page gave no token: " << r.status << " " << r.body.toStdString();
  return {};
}

// --- emulator ---

bool EmulatorIdentityServer::start(QString& why) {
  const QString tools = QStringLiteral(QUORVEL_AUTH_EMULATOR_DIR);
  const QString cli = tools + QStringLiteral("/node_modules/firebase-tools/lib/bin/firebase.js");
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty()) {
    why = QStringLiteral("Node is not installed");
    return false;
  }
  if (!QFileInfo::exists(cli)) {
    why = QStringLiteral("the emulator is not installed (scripts/install-deps runs npm ci in ") + tools + ')';
    return false;
  }
  dir_ = std::make_unique<QTemporaryDir>();
  const std::vector<quint16> ports = freeLoopbackPorts(3);
  port_ = ports[0];
  const quint16 hub = ports[1];
  const quint16 logging = ports[2];
  Json config = Json::object();
  config["emulators"]["auth"] = {{"host", "127.0.0.1"}, {"port", port_}};
  config["emulators"]["hub"] = {{"host", "127.0.0.1"}, {"port", hub}};
  config["emulators"]["logging"] = {{"host", "127.0.0.1"}, {"port", logging}};
  config["emulators"]["ui"] = {{"enabled", false}};
  QFile file(dir_->filePath(QStringLiteral("firebase.json")));
  if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::fromStdString(config.dump())) < 0) {
    why = QStringLiteral("cannot write the emulator's configuration");
    return false;
  }
  file.close();

  process_ = std::make_unique<QProcess>();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("CI"), QStringLiteral("true"));  // no message-of-the-day look-up, no prompts
  env.insert(QStringLiteral("HOME"), dir_->path());          // its settings stay in the temporary folder
  process_->setProcessEnvironment(env);
  process_->setWorkingDirectory(dir_->path());
  process_->setProgram(node);
  process_->setArguments({cli, QStringLiteral("emulators:start"), QStringLiteral("--only"), QStringLiteral("auth"),
                          QStringLiteral("--project"), QLatin1String(kProject), QStringLiteral("--config"),
                          file.fileName()});
  process_->setProcessChannelMode(QProcess::MergedChannels);
  process_->start();
  if (!process_->waitForStarted(10000)) {
    why = QStringLiteral("node did not start");
    return false;
  }
  // Up to two minutes for a cold start on a loaded machine; the usual start takes a few seconds.
  // Ready once its own configuration call answers.
  const QUrl probe(emulatorApi(QStringLiteral("/config")));
  for (int i = 0; i < 1200 && process_->state() == QProcess::Running; ++i) {
    if (await(http_.send("GET", probe)).status == 200) return true;
    QTest::qWait(100);
  }
  why = QStringLiteral("the emulator did not come up: ") + QString::fromUtf8(process_->readAll().right(2000));
  stop();
  return false;
}

void EmulatorIdentityServer::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();  // lets it release its ports and exit cleanly
    if (!process_->waitForFinished(15000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
  }
  process_.reset();
}

void EmulatorIdentityServer::reset(bool enumerationProtection) {
  call("DELETE", emulatorApi(QStringLiteral("/accounts")), Json());
  Json config = Json::object();
  config["emailPrivacyConfig"]["enableImprovedEmailPrivacy"] = enumerationProtection;
  call("PATCH", emulatorApi(QStringLiteral("/config")), config);
}

CloudSettings EmulatorIdentityServer::settings() const {
  CloudSettings s;
  s.identityHost = base() + QStringLiteral("/identitytoolkit.googleapis.com");
  s.secureTokenHost = base() + QStringLiteral("/securetoken.googleapis.com");
  s.firestoreHost = s.functionsHost = base();  // not served: the identity contract only
  s.projectId = QLatin1String(kProject);
  s.apiKey = QStringLiteral("test-key");
  return s;
}

QString EmulatorIdentityServer::verificationCode(const QString& email) {
  QString code;
  for (const auto& c : call("GET", emulatorApi(QStringLiteral("/oobCodes")), Json()).value("oobCodes", Json::array())) {
    if (c.value("email", "") == email.toStdString() && c.value("requestType", "") == "VERIFY_EMAIL") {
      code = QString::fromStdString(c.value("oobCode", ""));
    }
  }
  return code;
}

void EmulatorIdentityServer::disable(const QString& uid, const QString&) {
  // The emulator takes "owner" as an administrator's credential.
  call("POST", settings().identityHost + QStringLiteral("/v1/accounts:update?key=test-key"),
       {{"localId", uid.toStdString()}, {"disableUser", true}}, {{"Authorization", "Bearer owner"}});
}

void EmulatorIdentityServer::expireIdTokens(const QString& changeFromIdToken) {
  // Tokens are refused when issued before the password change, counted in whole seconds.
  QTest::qWait(1100);
  call("POST", settings().identityHost + QStringLiteral("/v1/accounts:update?key=test-key"),
       {{"idToken", changeFromIdToken.toStdString()}, {"password", "changed-elsewhere"}, {"returnSecureToken", true}});
}

QString EmulatorIdentityServer::providerIdToken(const QString& subject, const QString& email, bool emailVerified) {
  // The emulator takes the claims of a provider's ID token as plain JSON.
  return QString::fromStdString(
      Json({{"sub", subject.toStdString()}, {"email", email.toStdString()}, {"email_verified", emailVerified}}).dump());
}

}  // namespace quorvel::cloud::test
