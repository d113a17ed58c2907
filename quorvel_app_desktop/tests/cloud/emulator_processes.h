#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel::cloud::test {

// Free loopback ports, all held while they are picked so that no two are the same.
inline std::vector<quint16> freeLoopbackPorts(int count) {
  std::vector<std::unique_ptr<QTcpServer>> probes;
  std::vector<quint16> ports;
  for (int i = 0; i < count; ++i) {
    probes.push_back(std::make_unique<QTcpServer>());
    ports.push_back(probes.back()->listen(QHostAddress::LocalHost, 0) ? probes.back()->serverPort() : 0);
  }
  return ports;
}

// The hosted services' emulators as processes of their own, each the leader of its own process group
// (their launchers start further processes: ending only the launcher would leave a Java or Node process
// serving). Each binds a free loopback port and keeps its files in the folder it is given.
struct EmulatorProcess {
  pid_t group = 0;  // the launcher's pid, which is also its process group's id
  quint16 port = 0;
};

// The project id both emulators serve; "demo-" projects reach nothing outside the machine.
inline constexpr const char* kEmulatorProject = "demo-quorvel";

// Whether this is a CI run (CI set): there an emulator case never passes by skipping.
bool inCi();
// Whether a case whose emulator cannot run may skip, with the reason: only outside CI. In CI every emulator
// case fails when its emulator is missing or did not come up, so that a run without them never reads as
// passed.
bool maySkipUnavailable();
// The document database's emulator's launcher, as scripts/test looks for it too: QUORVEL_DOCUMENT_EMULATOR,
// then the PATH, then the Debian package's path.
QString documentEmulatorLauncher();
// Whether the document database's emulator and the Java it needs are installed; the reason when not.
bool documentEmulatorInstalled(QString* why = nullptr);

// The ctest run this process is a test of: its nearest ancestor named "ctest", else its parent. Each run's
// suite emulators are named after it, so two runs in one build tree keep theirs apart.
pid_t ctestRun();

// The document database's emulator (the Debian package google-cloud-cli-firestore-emulator) enforcing the
// rules file. Waits until it serves, up to two minutes. nullopt, with the reason in `why`, when it or Java
// is missing or it did not come up. It ends on its own once the process `owner` is gone.
std::optional<EmulatorProcess> startDocumentEmulator(const QString& folder, const QString& rulesFile,
                                                     pid_t owner, QString& why);
// The identity service's emulator (the npm package of tools/auth_emulator), its identity part only. Tries
// three times, as the document emulator does.
std::optional<EmulatorProcess> startIdentityEmulator(const QString& folder, pid_t owner, QString& why);
// Ends the whole process group: asked first, then forced.
void stopProcessGroup(pid_t group);

// The status of a GET of `path` on a blocking socket (0 when nothing answered), with or without an event
// loop.
int loopbackStatus(quint16 port, const QByteArray& path);

// One JSON exchange on a blocking socket, as loopbackStatus; `authorization` is sent as a bearer token when
// given. Returns the status (0 when nothing answered) and the body.
std::pair<int, QByteArray> loopbackExchange(quint16 port, const QByteArray& method, const QByteArray& path,
                                            const QByteArray& body = {}, const QByteArray& bearer = {});

}  // namespace quorvel::cloud::test
