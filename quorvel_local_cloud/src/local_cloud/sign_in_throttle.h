#pragma once

#include <QHash>
#include <QString>

namespace quorvel::local_cloud {

// Bounds the password work one caller can make the request thread do, and locks an e-mail after repeated
// wrong passwords whether or not an account has it, so the lock-out tells nothing about accounts.
// In memory only; times are the back end's clock in ms.
class SignInThrottle {
 public:
  struct Limits {
    int hashesPerWindow = 60;  // per calling address; 0: no limit
    qint64 windowMs = 60'000;
    int maxFailures = 5;  // wrong passwords for one e-mail before it is locked
    qint64 lockoutMs = 300'000;
  };

  explicit SignInThrottle(Limits limits) : limits_(limits) {}

  // Whether the address may have one more password hashed now; counts the hash when it may.
  bool takeHash(const QString& address, qint64 nowMs);
  bool lockedOut(const QString& email, qint64 nowMs) const;
  void recordFailure(const QString& email, qint64 nowMs);
  void clear(const QString& email) { failures_.remove(email); }

 private:
  struct Window {
    qint64 startMs = 0;
    int count = 0;
  };
  struct Failures {
    int count = 0;
    qint64 lastMs = 0;
    qint64 lockedUntilMs = 0;
  };
  // Keeps the tables small whatever number of addresses and e-mails callers make up.
  void prune(qint64 nowMs);

  Limits limits_;
  QHash<QString, Window> hashes_;
  QHash<QString, Failures> failures_;
};

}  // namespace quorvel::local_cloud
