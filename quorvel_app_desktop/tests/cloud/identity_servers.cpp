/*
 * Drives the two test identity services over HTTP and hides how they differ. Each back end must be
 * started before its other calls, because start() finds the port from which the later URLs are
 * built. Control requests go through call(), which records a bad answer as a test failure and lets
 * the test go on. The local back end forgets its accounts by being replaced with a new process,
 * while the emulator keeps running and is cleared through its own API.
 */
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

#include <unistd.h>

namespace quorvel::cloud::test {

using Json = nlohmann::ordered_json;

namespace {

const QList<QPair<QByteArray, QByteArray>> kJson = {{"Content-Type", "application/json"}};

}  // namespace

// A null body is sent as no bytes at all, whereas an empty JSON object would be sent as "{}". The
// caller's headers come first and the JSON content type is added to them.
Json IdentityServer::call(const QByteArray& method, const QString& url, const Json& body,
                          QList<QPair<QByteArray, QByteArray>> headers) {
  headers += kJson;
  const HttpResult r = await(http_.send(
      method, QUrl(url), body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), headers));
  EXPECT_TRUE(r.isSuccess()) << method.toStdString() << " " << url.toStdString() << ": " << r.status << " "
                             << r.body.toStdString() << r.transportError.toStdString();
  // With exceptions turned off, an empty or non-JSON answer gives a discarded value instead of
  // throwing.
  return Json::parse(r.body.toStdString(), nullptr, false);
}

// --- local back end ---

bool LocalIdentityServer::launch(bool enumerationProtection, QString& why) {
  // Replacing dataDir_ deletes the former folder, so a running process must be stopped before this
  // point.
  dataDir_ = std::make_unique<QTemporaryDir>();
  process_ = std::make_unique<LocalBackEndProcess>();
  QStringList extraArgs;
  if (enumerationProtection) extraArgs.push_back(QStringLiteral("--enumeration-protection"));
  port_ = launchLocalBackEnd(*process_, dataDir_->path(), extraArgs, why);
  if (port_ == 0) return false;
  protection_ = enumerationProtection;
  return true;
}

bool LocalIdentityServer::start(QString& why) { return launch(false, why); }

void LocalIdentityServer::stop() {
  // Without a process there is nothing to do, so a second stop() is harmless.
  if (!process_) return;
  process_->kill();
  // Gives the killed process up to five seconds to end before its object is destroyed and a later
  // launch removes its folder.
  process_->waitForFinished(5000);
  process_.reset();
}

void LocalIdentityServer::reset(bool enumerationProtection) {
  // A fresh process is the cheapest way to forget everything; protection is a start option here.
  stop();
  QString why;
  // A fatal assertion leaves only this function, so the caller still runs on after a failed
  // launch. The new process may have another port: settings() has to be read again after a reset.
  ASSERT_TRUE(launch(enumerationProtection, why)) << why.toStdString();
}

CloudSettings LocalIdentityServer::settings() const {
  return CloudSettings::forLocalBackend(base(), QStringLiteral("test-project"), QStringLiteral("test-key"));
}

