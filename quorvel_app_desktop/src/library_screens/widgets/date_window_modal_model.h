#pragma once

#include "library_screens/domain/library_filter_enums.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// What the date-window modal shows: one entry per day of its slider over the days the list spans, the
// two day labels, the highlighted preset and the handles. The test modal counts calendar days in UTC
// and has one slider division per day step; the report modal counts local days and has one division
// fewer.
class DateWindowModalModel {
 public:
  enum class Kind { tests, reports };

  DateWindowModalModel(Kind kind, FilterDateRangeEnum storedPreset, double start, double end);

  // Takes a copy of the holder's whole list (creation stamps) and computes the days.
  void computeDays(std::vector<std::int64_t> createdAts);
  // Labels for two day indexes; the last is limited to the last day.
  void setLabels(int first, int last);
  // A handle moved: no preset is highlighted, the labels follow the handles.
  void moveHandles(double start, double end);
  // A preset tapped: handles back to the ends, the highlight toggles, labels for the whole span.
  void tapPreset(FilterDateRangeEnum preset);
  // "Clear filter": handles back to the ends as a move would.
  void clear();
  // The copy is stale when it has fewer entries than the holder's visible list.
  bool needsRefresh(std::size_t visibleCount) const { return count_ < visibleCount; }

  bool isEmpty() const { return count_ == 0; }
  int divisions() const { return kind_ == Kind::tests ? difference_ : difference_ - 1; }
  int difference() const { return difference_; }
  const std::vector<QDateTime>& dates() const { return dates_; }
  const QDateTime& currentStart() const { return currentStart_; }
  const QDateTime& currentEnd() const { return currentEnd_; }
  const QString& initialStringDate() const { return initialStringDate_; }
  const QString& endStringDate() const { return endStringDate_; }
  FilterDateRangeEnum highlighted() const { return highlighted_; }
  std::pair<double, double> rangeValues() const { return rangeValues_; }
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
  std::size_t count_ = 0;
  std::vector<QDateTime> dates_;
  int difference_ = 2;
  QDateTime currentStart_;
  QDateTime currentEnd_;
  QString initialStringDate_;
  QString endStringDate_;
  FilterDateRangeEnum highlighted_;
  std::pair<double, double> rangeValues_;
};
