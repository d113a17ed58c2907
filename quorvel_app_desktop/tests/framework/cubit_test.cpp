/*
 * Checks which states a Cubit passes to its listener: one that differs from the current state
 * arrives, while an equal one, or one emitted after close, does not.
 */
#include "framework/cubit.h"

#include <gtest/gtest.h>

namespace {

struct CounterState {
  int value = 0;
  framework::FlipFlag flag;
  // The flipped flag makes a copy unequal to its source, so even an unchanged value gets past the
  // equality check.
  CounterState copyWith(std::optional<int> v = {}) const { return {v.value_or(value), flag.flipped()}; }
  bool operator==(const CounterState&) const = default;
};

TEST(Cubit, EveryCopyIsEmittedEvenWithAnEqualPayloadButTheSameStateIsNot) {
  framework::Cubit<CounterState> cubit(CounterState{});
  QObject context;
  std::vector<int> seen;
  cubit.listen(&context, [&](const CounterState& s) { seen.push_back(s.value); });

  cubit.emitState(cubit.state().copyWith(1));
  cubit.emitState(cubit.state().copyWith());  // same payload, flipped flag
  cubit.emitState(cubit.state());             // equal state: dropped
  EXPECT_EQ(seen, (std::vector<int>{1, 1}));

  cubit.close();
  cubit.emitState(cubit.state().copyWith(5));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(cubit.state().value, 1);
}

}  // namespace
