/*
 * Holds the value a test list is drawn from; the next state is made with copyWith, which replaces
 * just the fields set in Changes and keeps the others.
 */
#pragma once

#include "domain/models/test_model.h"
#include "framework/cubit.h"
#include "modules/analysis/domain/library_filter_models.h"

#include <memory>
#include <optional>
#include <vector>

enum class TestCubitStatus { initial, loading };

// What a test list shows. filterSettings is the holder's own record, shared by reference; it is absent
// only in the first state.
struct TestState {
  TestCubitStatus status = TestCubitStatus::loading;
  std::vector<TestModel> tests;
  bool isFilterEnabled = false;
  std::shared_ptr<TestFilterSettingsModel> filterSettings;

  struct Changes {
    std::optional<TestCubitStatus> status;
    std::optional<std::vector<TestModel>> tests;
    std::optional<bool> isFilterEnabled;
    // Null means keep the current record, so a change cannot take the record away.
    std::shared_ptr<TestFilterSettingsModel> filterSettings;
  };
  TestState copyWith(Changes changes) const {
    TestState next = *this;
    if (changes.status) next.status = *changes.status;
    if (changes.tests) next.tests = std::move(*changes.tests);
    if (changes.isFilterEnabled) next.isFilterEnabled = *changes.isFilterEnabled;
    if (changes.filterSettings) next.filterSettings = std::move(changes.filterSettings);
    if (!next.filterSettings) next.filterSettings = std::make_shared<TestFilterSettingsModel>();
    // filterSettings compares by pointer, so an edit inside the shared record leaves it equal; the
    // flipped flag is there to tell the copy from its source.
    next.flag_ = flag_.flipped();
    return next;
  }
  bool operator==(const TestState&) const = default;

 private:
  framework::FlipFlag flag_;
};
