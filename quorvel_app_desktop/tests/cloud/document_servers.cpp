/*
 * Gives cloud tests a document and sign-in back end on the loopback address, either a local server
 * or a pair of emulators. Requests from both kinds go through one JSON helper, which records a
 * test failure when the reply is not a success. The emulators are either started by the object
 * that uses them or shared by a whole test run, in which case their ports and process groups
 * travel between processes in a JSON state file. start() has to succeed before the emulator
 * addresses, seeding or reset are used, since they read the ports it fills in.
 */
#include "document_servers.h"

#include "local_cloud_fixture.h"

#include "cloud/document_value_codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace quorvel::cloud::test {

namespace {

QString loopback(quint16 port) { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

// The emulator takes "owner" as the administrator's credential, which passes the rules.
const QList<QPair<QByteArray, QByteArray>> kAdministrator = {{"Authorization", "Bearer owner"}};

}  // namespace

// A null body is sent as no bytes at all, not as the text "null". A failed request is recorded
// without ending the test, and a reply that isn't JSON comes back as a discarded value because
// parsing is told not to throw.
Json DocumentServer::call(const QByteArray& method, const QString& url, const Json& body,
                          QList<QPair<QByteArray, QByteArray>> headers) {
  headers.push_back({"Content-Type", "application/json"});
  const HttpResult r = await(http_.send(
      method, QUrl(url), body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()), headers));
  EXPECT_TRUE(r.isSuccess()) << method.toStdString() << " " << url.toStdString() << ": " << r.status << " "
                             << r.body.toStdString() << r.transportError.toStdString();
  return Json::parse(r.body.toStdString(), nullptr, false);
}

void DocumentServer::confirmEmail(const QString& email) {
  const QString code = verificationCode(email);
  // The assertion returns from this method only, so the caller's test body carries on after a
  // missing code.
  ASSERT_FALSE(code.isEmpty()) << "no verification e-mail to " << email.toStdString();
  call("POST", settings().identityHost + QStringLiteral("/v1/accounts:update?key=") + settings().apiKey,
       {{"oobCode", code.toStdString()}});
}

// --- local back end ---

void LocalDocumentServer::seed(const QString& collection, const std::vector<std::pair<QString, Json>>& docs) {
  // One request per document, with the id in the path; an empty list sends nothing.
  for (const auto& [id, map] : docs) {
    call("POST", settings().firestoreHost + QStringLiteral("/local/documents/%1/%2").arg(collection, id),
         {{"fields", DocumentValueCodec::encodeFields(map)}});
  }
}

// --- emulators ---

bool EmulatorDocumentServer::startShared(Shared& out, pid_t owner) {
  QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("quorvel-emulators-XXXXXX")));
  // The folder must outlive this local object, which would otherwise delete it on return;
  // stopShared() removes it instead.
  folder.setAutoRemove(false);
  out.folder = folder.path();
  if (!folder.isValid()) {
    out.unavailable = QStringLiteral("cannot make a folder for the emulators");
    return false;
  }
  QDir(out.folder).mkpath(QStringLiteral("documents"));
  QDir(out.folder).mkpath(QStringLiteral("identity"));
  const auto documents =
      startDocumentEmulator(QDir(out.folder).filePath(QStringLiteral("documents")),
                            QStringLiteral(QUORVEL_DATABASE_RULES_FILE), owner, out.unavailable);
  if (!documents) return false;
  out.documents = *documents;
  const auto identity =
      startIdentityEmulator(QDir(out.folder).filePath(QStringLiteral("identity")), owner, out.unavailable);
  if (!identity) {
    // Both or neither: a documents emulator without its partner is ended here. Clearing its entry
    // afterwards keeps a later stopShared() on the same record from signalling that group again.
    stopShared(out);
    out.documents = {};
    return false;
  }
  out.identity = *identity;
  return true;
}

// The processes are told to stop before their working folder is deleted.
void EmulatorDocumentServer::stopShared(const Shared& s) {
  stopProcessGroup(s.documents.group);
  stopProcessGroup(s.identity.group);
  if (!s.folder.isEmpty()) QDir(s.folder).removeRecursively();
}

// An empty result means no suite shares emulators, so start() launches its own. With the prefix
// "/tmp/emu" and run 4321 the file is "/tmp/emu-4321.json".
QString EmulatorDocumentServer::stateFileOfThisRun() {
  const QString prefix = qEnvironmentVariable("QUORVEL_DOCUMENT_EMULATORS");
  if (prefix.isEmpty()) return {};
  return prefix + QStringLiteral("-%1.json").arg(ctestRun());
}

void EmulatorDocumentServer::forgetEndedRuns() {
  const QFileInfo prefix(qEnvironmentVariable("QUORVEL_DOCUMENT_EMULATORS"));
  const QDir dir = prefix.absoluteDir();
  for (const QString& name : dir.entryList({prefix.fileName() + QStringLiteral("-*.json")}, QDir::Files)) {
    bool ok = false;
    // Skips the prefix and its dash, then drops the five characters of ".json": "emu-4321.json"
    // gives 4321. A name without a number there leaves ok false and the file stays.
    const pid_t run = static_cast<pid_t>(name.mid(prefix.fileName().size() + 1).chopped(5).toInt(&ok));
    // Only the file goes: a group it names may be another process's by now.
    if (ok && run > 0 && kill(run, 0) != 0 && errno == ESRCH) QFile::remove(dir.filePath(name));
  }
}

