/*
 * Pins down which listeners receive an event while subscriptions come and go. Direct streams
 * deliver inside add(), even when a listener changes the subscriptions meanwhile; queued streams
 * deliver when the virtual scheduler runs.
 */
#include "quorvel_async/broadcast.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel_async/virtual_scheduler.h"

using quorvel::Broadcast;
using quorvel::Subscription;
using quorvel::VirtualScheduler;

TEST(Broadcast, EveryListenerGetsEveryEventWhileItListens) {
  Broadcast<int> stream;
  std::vector<int> a, b;
  auto subA = stream.listen([&](const int& v) { a.push_back(v); });
  stream.add(1);
  std::optional<Subscription> subB = stream.listen([&](const int& v) { b.push_back(v); });
  stream.add(2);
  // Destroying the subscription ends it just as cancel() does, so b misses 3.
  subB.reset();
  stream.add(3);
  EXPECT_EQ(a, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(b, (std::vector<int>{2}));
  subA.cancel();
  EXPECT_FALSE(stream.hasListeners());
}

TEST(Broadcast, ListenersMayCancelThemselvesOrSubscribeDuringDelivery) {
  Broadcast<std::string> stream;
  std::vector<std::string> log;
  Subscription self;
  Subscription late;
  self = stream.listen([&](const std::string& v) {
    log.push_back("self:" + v);
    self.cancel();
    // Subscribed while "x" is going out, this listener first hears "y", and after other, which
    // joined earlier.
    late = stream.listen([&](const std::string& w) { log.push_back("late:" + w); });
  });
  auto other = stream.listen([&](const std::string& v) { log.push_back("other:" + v); });
  stream.add("x");
  stream.add("y");
  EXPECT_EQ(log, (std::vector<std::string>{"self:x", "other:x", "other:y", "late:y"}));
}

TEST(Broadcast, QueuedDeliveryWaitsForALaterTurnAndKeepsOrder) {
  VirtualScheduler scheduler(0);
  Broadcast<int> stream(Broadcast<int>::Delivery::Queued, &scheduler);
  std::vector<int> got;
  auto sub = stream.listen([&](const int& v) { got.push_back(v); });
  stream.add(1);
  stream.add(2);
  EXPECT_TRUE(got.empty());
  scheduler.runPending();
  // Queues again after the first batch has been delivered, so a drained stream must schedule a new
  // delivery.
  stream.add(3);
  scheduler.runPending();
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
}

TEST(Broadcast, QueuedEventsOfADestroyedStreamAreDropped) {
  VirtualScheduler scheduler(0);
  std::vector<int> got;
  // Declared outside the block, so the subscription outlives its stream and the listener is still
  // there when the leftover delivery comes due.
  Subscription sub;
  {
    Broadcast<int> stream(Broadcast<int>::Delivery::Queued, &scheduler);
    sub = stream.listen([&](const int& v) { got.push_back(v); });
    stream.add(1);
  }
  scheduler.runPending();
  EXPECT_TRUE(got.empty());
}
