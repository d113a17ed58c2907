#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace quorvel::local_cloud {

// How one back end instance behaves. The data folder holds the SQLite file and the signing key.
struct LocalCloudConfig {
  QString dataDir;  // empty: in-memory database and a key that lives as long as the process
  QString projectId = QStringLiteral("quorvel-local");
  QString apiKey;         // empty: any key is accepted
  bool embedded = false;  // new e-mail accounts are verified at once
  bool testMode = false;  // outbox, admin seeding and fault injection under /local/
  bool emailEnumerationProtection =
      false;  // answer like a hosted project with protection on; always on embedded
  int idTokenLifetimeSec = 3600;
  int passwordIterations = 120000;  // PBKDF2-HMAC-SHA256
  int maxFailedSignIns =
      5;  // wrong passwords for one e-mail, then TOO_MANY_ATTEMPTS_TRY_LATER for lockoutSec
  int lockoutSec = 300;
  int passwordHashesPerMinute = 60;     // shared by all callers (sign-ins; new passwords apart); 0: no limit
  int reservedHashesPerMinute = 5;      // an account's own, once the shared ones are spent
  int oobCodeLifetimeSec = 3600;        // verification and reset codes
  std::function<std::int64_t()> nowMs;  // empty: the system clock
  // Connections of the HTTP server: at most this many at once (a new one closes first one that has sent
  // nothing, then one idle between requests, then the one waiting longest for its request), unfinished
  // requests holding at most maxPendingBytes together, and each request's head and body (or an idle
  // connection's next request, from its last answer on) in within requestTimeoutMs of the back end's clock.
  int maxConnections = 64;
  qint64 maxPendingBytes = 16 * 1024 * 1024;
  int requestTimeoutMs = 20'000;
};

}  // namespace quorvel::local_cloud
