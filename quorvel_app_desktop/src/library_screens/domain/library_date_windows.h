#pragma once

#include "date_time_helper.h"
#include "library_screens/domain/library_filter_enums.h"

#include <QDateTime>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

// The date window of a list: an item lies inside when its creation time is strictly after start and
// strictly before end.
struct DateWindow {
  QDateTime start;
  QDateTime end;
  bool operator==(const DateWindow&) const = default;
};

namespace library_dates {

inline constexpr std::int64_t kDaySeconds = 86400;
inline constexpr std::int64_t kDayEndSeconds = 86399;  // 00:00 + this = 23:59:59

// The creation stamp as a local date-time (normalised first).
inline QDateTime localTime(std::int64_t createdAt) {
  return DateTimeHelper::getDateTimeFromTimestamp(createdAt);
}
// Now from the program's clock, local.
inline QDateTime now() { return DateTimeHelper::getDateTimeFromTimestamp(DateTimeHelper::getTimestamp()); }

inline bool contains(const DateWindow& window, std::int64_t createdAt) {
  const QDateTime at = localTime(createdAt);
  return at > window.start && at < window.end;
}

// Orders the list oldest first in place.
template <typename Item>
void orderOldestFirst(std::vector<Item>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const Item& a, const Item& b) { return a.createdAt < b.createdAt; });
}

// 00:00 of the oldest item's day to 23:59:59 of the newest item's day; an empty list gives now..now.
// Orders the list oldest first on the way.
template <typename Item>
DateWindow fullSpan(std::vector<Item>& list, const QDateTime& current) {
  if (list.empty()) return {current, current};
  orderOldestFirst(list);
  return {DateTimeHelper::getYMDFromDateTime(localTime(list.front().createdAt)),
          DateTimeHelper::getYMDFromDateTime(localTime(list.back().createdAt)).addSecs(kDayEndSeconds)};
}

// The window of a preset at `current`; none has no window of its own (the caller takes the full span).
// Weeks begin on Monday; "this week" runs up to the end of today, "last week" is the whole week
// before, Monday to Sunday.
std::optional<DateWindow> presetWindow(FilterDateRangeEnum preset, const QDateTime& current);

// A range picked on the slider: from the first day's 00:00 to 23:59:59 of the last day.
inline DateWindow customWindow(const QDateTime& firstDay, const QDateTime& lastDay) {
  return {firstDay, lastDay.addSecs(kDayEndSeconds)};
}

}  // namespace library_dates
