/*
 * Starts the document and identity emulators as process groups of their own, waits until they
 * serve, and ends them again. Both start functions take the same path: check that the tools are
 * there, pick free ports, launch through spawnGroup, then poll the log file and an HTTP status
 * until both agree. A launch that does not come up is stopped and tried again on new ports. The
 * group id handed back is what stopProcessGroup needs later, and each group also ends itself when
 * its owner process is gone. The HTTP exchange uses blocking sockets, so it works without an event
 * loop.
 */
#include "emulator_processes.h"

#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel::cloud::test {

namespace {

// Starts `program` in a new process group, its output in `log`, in `folder` with `env`. The group's leader is
// a shell that ends the whole group once `watched` or the program is gone, so that a test killed before its
// clean-up leaves nothing serving.
pid_t spawnGroup(const QString& program, const QStringList& args, const QString& folder, const QString& log,
                 const QProcessEnvironment& env, pid_t watched) {
  // Everything the child needs is made before the fork: after it only async-signal-safe calls are made.
  std::vector<QByteArray> argStore{"/bin/sh",
                                   "-c",
                                   "watched=$1; shift; \"$@\" & child=$!; "
                                   "while kill -0 \"$watched\" 2>/dev/null && kill -0 \"$child\" "
                                   "2>/dev/null; do sleep 1; done; kill -TERM 0",
                                   "sh",
                                   QByteArray::number(watched),
                                   QFile::encodeName(program)};
  // In the script "sh" is $0 and the watched pid is $1. After the shift, "$@" is the program and
  // these arguments, passed on word for word, so spaces in a path need no quoting.
  for (const QString& a : args) argStore.push_back(a.toLocal8Bit());
  std::vector<QByteArray> envStore;
  for (const QString& e : env.toStringList()) envStore.push_back(e.toLocal8Bit());
  std::vector<char*> argv, envp;
  // The pointers lead into the arrays of argStore and envStore, so both stores must be complete
  // before this and stay alive until execve.
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const QByteArray dir = QFile::encodeName(folder);
  const QByteArray logName = QFile::encodeName(log);

  const pid_t pid = fork();
  // Callers read 0 as a failed start. It must not be used as a group id, because kill(-0, ...)
  // would signal the caller's own group.
  if (pid < 0) return 0;
  if (pid > 0) {
    // Both sides set the group, so that it exists whichever runs first.
    setpgid(pid, pid);
    return pid;
  }
  // The script's closing "kill -TERM 0" signals its whole group. Without a group of its own that
  // would include the test process.
  setpgid(0, 0);
  // O_TRUNC empties the log for each launch, so a readiness message from an earlier attempt cannot
  // be taken for this one's. Opening comes before chdir, which keeps a relative log name relative
  // to the parent's folder.
  const int out = open(logName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = open("/dev/null", O_RDONLY);
  // _exit skips the exit handlers and buffered output copied from the parent. The parent sees the
  // failure as a dead group at its next poll.
  if (out < 0 || in < 0 || chdir(dir.constData()) != 0) _exit(126);
  dup2(in, 0);
  dup2(out, 1);
  dup2(out, 2);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// True while at least one member of the group exists, even after the launcher itself has exited.
// Signal 0 only tests for existence. For a group that is not our child, waitpid returns -1 and the
// loop ends at once.
bool groupAlive(pid_t group) {
  // Reaps the launcher when it is our child, so that a dead one is not counted as a member.
  while (waitpid(group, nullptr, WNOHANG) > 0) {
  }
  return kill(-group, 0) == 0;
}

// A log that cannot be opened yet reads as empty, so the callers' searches find nothing and they
// poll again.
QByteArray logOf(const QString& log) {
  QFile f(log);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Waits until `ready` holds, the group died, or two minutes passed (a cold start on a loaded machine; the
// usual one takes a few seconds).
bool waitUntilReady(pid_t group, const std::function<bool()>& ready) {
  QDeadlineTimer deadline(120000);
  while (!deadline.hasExpired()) {
    // Checked before `ready`, so a launcher that fails early ends the wait at once instead of
    // using up the two minutes.
    if (!groupAlive(group)) return false;
    if (ready()) return true;
    QThread::msleep(100);
  }
  return false;
}

QProcessEnvironment emulatorEnvironment(const QString& folder) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), folder);  // their settings and caches stay in the folder
  env.insert(QStringLiteral("TMPDIR"), folder);
  env.insert(QStringLiteral("CI"), QStringLiteral("true"));  // no prompts, no look-ups of news
  // The sanitizers' options of a test run are not the emulators' business.
  env.remove(QStringLiteral("LD_PRELOAD"));
  return env;
}

}  // namespace

// Sends one request and collects the reply by hand. Each way of failing (no connection, an unsent
// request, a reply without a full head) gives status 0 and an empty body.
std::pair<int, QByteArray> loopbackExchange(quint16 port, const QByteArray& method, const QByteArray& path,
                                            const QByteArray& body, const QByteArray& bearer) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(30000)) return {0, {}};
  QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                       "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n";
  if (!bearer.isEmpty()) request += "Authorization: Bearer " + bearer + "\r\n";
  socket.write(request + "\r\n" + body);
  if (!socket.waitForBytesWritten(30000)) return {0, {}};
  // Read until the reply is whole: some servers keep the connection open after it.
  QByteArray reply;
  // Decides from the bytes so far whether the reply is whole. With the head ending at 40 and a
  // Content-Length of 10, the reply must hold 40 + 4 + 10 = 54 bytes, the 4 being the blank line.
  const auto complete = [&reply] {
    const qsizetype headEnd = reply.indexOf("\r\n\r\n");
    if (headEnd < 0) return false;
    const QByteArray head = reply.left(headEnd).toLower();
    const qsizetype length = head.indexOf("content-length:");
    if (length >= 0) {
      const qsizetype lineEnd = head.indexOf("\r\n", length);
      // 15 is the length of "content-length:". When it is the last header no line end follows
      // within `head`, and -1 makes mid() take the rest.
      const qsizetype size =
          head.mid(length + 15, lineEnd < 0 ? -1 : lineEnd - length - 15).trimmed().toLongLong();
      return reply.size() - headEnd - 4 >= size;
    }
    if (head.contains("transfer-encoding: chunked")) return reply.endsWith("0\r\n\r\n");
    return false;  // ends with the connection
  };
  // `complete` is asked first, so a whole reply on a connection that stays open does not cost
  // another 60 second wait.
  while (!complete() && socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(60000)) {
    reply += socket.readAll();
  }
  // Picks up bytes that arrived together with the disconnection, when the loop has already ended
  // on the socket's state.
  reply += socket.readAll();
  const qsizetype headEnd = reply.indexOf("\r\n\r\n");
  if (headEnd < 0) return {0, {}};
  const QByteArray head = reply.left(headEnd);
  QByteArray content = reply.mid(headEnd + 4);
  const QByteArrayList status = head.left(head.indexOf("\r\n")).split(' ');
  if (head.toLower().contains("transfer-encoding: chunked")) {
    QByteArray joined;
    qsizetype at = 0;
    // Joins the chunks, each a hexadecimal size line, the data and a line end. For
    // "5\r\nhello\r\n0\r\n\r\n" the size line ends at 1, "hello" is taken from 3, and `at` becomes
    // 1 + 2 + 5 + 2 = 10, where the size 0 ends the loop.
    while (true) {
      const qsizetype lineEnd = content.indexOf("\r\n", at);
      if (lineEnd < 0) break;
      bool ok = false;
      const qsizetype size = content.mid(at, lineEnd - at).trimmed().toLongLong(&ok, 16);
      if (!ok || size <= 0) break;
      joined += content.mid(lineEnd + 2, size);
      at = lineEnd + 2 + size + 2;
    }
    content = joined;
  }
  // "HTTP/1.1 200 OK" splits into three fields, the second being the status. A first line of
  // another form counts as no answer.
  return {status.size() >= 2 && status[0].startsWith("HTTP/") ? status[1].toInt() : 0, content};
}

