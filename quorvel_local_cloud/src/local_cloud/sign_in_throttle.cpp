#include "local_cloud/sign_in_throttle.h"

namespace quorvel::local_cloud {

namespace {
constexpr qsizetype kMaxEntries = 10'000;
}

bool SignInThrottle::takeHash(const QString& address, qint64 nowMs) {
  if (limits_.hashesPerWindow <= 0) return true;
  prune(nowMs);
  Window& w = hashes_[address];
  if (nowMs - w.startMs >= limits_.windowMs) w = {nowMs, 0};
  if (w.count >= limits_.hashesPerWindow) return false;
  ++w.count;
  return true;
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
  if (hashes_.size() >= kMaxEntries) {
    hashes_.removeIf([&](const auto& it) { return nowMs - it.value().startMs >= limits_.windowMs; });
    // Still full: every address is fresh, which only a flood of made-up callers does; start over.
    if (hashes_.size() >= kMaxEntries) hashes_.clear();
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
