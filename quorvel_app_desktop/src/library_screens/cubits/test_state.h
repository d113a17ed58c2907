#pragma once

#include "domain/models/test_model.h"
#include "library_screens/cubits/library_list_state.h"
#include "library_screens/domain/library_filter_models.h"

enum class TestCubitStatus { initial, loading };

// What a test list shows; a copy without a settings record gets a fresh default one.
struct TestState : LibraryListState<TestState, TestModel, TestFilterSettingsModel, TestCubitStatus> {
  std::vector<TestModel> tests;

  static constexpr bool kFillsMissingSettings = true;
  static auto& itemsOf(auto& state) { return state.tests; }
  bool operator==(const TestState&) const = default;
};
