/*
 * Runs a local back end as a child process and gives tests clients that talk to it.
 * LocalBackEndProcess forks the server and reads its first output line, from which
 * launchLocalBackEnd takes the port; LocalCloudTest::start then builds settings and clients on
 * top. The test helpers share one http_ and one scheduler_ with those clients, and reach the
 * server's own endpoints through testCall. TearDown undoes this in order: calls, clients, then the
 * process.
 */
#include "local_cloud_fixture.h"

#include "cloud/document_value_codec.h"

#include <QUrl>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvel::cloud::test {

LocalBackEndProcess::~LocalBackEndProcess() {
  kill();
  waitForFinished(5000);
}

// Returns the child's first output line with its newline, or an empty array on failure, early exit
// or time-out. Call it from a thread that outlives the server, since Linux sends the parent-death
// signal when the forking thread ends.
QByteArray LocalBackEndProcess::start(const QString& program, const QStringList& args, int waitMs) {
  // Everything the child needs is made before the fork: after it only async-signal-safe calls are made.
  std::vector<QByteArray> argStore{QFile::encodeName(program)};
  for (const QString& a : args) argStore.push_back(a.toLocal8Bit());
  // These pointers borrow the bytes held in argStore, so argStore must stay unchanged until the
  // exec. The closing nullptr is how execv finds the end of the list.
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeEnds[2];
  // Close-on-exec keeps the raw pipe ends out of the server, while the dup2 copy on stdout
  // survives. Once the parent closes its write end too, a dead child shows up as end of file.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return {};
  }
  if (pid == 0) {
    // The server goes with a test program that stops without its teardown (a sanitizer report): left
    // running, it would hold ctest's output open until the time-out.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  pid_ = pid;
  out_ = pipeEnds[0];
  QByteArray line;
  QElapsedTimer waited;
  waited.start();
  while (!line.contains('\n') && waited.elapsed() < waitMs) {
    pollfd ready{out_, POLLIN, 0};
    // The floor of 1 matters because time may run out after the loop test, and a negative time-out
    // would make poll block for good. A time-out or an interrupting signal goes back to the loop
    // test.
    if (::poll(&ready, 1, int(std::max<qint64>(1, waitMs - waited.elapsed()))) <= 0) continue;
    char buffer[256];
    const ssize_t n = ::read(out_, buffer, sizeof(buffer));
    if (n <= 0) break;  // the child has gone
    line.append(buffer, n);
  }
  // Without a newline indexOf gives -1, so left(0) returns nothing and a partial line is never
  // mistaken for a port.
  return line.left(line.indexOf('\n') + 1);
}

void LocalBackEndProcess::kill() {
  // The guard is essential: ::kill with -1 would signal every process this user may signal. pid_
  // stays set, as the child still has to be reaped by waitForFinished.
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Polls without blocking so that waitMs can be honoured. On false, pid_ and out_ are kept and the
// call can be repeated.
bool LocalBackEndProcess::waitForFinished(int waitMs) {
  if (pid_ <= 0) return true;
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    if (waited.elapsed() >= waitMs) return false;
    QThread::msleep(5);
  }
  // Clearing pid_ makes later kill and wait calls do nothing, so the destructor is harmless after
  // TearDown.
  pid_ = -1;
  ::close(out_);
  out_ = -1;
  return true;
}

quint16 launchLocalBackEnd(LocalBackEndProcess& process, const QString& dataDir, const QStringList& extraArgs,
                           QString& why) {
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
  const QByteArray line = process.start(QStringLiteral(QUORVEL_LOCAL_CLOUD_SERVER), args, 60000);
  if (!line.startsWith("port=")) {
    why = QStringLiteral("the local back end gave no port: ") + QString::fromUtf8(line);
    return 0;
  }
  // For "port=40123\n", mid(5) leaves "40123\n" and trimming gives 40123. Text that is not a
  // number gives 0, which start treats as failure.
  return static_cast<quint16>(line.mid(5).trimmed().toUInt());
}

void LocalCloudTest::start(QStringList extraArgs) {
  server_ = std::make_unique<LocalBackEndProcess>();
  QString why;
  port_ = launchLocalBackEnd(*server_, dataDir_.path(), extraArgs, why);
  // A failed assertion returns from here with main_ still unset, so no clients exist without a
  // server.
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

// Every call makes a separate session store, so two sets of clients can be signed in as different
// users against the same server.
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

// Needs a signed-in user, because currentUser() is dereferenced at once. The code is redeemed
// through http_, outside the identity client, so a fresh sign-in follows before emailVerified is
// checked.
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
  // With exceptions off, a reply that is not JSON yields a discarded value instead of throwing.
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

// Sends the given body and content type along with the fault. The body must be valid UTF-8, or
// dump() in testCall throws.
void LocalCloudTest::injectBareFault(const QString& pathPrefix, int status, const QByteArray& body,
                                     const QByteArray& contentType, int count) {
  testCall("POST", QStringLiteral("/local/faults"),
           {{"pathPrefix", pathPrefix.toStdString()},
            {"status", status},
            {"count", count},
            {"body", body.toStdString()},
            {"contentType", contentType.toStdString()}});
}

void LocalCloudTest::verifyFromOutbox(const QString& email) {
  std::string code;
  for (const auto& m : outbox()) {
    if (m.value("email", "") == email.toStdString() && m.value("requestType", "") == "VERIFY_EMAIL") {
      // There is no break, so when several messages match, the last one in the outbox supplies the
      // code.
      code = m.value("oobCode", "");
    }
  }
  ASSERT_FALSE(code.empty()) << "no verification e-mail for " << email.toStdString();
  const HttpResult r = await(http_.send(
      "POST", QUrl(baseUrl() + QStringLiteral("/v1/accounts:update?key=test-key")),
      QByteArray::fromStdString(Json{{"oobCode", code}}.dump()), {{"Content-Type", "application/json"}}));
  ASSERT_TRUE(r.isSuccess()) << r.body.toStdString();
}

// Pulls the target out of a local HTML page that forwards by meta refresh. A non-local URL, an
// unreadable file or a missing marker gives an empty QUrl.
QUrl forwardedFrom(const QUrl& opened) {
  if (!opened.isLocalFile()) return {};
  QFile file(opened.toLocalFile());
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray html = file.readAll();
  const QByteArray marker = "http-equiv=\"refresh\" content=\"0;url=";
  const qsizetype from = html.indexOf(marker);
  if (from < 0) return {};
  const qsizetype start = from + marker.size();
  QByteArray address = html.mid(start, html.indexOf('"', start) - start);
  // The ampersand is decoded last so nothing is decoded twice: "&amp;lt;" becomes "&lt;", whereas
  // decoding it first would end in "<".
  address.replace("&#39;", "'").replace("&quot;", "\"").replace("&lt;", "<").replace("&amp;", "&");
  return QUrl::fromEncoded(address);
}

}  // namespace quorvel::cloud::test
