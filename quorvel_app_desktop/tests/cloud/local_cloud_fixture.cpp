#include "local_cloud_fixture.h"

#include "cloud/document_value_codec.h"

#include <QUrl>

#include <sys/prctl.h>
#include <csignal>

namespace quorvel::cloud::test {

quint16 launchLocalBackEnd(QProcess& process, const QString& dataDir, const QStringList& extraArgs,
                           QString& why) {
  process.setProgram(QStringLiteral(QUORVEL_LOCAL_CLOUD_SERVER));
  QStringList args = {QStringLiteral("--test-mode"),
                      QStringLiteral("--password-iterations"),
                      QStringLiteral("10"),
                      QStringLiteral("--data-dir"),
                      dataDir,
                      QStringLiteral("--api-key"),
                      QStringLiteral("test-key"),
                      QStringLiteral("--project-id"),
                      QStringLiteral("test-project")};
  args += extraArgs;
  process.setArguments(args);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The server goes with a test program that stops without its teardown (a sanitizer report): left running,
  // it would hold ctest's output open until the time-out.
  process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start();
  if (!process.waitForStarted(60000)) {
    why = QStringLiteral("the local back end did not start");
    return 0;
  }
  QByteArray line;
  while (!line.contains('\n') && process.waitForReadyRead(60000)) line += process.readAllStandardOutput();
  if (!line.startsWith("port=")) {
    why = QStringLiteral("the local back end gave no port: ") + QString::fromUtf8(line);
    return 0;
  }
  return static_cast<quint16>(line.mid(5).trimmed().toUInt());
}

void LocalCloudTest::start(QStringList extraArgs) {
  server_ = std::make_unique<QProcess>();
  QString why;
  port_ = launchLocalBackEnd(*server_, dataDir_.path(), extraArgs, why);
  ASSERT_NE(port_, 0) << why.toStdString();
  settings_ =
      CloudSettings::forLocalBackend(baseUrl(), QStringLiteral("test-project"), QStringLiteral("test-key"));
  settings_.listenerIntervalMs = 50;
  main_ = makeClients();
}

void LocalCloudTest::TearDown() {
  http_.abortAll();  // calls a time-out gave up on end while their clients still live
  main_ = {};
  if (server_) {
    server_->kill();
    server_->waitForFinished(5000);
    server_.reset();
  }
}

LocalCloudTest::Clients LocalCloudTest::makeClients() {
  Clients c;
  c.store = std::make_unique<MemorySessionStore>();
  c.identity = std::make_unique<IdentityClient>(settings_, *c.store, scheduler_, http_);
  c.documents = std::make_unique<DocumentClient>(settings_, *c.identity, scheduler_, http_);
  return c;
}

void LocalCloudTest::signUp(Clients& c, const QString& email, const QString& password) {
  await(c.identity->signUp(email, password));
  ASSERT_TRUE(c.identity->currentUser().has_value());
}

void LocalCloudTest::confirm(IdentityClient& identity, const QString& password) {
  const QString email = identity.currentUser()->email;
  await(identity.sendEmailVerification());
  verifyFromOutbox(email);
  await(identity.signInWithPassword(email, password));
  ASSERT_TRUE(identity.currentUser() && identity.currentUser()->emailVerified);
}

Json LocalCloudTest::testCall(const QByteArray& method, const QString& path, const Json& body) {
  const HttpResult r = await(http_.send(
      method, QUrl(baseUrl() + path), body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()),
      {{"Content-Type", "application/json"}}));
  EXPECT_TRUE(r.isSuccess()) << path.toStdString() << " " << r.body.toStdString();
  return Json::parse(r.body.toStdString(), nullptr, false);
}

void LocalCloudTest::seed(const QString& collection, const QString& id, const Json& map) {
  testCall("POST", QStringLiteral("/local/documents/%1/%2").arg(collection, id),
           {{"fields", DocumentValueCodec::encodeFields(map)}});
}

void LocalCloudTest::injectFault(const QString& pathPrefix, int status, const QString& grpcStatus,
                                 int count) {
  Json body = {{"pathPrefix", pathPrefix.toStdString()}, {"status", status}, {"count", count}};
  if (!grpcStatus.isEmpty()) body["grpcStatus"] = grpcStatus.toStdString();
  testCall("POST", QStringLiteral("/local/faults"), body);
}

void LocalCloudTest::verifyFromOutbox(const QString& email) {
  std::string code;
  for (const auto& m : outbox()) {
    if (m.value("email", "") == email.toStdString() && m.value("requestType", "") == "VERIFY_EMAIL") {
      code = m.value("oobCode", "");
    }
  }
  ASSERT_FALSE(code.empty()) << "no verification e-mail for " << email.toStdString();
  const HttpResult r = await(http_.send(
      "POST", QUrl(baseUrl() + QStringLiteral("/v1/accounts:update?key=test-key")),
      QByteArray::fromStdString(Json{{"oobCode", code}}.dump()), {{"Content-Type", "application/json"}}));
  ASSERT_TRUE(r.isSuccess()) << r.body.toStdString();
}

}  // namespace quorvel::cloud::test
