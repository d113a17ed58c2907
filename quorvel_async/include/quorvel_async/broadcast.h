#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "quorvel_async/scheduler.h"

namespace quorvel {

// A listener's registration on a Broadcast. Cancels itself when it goes.
class Subscription {
 public:
  struct State {
    bool active = true;
  };

  Subscription() = default;
  explicit Subscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Subscription(Subscription&& other) noexcept : state_(std::move(other.state_)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (state_) state_->active = false;
    state_.reset();
  }
  bool isActive() const { return state_ && state_->active; }

 private:
  std::shared_ptr<State> state_;
};

// A stream with any number of listeners; every listener gets every event added while it listens.
// Immediate delivery calls the listeners inside add(); queued delivery calls them in a later turn of the
// scheduler, in the order the events were added. Listeners may cancel or add listeners while called.
template <typename T>
class Broadcast {
 public:
  enum class Delivery { Immediate, Queued };
  using Listener = std::function<void(const T&)>;

  explicit Broadcast(Delivery delivery = Delivery::Immediate, Scheduler* scheduler = nullptr)
      : core_(std::make_shared<Core>()) {
    core_->delivery = delivery;
    core_->scheduler = scheduler;
  }
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;
  ~Broadcast() { core_->drain.cancel(); }

  [[nodiscard]] Subscription listen(Listener listener) {
    auto state = std::make_shared<Subscription::State>();
    prune();
    core_->listeners.push_back(std::make_shared<Entry>(Entry{std::move(listener), state}));
    return Subscription(std::move(state));
  }

  void add(T event) {
    if (core_->delivery == Delivery::Immediate) {
      deliver(*core_, event);
      return;
    }
    core_->pending.push_back(std::move(event));
    if (!core_->drain.isActive()) {
      Scheduler& scheduler = core_->scheduler ? *core_->scheduler : Scheduler::instance();
      std::weak_ptr<Core> weak = core_;
      core_->drain = scheduler.singleShot(0, [weak] {
        if (auto core = weak.lock()) {
          core->drain = {};
          while (!core->pending.empty()) {
            T next = std::move(core->pending.front());
            core->pending.pop_front();
            deliver(*core, next);
          }
        }
      });
    }
  }

  bool hasListeners() const {
    for (const auto& entry : core_->listeners)
      if (entry->state->active) return true;
    return false;
  }

 private:
  struct Entry {
    Listener listener;
    std::shared_ptr<Subscription::State> state;
  };
  struct Core {
    Delivery delivery = Delivery::Immediate;
    Scheduler* scheduler = nullptr;
    std::vector<std::shared_ptr<Entry>> listeners;
    std::deque<T> pending;
    TimerHandle drain;
  };

  static void deliver(Core& core, const T& event) {
    // Listeners added during delivery wait for the next event; the core may go while we call.
    const std::vector<std::shared_ptr<Entry>> snapshot = core.listeners;
    for (const auto& entry : snapshot)
      if (entry->state->active) entry->listener(event);
  }

  void prune() {
    auto& list = core_->listeners;
    std::erase_if(list, [](const std::shared_ptr<Entry>& entry) { return !entry->state->active; });
  }

  std::shared_ptr<Core> core_;
};

}  // namespace quorvel
