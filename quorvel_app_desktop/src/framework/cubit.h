#pragma once

#include <QObject>

#include <functional>
#include <utility>

namespace framework {

// The private flag every state copy flips, so that an emission always differs from the state
// before it and listeners see it, even when the payload is equal.
struct FlipFlag {
  bool on = false;
  FlipFlag flipped() const { return FlipFlag{!on}; }
  bool operator==(const FlipFlag&) const = default;
};

// Non-template half of a state holder, so it can carry a signal.
class CubitBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~CubitBase() override = default;

  bool isClosed() const { return closed_; }
  // After close the holder emits nothing; module bindings close their holders when disposed.
  virtual void close() { closed_ = true; }

 Q_SIGNALS:
  void stateChanged();

 protected:
  bool closed_ = false;
};

// Holds one immutable, value-compared state. An emission equal to the current state is dropped.
template <typename State>
class Cubit : public CubitBase {
 public:
  explicit Cubit(State initial, QObject* parent = nullptr) : CubitBase(parent), state_(std::move(initial)) {}

  const State& state() const { return state_; }

  void emitState(State next) {
    if (closed_ || next == state_) return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
  }

  // Calls fn with every new state while context lives.
  QMetaObject::Connection listen(const QObject* context, std::function<void(const State&)> fn) {
    return QObject::connect(this, &CubitBase::stateChanged, context,
                            [this, fn = std::move(fn)] { fn(state_); });
  }

 private:
  State state_;
};

}  // namespace framework
