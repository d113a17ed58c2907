/*
 * Keeps three in-memory tables, keyed by text that starts with the caller and '|': shared hash
 * budgets, account reserves and wrong-password counts. A hash is charged to the shared budget
 * first and to a reserve only when that is spent, while failures build up to a timed lock. A prune
 * runs before the reserve and failure tables may grow.
 */
#include "local_cloud/sign_in_throttle.h"

namespace quorvel::local_cloud {

namespace {
constexpr qsizetype kMaxEntries = 10'000;
}

bool SignInThrottle::take(Window& w, int limit, qint64 nowMs) const {
  // A window opens with the first hash after the old one ran out: opened at 1,000 with a length of
  // 60,000 ms, it is replaced from 61,000 on.
  if (nowMs - w.startMs >= limits_.windowMs) w = {nowMs, 0};
  if (w.count >= limit) return false;
  ++w.count;
  return true;
}

bool SignInThrottle::takeHash(const QString& caller, Budget budget, const QString& reserveKey, qint64 nowMs) {
  if (limits_.hashesPerWindow <= 0) return true;
  // The program, the others and the pages open now, so this table stays small.
  const QString shared =
      caller + (budget == Budget::signIn ? QLatin1String("|sign-in") : QLatin1String("|new"));
  if (take(shared_[shared], limits_.hashesPerWindow, nowMs)) return true;
  if (reserveKey.isEmpty() || limits_.reservedPerWindow <= 0) return false;
  prune(nowMs);
  return take(reserves_[caller + QLatin1Char('|') + reserveKey], limits_.reservedPerWindow, nowMs);
}

bool SignInThrottle::lockedOut(const QString& caller, const QString& email, qint64 nowMs) const {
  const auto it = failures_.constFind(caller + QLatin1Char('|') + email);
  return it != failures_.constEnd() && it->lockedUntilMs > nowMs;
}

void SignInThrottle::recordFailure(const QString& caller, const QString& email, qint64 nowMs) {
  // Pruning comes first, as removing entries could invalidate the reference taken below.
  prune(nowMs);
  Failures& f = failures_[caller + QLatin1Char('|') + email];
  // Wrong passwords long apart do not add up.
  if (nowMs - f.lastMs > limits_.lockoutMs) f.count = 0;
  f.lastMs = nowMs;
  if (++f.count >= limits_.maxFailures) {
    // With the default of 5, the fifth wrong password locks for 300,000 ms and the count restarts,
    // so the next lock takes five more.
    f.count = 0;
    f.lockedUntilMs = nowMs + limits_.lockoutMs;
  }
}

void SignInThrottle::forget(const QString& caller) {
  // The separator is part of the prefix, so forgetting "a" leaves the entries of "ab".
  const QString prefix = caller + QLatin1Char('|');
  const auto ofCaller = [&](const auto& it) { return it.key().startsWith(prefix); };
  shared_.removeIf(ofCaller);
  reserves_.removeIf(ofCaller);
  failures_.removeIf(ofCaller);
}

void SignInThrottle::prune(qint64 nowMs) {
  if (reserves_.size() >= kMaxEntries) {
    // Reserves belong to accounts, so only as many as there are accounts in use within a window.
    reserves_.removeIf([&](const auto& it) { return nowMs - it.value().startMs >= limits_.windowMs; });
  }
  if (failures_.size() >= kMaxEntries) {
    failures_.removeIf([&](const auto& it) {
      return it.value().lockedUntilMs <= nowMs && nowMs - it.value().lastMs > limits_.lockoutMs;
    });
    // Still full: unlocked counts are given up too, but running locks stay.
    if (failures_.size() >= kMaxEntries) {
      failures_.removeIf([&](const auto& it) { return it.value().lockedUntilMs <= nowMs; });
    }
  }
}

}  // namespace quorvel::local_cloud