int loopbackStatus(quint16 port, const QByteArray& path) { return loopbackExchange(port, "GET", path).first; }

void stopProcessGroup(pid_t group) {
  // A default EmulatorProcess has group 0, so stopping one that was never started does nothing.
  if (group <= 0 || !groupAlive(group)) return;
  kill(-group, SIGTERM);
  QDeadlineTimer deadline(15000);
  while (groupAlive(group) && !deadline.hasExpired()) QThread::msleep(50);
  // SIGKILL cannot be caught, but the members still take a moment to go, hence the second, shorter
  // wait.
  if (groupAlive(group)) {
    kill(-group, SIGKILL);
    QDeadlineTimer forced(5000);
    while (groupAlive(group) && !forced.hasExpired()) QThread::msleep(50);
  }
}

// The path returned need not exist: neither the variable's value nor the last fallback is checked
// here. documentEmulatorInstalled does that.
QString documentEmulatorLauncher() {
  QString launcher = qEnvironmentVariable("QUORVEL_DOCUMENT_EMULATOR");
  if (launcher.isEmpty())
    launcher = QStandardPaths::findExecutable(QStringLiteral("cloud_firestore_emulator"));
  if (launcher.isEmpty()) {
    launcher = QStringLiteral(
        "/usr/lib/google-cloud-sdk/platform/cloud-firestore-emulator/cloud_firestore_emulator");
  }
  return launcher;
}

