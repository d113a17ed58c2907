#pragma once

#include <QHash>
#include <QString>

namespace quorvel::local_cloud {

// Bounds the password work callers can make the request thread do, and locks an e-mail after repeated
// wrong passwords whether or not an account has it, so the lock-out tells nothing about accounts.
//
// Every local caller has the same network address, so callers are told apart by what they can show: the
// program that embeds the back end hands its calls over in-process (or shows its key), a stand-in page
// shown now shows the page's key and is a caller of its own until it closes, every other caller is one of
// "the others". Budgets and
// lock-outs are kept per caller: wrong passwords from the others lock the e-mail for the others only, and
// their made-up sign-ups and sign-ins spend the others' budgets, never the program's. Within one caller,
// hashes draw on a shared budget, and once it is spent an account draws on a small reserve of its own, so
// made-up e-mails cannot spend the way in of an existing account. New passwords (sign-up, a provider
// password at its first use) have a budget apart from the sign-ins'.
// In memory only; times are the back end's clock in ms.
class SignInThrottle {
 public:
  struct Limits {
    int hashesPerWindow = 60;   // shared, per budget; 0: no limit
    int reservedPerWindow = 5;  // per account once the shared budget is spent
    qint64 windowMs = 60'000;
    int maxFailures = 5;  // wrong passwords for one e-mail before it is locked
    qint64 lockoutMs = 300'000;
  };
  enum class Budget { signIn, newPassword };

  explicit SignInThrottle(Limits limits) : limits_(limits) {}

  // Whether one more password may be hashed now; counts the hash when it may. `reserveKey` names the
  // account whose reserve may be drawn on when the shared budget is spent; empty: no reserve.
  bool takeHash(const QString& caller, Budget budget, const QString& reserveKey, qint64 nowMs);
  // `email` is the address's key; each caller has lock-outs of its own.
  bool lockedOut(const QString& caller, const QString& email, qint64 nowMs) const;
  void recordFailure(const QString& caller, const QString& email, qint64 nowMs);
  // A right password: that caller's wrong tries are forgotten.
  void clear(const QString& caller, const QString& email) {
    failures_.remove(caller + QLatin1Char('|') + email);
  }
  // Everything of a caller that has gone (a page that was closed): its budgets and lock-outs with it.
  void forget(const QString& caller);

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
  bool take(Window& w, int limit, qint64 nowMs) const;
  // Keeps the tables small whatever number of e-mails callers make up.
  void prune(qint64 nowMs);

  Limits limits_;
  QHash<QString, Window> shared_;  // per caller and budget
  QHash<QString, Window> reserves_;
  QHash<QString, Failures> failures_;
};

}  // namespace quorvel::local_cloud