// The reason for a failed start is stored too, so each test that reads the file can report it.
bool EmulatorDocumentServer::writeState(const QString& file, const Shared& s) {
  const Json state = {{"documentsGroup", s.documents.group}, {"documentsPort", s.documents.port},
                      {"identityGroup", s.identity.group},   {"identityPort", s.identity.port},
                      {"folder", s.folder.toStdString()},    {"unavailable", s.unavailable.toStdString()}};
  QFile f(file);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         f.write(QByteArray::fromStdString(state.dump())) > 0;
}

// Nothing is returned for a file that can't be opened or doesn't hold a JSON object. Absent keys
// become zero or empty.
std::optional<EmulatorDocumentServer::Shared> EmulatorDocumentServer::readState(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  const Json state = Json::parse(f.readAll().toStdString(), nullptr, false);
  if (!state.is_object()) return std::nullopt;
  Shared s;
  s.documents = {state.value("documentsGroup", 0), state.value("documentsPort", quint16(0))};
  s.identity = {state.value("identityGroup", 0), state.value("identityPort", quint16(0))};
  s.folder = QString::fromStdString(state.value("folder", ""));
  s.unavailable = QString::fromStdString(state.value("unavailable", ""));
  return s;
}

EmulatorDocumentServer::~EmulatorDocumentServer() {
  // Emulators taken from a state file keep running, as other tests of the run may still use them.
  if (own_) stopShared(running_);
}

bool EmulatorDocumentServer::start(QString& why) {
  const QString stateFile = stateFileOfThisRun();
  if (!stateFile.isEmpty()) {
    const auto shared = readState(stateFile);
    if (!shared) {
      why = QStringLiteral("the suite's emulators were not started (no ") + stateFile + ')';
      return false;
    }
    running_ = *shared;
    if (!running_.unavailable.isEmpty()) {
      why = running_.unavailable;
      return false;
    }
  } else {
    // Set before the launch, so that the destructor also clears up after a failed one.
    own_ = true;
    if (!startShared(running_, getpid())) {
      why = running_.unavailable;
      return false;
    }
  }
  // Both still serving (a suite's emulators may have been ended by hand).
  if (loopbackStatus(running_.documents.port, "/") != 200 ||
      loopbackStatus(running_.identity.port,
                     QByteArray("/emulator/v1/projects/") + kEmulatorProject + "/config") != 200) {
    why = QStringLiteral("the emulators do not answer");
    return false;
  }
  return true;
}

QString EmulatorDocumentServer::documentsBase() const {
  return loopback(running_.documents.port) +
         QStringLiteral("/v1/projects/%1/databases/(default)/documents").arg(QLatin1String(kEmulatorProject));
}

// Empties documents and accounts but leaves both emulators running, so one pair can serve many
// tests.
void EmulatorDocumentServer::reset() {
  call("DELETE",
       loopback(running_.documents.port) +
           QStringLiteral("/emulator/v1/projects/%1/databases/(default)/documents")
               .arg(QLatin1String(kEmulatorProject)),
       Json());
  call("DELETE",
       loopback(running_.identity.port) +
           QStringLiteral("/emulator/v1/projects/%1/accounts").arg(QLatin1String(kEmulatorProject)),
       Json());
}

QString EmulatorDocumentServer::verificationCode(const QString& email) {
  QString code;
  const Json codes =
      call("GET",
           loopback(running_.identity.port) +
               QStringLiteral("/emulator/v1/projects/%1/oobCodes").arg(QLatin1String(kEmulatorProject)),
           Json());
  // Later matches overwrite earlier ones, so the last listed code for this address wins. Other
  // request types are passed over, and no match gives an empty string.
  for (const auto& c : codes.value("oobCodes", Json::array())) {
    if (c.value("email", "") == email.toStdString() && c.value("requestType", "") == "VERIFY_EMAIL")
      code = QString::fromStdString(c.value("oobCode", ""));
  }
  return code;
}

CloudSettings EmulatorDocumentServer::settings() const {
  CloudSettings s;
  // One emulator serves both identity services and tells them apart by the production host name at
  // the start of the path.
  s.identityHost = loopback(running_.identity.port) + QStringLiteral("/identitytoolkit.googleapis.com");
  s.secureTokenHost = loopback(running_.identity.port) + QStringLiteral("/securetoken.googleapis.com");
  s.firestoreHost = loopback(running_.documents.port);
  s.functionsHost = loopback(running_.documents.port) + QStringLiteral("/no-functions");
  s.projectId = QLatin1String(kEmulatorProject);
  s.apiKey = QStringLiteral("test-key");
  return s;
}

void EmulatorDocumentServer::seed(const QString& collection,
                                  const std::vector<std::pair<QString, Json>>& docs) {
  // A commit takes at most 500 writes.
  const QString prefix = QStringLiteral("projects/%1/databases/(default)/documents/%2/")
                             .arg(QLatin1String(kEmulatorProject), collection);
  // 1200 documents go out as commits of 500, 500 and 200. Each commit is atomic by itself, but the
  // whole seed isn't.
  for (size_t from = 0; from < docs.size(); from += 500) {
    Json writes = Json::array();
    for (size_t i = from; i < std::min(docs.size(), from + 500); ++i) {
      writes.push_back({{"update",
                         {{"name", (prefix + docs[i].first).toStdString()},
                          {"fields", DocumentValueCodec::encodeFields(docs[i].second)}}}});
    }
    call("POST", documentsBase() + QStringLiteral(":commit"), {{"writes", writes}}, kAdministrator);
  }
}

}  // namespace quorvel::cloud::test