// Any non-empty value counts, even "false". The CI that emulatorEnvironment sets goes only to the
// emulators and does not change this answer.
bool inCi() { return !qEnvironmentVariableIsEmpty("CI"); }

bool maySkipUnavailable() { return !inCi(); }

bool documentEmulatorInstalled(QString* why) {
  QString reason;
  if (!QFileInfo(documentEmulatorLauncher()).isExecutable()) {
    reason = QStringLiteral(
        "the document database's emulator is not installed (google-cloud-cli-firestore-emulator)");
  } else if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty()) {
    reason = QStringLiteral("Java is not installed (the document database's emulator needs it)");
  }
  // Written on success too, as an empty string, so a reason left from an earlier call does not
  // survive.
  if (why) *why = reason;
  return reason.isEmpty();
}

// Climbs the parents through /proc. With ctest starting a shell that starts this test, the shell's
// name does not match and its parent, ctest, is returned. Reaching pid 1 or an unreadable entry
// falls back to the direct parent.
pid_t ctestRun() {
  for (pid_t pid = getppid(); pid > 1;) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) break;
    if (comm.readAll().trimmed() == "ctest") return pid;
    // The fourth field of /proc/<pid>/stat, after the parenthesised name, is the parent.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) break;
    const QByteArray line = stat.readAll();
    // The name may itself hold spaces or parentheses, so the split starts after the last ')'. "42
    // (my prog) S 17 ..." leaves "S 17 ...", and fields[1] is the parent, 17.
    const QByteArrayList fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 2) break;
    pid = static_cast<pid_t>(fields[1].toInt());
  }
  return getppid();
}

