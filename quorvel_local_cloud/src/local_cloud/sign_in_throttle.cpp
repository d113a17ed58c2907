#include "local_cloud/sign_in_throttle.h"

namespace quorvel::local_cloud {

namespace {
constexpr qsizetype kMaxEntries = 10'000;
}

bool SignInThrottle::take(Window& w, int limit, qint64 nowMs) const {
  if (nowMs - w.startMs >= limits_.windowMs) w = {nowMs, 0};
  if (w.count >= limit) return false;
  ++w.count;
  return true;
}

bool SignInThrottle::takeHash(Budget budget, const QString& reserveKey, qint64 nowMs) {
  if (limits_.hashesPerWindow <= 0) return true;
  if (take(shared_[budget == Budget::signIn ? 0 : 1], limits_.hashesPerWindow, nowMs)) return true;
  if (reserveKey.isEmpty() || limits_.reservedPerWindow <= 0) return false;
  prune(nowMs);
  return take(reserves_[reserveKey], limits_.reservedPerWindow, nowMs);
}

bool SignInThrottle::lockedOut(const QString& email, qint64 nowMs) const {
  const auto it = failures_.constFind(email);
  return it != failures_.constEnd() && it->lockedUntilMs > nowMs;
}

void SignInThrottle::recordFailure(const QString& email, qint64 nowMs) {
  prune(nowMs);
  Failures& f = failures_[email];
  // Wrong passwords long apart do not add up.
  if (nowMs - f.lastMs > limits_.lockoutMs) f.count = 0;
  f.lastMs = nowMs;
  if (++f.count >= limits_.maxFailures) {
    f.count = 0;
    f.lockedUntilMs = nowMs + limits_.lockoutMs;
  }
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
    if (failures_.size() >= kMaxEntries) {
      failures_.removeIf([&](const auto& it) { return it.value().lockedUntilMs <= nowMs; });
    }
  }
}

}  // namespace quorvel::local_cloud