QString LocalIdentityServer::verificationCode(const QString& email) {
  QString code;
  const Json outbox = call("GET", base() + QStringLiteral("/local/outbox"), Json());
  // No break on a match: a later message overwrites an earlier one, so codes A then B for the same
  // address give B. This relies on the outbox listing the oldest first.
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

// The prefix covers calls such as accounts:lookup but not /v1/token, so the client can still renew
// its token. With a count of 1, the call repeated after that renewal is answered normally.
void LocalIdentityServer::expireIdTokens(const QString&) {
  // Our back end does not end other sessions' ID tokens on a password change; its fault hook answers the
  // next identity call as the hosted service would.
  call("POST", base() + QStringLiteral("/local/faults"),
       {{"pathPrefix", "/v1/accounts:"}, {"status", 400}, {"message", "TOKEN_EXPIRED"}, {"count", 1}});
}

QString LocalIdentityServer::providerIdToken(const QString& subject, const QString& email,
                                             bool emailVerified) {
  if (!emailVerified) return {};
  QUrlQuery form;
  form.addQueryItem(QStringLiteral("state"), QStringLiteral("s1"));
  form.addQueryItem(QStringLiteral("email"), email);
  // The password follows from the subject: "g1" signs in with "g1-password". Later calls for the
  // same address therefore need the same subject.
  form.addQueryItem(QStringLiteral("password"), subject + QStringLiteral("-password"));
  const HttpResult r = await(http_.send("POST", QUrl(base() + QStringLiteral("/apple/auth")),
                                        form.toString(QUrl::FullyEncoded).toUtf8(),
                                        {{"Content-Type", "application/x-www-form-urlencoded"}}));
  for (const auto& [name, value] : r.headers) {
    if (name.compare("Location", Qt::CaseInsensitive) != 0) continue;
    // The token travels in the redirect's fragment: "cb#state=s1&id_token=abc" is cut to
    // "state=s1&id_token=abc", which gives "abc".
    return QUrlQuery(QString::fromLatin1(value.mid(value.indexOf('#') + 1)))
        .queryItemValue(QStringLiteral("id_token"));
  }
  ADD_FAILURE() << "the stand-in Apple page gave no token: " << r.status << " " << r.body.toStdString();
  return {};
}

// --- emulator ---

bool EmulatorIdentityServer::start(QString& why) {
  dir_ = std::make_unique<QTemporaryDir>();
  if (!dir_->isValid()) {
    why = QStringLiteral("cannot make a folder for the identity emulator");
    return false;
  }
  const auto started = startIdentityEmulator(dir_->path(), getpid(), why);
  if (!started) return false;
  process_ = *started;
  port_ = started->port;
  return true;
}

void EmulatorIdentityServer::stop() {
  stopProcessGroup(process_.group);
  // Forgets the group, so that a later stop(), such as the destructor's, cannot name an id the
  // system has since given to other processes.
  process_ = {};
}

// The process and its port stay the same, so settings read earlier remain valid.
void EmulatorIdentityServer::reset(bool enumerationProtection) {
  call("DELETE", emulatorApi(QStringLiteral("/accounts")), Json());
  Json config = Json::object();
  config["emailPrivacyConfig"]["enableImprovedEmailPrivacy"] = enumerationProtection;
  call("PATCH", emulatorApi(QStringLiteral("/config")), config);
}

CloudSettings EmulatorIdentityServer::settings() const {
  CloudSettings s;
  // One port serves both services, told apart by the host name as the first part of the path.
  s.identityHost = base() + QStringLiteral("/identitytoolkit.googleapis.com");
  s.secureTokenHost = base() + QStringLiteral("/securetoken.googleapis.com");
  s.firestoreHost = s.functionsHost = base();  // not served: the identity contract only
  // Must be the project that emulatorApi() names, or reset() and verificationCode() would work on
  // other accounts than the client's.
  s.projectId = QLatin1String(kProject);
  s.apiKey = QStringLiteral("test-key");
  return s;
}

QString EmulatorIdentityServer::verificationCode(const QString& email) {
  QString code;
  for (const auto& c :
       call("GET", emulatorApi(QStringLiteral("/oobCodes")), Json()).value("oobCodes", Json::array())) {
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

// The wait puts the change in a later second: a token issued at 10.9 s counts as 10, and a change
// at 12.0 s as 12. Without it both could count as 10 and the token would still be accepted. The
// account's password really changes here, unlike with the local back end.
void EmulatorIdentityServer::expireIdTokens(const QString& changeFromIdToken) {
  // Tokens are refused when issued before the password change, counted in whole seconds.
  QTest::qWait(1100);
  call("POST", settings().identityHost + QStringLiteral("/v1/accounts:update?key=test-key"),
       {{"idToken", changeFromIdToken.toStdString()},
        {"password", "changed-elsewhere"},
        {"returnSecureToken", true}});
}

QString EmulatorIdentityServer::providerIdToken(const QString& subject, const QString& email,
                                                bool emailVerified) {
  // The emulator takes the claims of a provider's ID token as plain JSON.
  return QString::fromStdString(
      Json(
          {{"sub", subject.toStdString()}, {"email", email.toStdString()}, {"email_verified", emailVerified}})
          .dump());
}

}  // namespace quorvel::cloud::test