std::optional<EmulatorProcess> startDocumentEmulator(const QString& folder, const QString& rulesFile,
                                                     pid_t owner, QString& why) {
  if (!documentEmulatorInstalled(&why)) return std::nullopt;
  const QString launcher = documentEmulatorLauncher();
  const QString java = QStandardPaths::findExecutable(QStringLiteral("java"));
  if (!QFileInfo::exists(rulesFile)) {
    why = QStringLiteral("no rules file at ") + rulesFile;
    return std::nullopt;
  }
  QProcessEnvironment env = emulatorEnvironment(folder);
  env.insert(QStringLiteral("JAVA"), java);
  // The JVM does not take its temporary folder from TMPDIR, so it is set through the options
  // variable that it reads at start.
  env.insert(QStringLiteral("JAVA_TOOL_OPTIONS"), QStringLiteral("-Djava.io.tmpdir=") + folder);
  const QString log = QDir(folder).filePath(QStringLiteral("document-emulator.log"));
  // The port is free when picked but may be taken before the emulator binds it: then it ends, and a
  // second port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const quint16 port = freeLoopbackPorts(1).front();
    const pid_t group =
        spawnGroup(launcher,
                   {QStringLiteral("start"), QStringLiteral("--host=127.0.0.1"),
                    QStringLiteral("--port=%1").arg(port), QStringLiteral("--rules=") + rulesFile},
                   folder, log, env, owner);
    if (group == 0) {
      why = QStringLiteral("cannot start the document database's emulator");
      return std::nullopt;
    }
    // Ours once it says so, then serving.
    const QByteArray endpoint = "API endpoint: http://127.0.0.1:" + QByteArray::number(port);
    // The conditions run in order, so the port is asked only after the log names this very port.
    // Another server that took the port first is therefore not mistaken for ours.
    if (waitUntilReady(group, [&] {
          return logOf(log).contains(endpoint) && logOf(log).contains("Dev App Server is now running") &&
                 loopbackStatus(port, "/") == 200;
        })) {
      why.clear();  // an earlier try's failure is not this start's
      return EmulatorProcess{group, port};
    }
    // Done before the next attempt, so that a slow launcher is not left running beside its
    // successor.
    stopProcessGroup(group);
    why = QStringLiteral("the document database's emulator did not come up: ") +
          QString::fromLocal8Bit(logOf(log).right(1500));
  }
  return std::nullopt;
}

std::optional<EmulatorProcess> startIdentityEmulator(const QString& folder, pid_t owner, QString& why) {
  const QString tools = QStringLiteral(QUORVEL_AUTH_EMULATOR_DIR);
  const QString cli = tools + QStringLiteral("/node_modules/firebase-tools/lib/bin/firebase.js");
  const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty()) {
    why = QStringLiteral("Node is not installed (the identity emulator needs it)");
    return std::nullopt;
  }
  if (!QFileInfo::exists(cli)) {
    why = QStringLiteral("the identity emulator is not installed (scripts/install-deps runs npm ci in ") +
          tools + ')';
    return std::nullopt;
  }
  const QString log = QDir(folder).filePath(QStringLiteral("identity-emulator.log"));
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Taken in one call, which keeps the three apart. Only the first, the identity service's, is
    // handed back to the caller.
    const std::vector<quint16> ports = freeLoopbackPorts(3);
    nlohmann::json config = nlohmann::json::object();
    config["emulators"]["auth"] = {{"host", "127.0.0.1"}, {"port", ports[0]}};
    config["emulators"]["hub"] = {{"host", "127.0.0.1"}, {"port", ports[1]}};
    config["emulators"]["logging"] = {{"host", "127.0.0.1"}, {"port", ports[2]}};
    config["emulators"]["ui"] = {{"enabled", false}};
    const QString configFile = QDir(folder).filePath(QStringLiteral("firebase.json"));
    QFile file(configFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QByteArray::fromStdString(config.dump())) < 0) {
      why = QStringLiteral("cannot write the identity emulator's configuration");
      return std::nullopt;
    }
    // Flushes the configuration to disk before node is started to read it.
    file.close();
    const pid_t group = spawnGroup(node,
                                   {cli, QStringLiteral("emulators:start"), QStringLiteral("--only"),
                                    QStringLiteral("auth"), QStringLiteral("--project"),
                                    QLatin1String(kEmulatorProject), QStringLiteral("--config"), configFile},
                                   folder, log, emulatorEnvironment(folder), owner);
    if (group == 0) {
      why = QStringLiteral("cannot start node");
      return std::nullopt;
    }
    const QByteArray probe = QByteArray("/emulator/v1/projects/") + kEmulatorProject + "/config";
    if (waitUntilReady(group, [&] {
          return logOf(log).contains("All emulators ready") && loopbackStatus(ports[0], probe) == 200;
        })) {
      why.clear();
      return EmulatorProcess{group, ports[0]};
    }
    stopProcessGroup(group);
    why = QStringLiteral("the identity emulator did not come up: ") +
          QString::fromLocal8Bit(logOf(log).right(1500));
  }
  return std::nullopt;
}

}  // namespace quorvel::cloud::test
