/*
 * Turns a date preset into a window by calendar arithmetic on local midnights. Bounds are
 * exclusive, so an end at the next midnight still takes in the whole last day.
 */
#include "library_screens/domain/library_date_windows.h"

namespace library_dates {

namespace {
QDateTime midnight(const QDate& day) { return QDateTime(day, QTime(0, 0)); }
}  // namespace

std::optional<DateWindow> presetWindow(FilterDateRangeEnum preset, const QDateTime& current) {
  const QDateTime today = DateTimeHelper::getYMDFromDateTime(current);
  const QDate date = today.date();
  // Qt numbers Monday 1 to Sunday 7, so this is 0 to 6. On Wednesday the 15th it is 2: this week
  // starts on the 13th, last week on the 6th.
  const int sinceMonday = date.dayOfWeek() - 1;
  switch (preset) {
    case FilterDateRangeEnum::last7Days:
      return DateWindow{today.addSecs(-7 * kDaySeconds), today.addSecs(kDaySeconds)};
    case FilterDateRangeEnum::last30Days:
      return DateWindow{today.addSecs(-30 * kDaySeconds), today.addSecs(kDaySeconds)};
    case FilterDateRangeEnum::lastMonth: {
      // Stepping back from the 1st avoids day clamping, and January leads to December of the
      // previous year.
      const QDate first = QDate(date.year(), date.month(), 1).addMonths(-1);
      const QDate last = first.addDays(first.daysInMonth() - 1);
      return DateWindow{midnight(first), midnight(last).addSecs(kDayEndSeconds)};
    }
    case FilterDateRangeEnum::thisWeek:
      return DateWindow{midnight(date.addDays(-sinceMonday)), midnight(date.addDays(1))};
    case FilterDateRangeEnum::lastWeek:
      return DateWindow{midnight(date.addDays(-sinceMonday - 7)), midnight(date.addDays(-sinceMonday))};
    case FilterDateRangeEnum::none:
      break;
  }
  return std::nullopt;
}

}  // namespace library_dates
