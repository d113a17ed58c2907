/*
 * Turns a list's creation stamps into one entry per slider day and maps handle positions, in
 * percent of the span, to two of those days. computeDays() has to run with at least one stamp
 * before the labels mean anything; without days, setLabels() leaves them as they are.
 */
#include "library_screens/widgets/date_window_modal_model.h"

#include "date_time_helper.h"
#include "library_screens/domain/library_date_windows.h"

#include <algorithm>

DateWindowModalModel::DateWindowModalModel(Kind kind, FilterDateRangeEnum storedPreset, double start,
                                           double end)
    : kind_(kind), highlighted_(storedPreset), rangeValues_(start, end) {}

void DateWindowModalModel::computeDays(std::vector<std::int64_t> createdAts) {
  dates_.clear();
  count_ = createdAts.size();
  if (createdAts.empty()) return;
  std::sort(createdAts.begin(), createdAts.end());
  const bool utc = kind_ == Kind::tests;
  const QDateTime first =
      DateTimeHelper::getYMDFromDateTime(DateTimeHelper::getDateTimeFromTimestamp(createdAts.front(), utc));
  const QDateTime last =
      DateTimeHelper::getYMDFromDateTime(DateTimeHelper::getDateTimeFromTimestamp(createdAts.back(), utc));
  // At least two steps, so that divisions() never falls below 1 for reports. If all stamps fall on
  // 10 May, the difference is 2 and the entries are 8, 9 and 10 May.
  difference_ = std::max<int>(2, static_cast<int>(first.date().daysTo(last.date())));
  for (int back = difference_; back >= 0; --back) {
    dates_.push_back(last.addSecs(-static_cast<std::int64_t>(back) * library_dates::kDaySeconds));
  }
  setLabels(0, static_cast<int>(dates_.size()) - 1);
}

void DateWindowModalModel::setLabels(int first, int last) {
  if (dates_.empty()) return;
  const int lastIndex = static_cast<int>(dates_.size()) - 1;
  currentStart_ = dates_.at(static_cast<std::size_t>(std::clamp(first, 0, lastIndex)));
  currentEnd_ = dates_.at(static_cast<std::size_t>(std::clamp(last, 0, lastIndex)));
  initialStringDate_ = DateTimeHelper::getDateStringFromDateTime(currentStart_);
  endStringDate_ = DateTimeHelper::getDateStringFromDateTime(currentEnd_);
}

void DateWindowModalModel::moveHandles(double start, double end) {
  highlighted_ = FilterDateRangeEnum::none;
  rangeValues_ = {start, end};
  // The casts drop the fraction: with a difference of 10, a handle at 25 gives 2.5 and so index 2,
  // and one at 100 gives index 10, the last of 11 entries.
  setLabels(static_cast<int>(difference_ * start / 100.0), static_cast<int>(difference_ * end / 100.0));
}

void DateWindowModalModel::tapPreset(FilterDateRangeEnum preset) {
  rangeValues_ = {0.0, 100.0};
  highlighted_ = highlighted_ == preset ? FilterDateRangeEnum(FilterDateRangeEnum::none) : preset;
  setLabels(0, static_cast<int>(dates_.size()) - 1);
}

void DateWindowModalModel::clear() { moveHandles(0.0, 100.0); }
