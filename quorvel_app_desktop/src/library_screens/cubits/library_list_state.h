#pragma once

#include "framework/cubit.h"

#include <memory>
#include <optional>
#include <vector>

// What a library list shows: its status, the visible list, whether the filter panel is open and the
// holder's own settings record, shared by reference (absent only in the first state). Derived names
// the list field (`tests`, `reports`) and says whether a copy fills in a missing settings record.
template <typename Derived, typename Item, typename Settings, typename Status>
struct LibraryListState {
  Status status = Status::loading;
  bool isFilterEnabled = false;
  std::shared_ptr<Settings> filterSettings;

  struct Changes {
    std::optional<Status> status;
    std::optional<std::vector<Item>> items;
    std::optional<bool> isFilterEnabled;
    std::shared_ptr<Settings> filterSettings;
  };
  Derived copyWith(Changes changes) const {
    Derived next = static_cast<const Derived&>(*this);
    if (changes.status) next.status = *changes.status;
    if (changes.items) Derived::itemsOf(next) = std::move(*changes.items);
    if (changes.isFilterEnabled) next.isFilterEnabled = *changes.isFilterEnabled;
    if (changes.filterSettings) next.filterSettings = std::move(changes.filterSettings);
    if (Derived::kFillsMissingSettings && !next.filterSettings)
      next.filterSettings = std::make_shared<Settings>();
    static_cast<LibraryListState&>(next).flag_ = flag_.flipped();
    return next;
  }
  bool operator==(const LibraryListState&) const = default;

 private:
  framework::FlipFlag flag_;
};
