#pragma once

#include "date_time_helper.h"
#include "library_screens/domain/library_filter_enums.h"
#include "shared_ui/models/check_box_model.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <vector>

// The steps the test and report holders share: filter options, option search, text search, sorting.
namespace library_filters {

// One unselected option per distinct key, in the order of first appearance.
template <typename Item, typename Key>
std::vector<CheckBoxModel> distinctOptions(const std::vector<Item>& list, Key key) {
  std::vector<CheckBoxModel> options;
  QSet<QString> seen;
  for (const auto& item : list) {
    const QString title = key(item);
    if (seen.contains(title)) continue;
    seen.insert(title);
    options.push_back(CheckBoxModel{title, false});
  }
  return options;
}

inline QSet<QString> selectedTitles(const std::vector<CheckBoxModel>& options) {
  QSet<QString> titles;
  for (const auto& option : options) {
    if (option.isSelected) titles.insert(option.title);
  }
  return titles;
}

// The option records are shared between the shown list and the full list: a selection made in one
// shows in the other. Titles are distinct, so the title names the record.
inline void copySelection(const CheckBoxModel& option, std::vector<CheckBoxModel>& shown,
                          std::vector<CheckBoxModel>& originals) {
  for (auto* list : {&shown, &originals}) {
    auto it = std::find_if(list->begin(), list->end(),
                           [&](const CheckBoxModel& o) { return o.title == option.title; });
    if (it != list->end()) it->isSelected = option.isSelected;
  }
}

// The shown options become the full list's options whose title contains the text (all for an empty text).
inline void searchOptions(std::vector<CheckBoxModel>& shown, const std::vector<CheckBoxModel>& originals,
                          const QString& text) {
  shown.clear();
  const QString needle = text.toLower();
  for (const auto& option : originals) {
    if (needle.isEmpty() || option.title.toLower().contains(needle)) shown.push_back(option);
  }
}

inline void unselectAll(std::vector<CheckBoxModel>& options) {
  for (auto& option : options) option.isSelected = false;
}

// Whether the lower-cased text is in one of the lower-cased fields or in the creation date
// ("dd/MM/yyyy", local time).
inline bool matchesSearch(const QString& lowerText, std::initializer_list<QString> fields,
                          std::int64_t createdAt) {
  for (const auto& field : fields) {
    if (field.toLower().contains(lowerText)) return true;
  }
  return DateTimeHelper::getDateStringFromTimestamp(createdAt).toLower().contains(lowerText);
}

template <typename Item>
void orderNewestFirst(std::vector<Item>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Item& a, const Item& b) { return a.createdAt > b.createdAt; });
}

// Sorts by the key in the direction the flag holds, then turns the flag for the next request.
template <typename Item, typename Key>
void sortByFlag(std::vector<Item>& list, OrderByEnum& flag, Key key) {
  const bool ascending = flag == OrderByEnum::asc;
  std::stable_sort(list.begin(), list.end(), [&](const Item& a, const Item& b) {
    return ascending ? key(a) < key(b) : key(b) < key(a);
  });
  flag = ascending ? OrderByEnum::desc : OrderByEnum::asc;
}

}  // namespace library_filters
