#pragma once

#include "library_screens/widgets/date_window_modal_model.h"

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QLabel;
class RangeSlider;
class PressableWidget;
class LibraryListHolder;
class TestCubit;
class ReportCubit;

// The date filter of a list: five presets, a custom range on a two-handled slider over the days the
// list spans, and "Clear filter". It changes nothing itself; every choice goes to a callback.
class CustomFilterDateModal : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 310;
  static constexpr int kHeight = 360;

  struct Options {
    DateWindowModalModel::Kind kind = DateWindowModalModel::Kind::tests;
    // From the holder's settings.
    FilterDateRangeEnum dateRange = FilterDateRangeEnum::none;
    double start = 0.0;
    double end = 100.0;
    // The holder's whole list (creation stamps) and the size of its visible list.
    std::function<std::vector<std::int64_t>()> wholeList;
    std::function<std::size_t()> visibleCount;
    std::function<void()> onThisWeek;
    std::function<void()> onLast7Days;
    std::function<void()> onLastWeek;
    std::function<void()> onLast30Days;
    std::function<void()> onLastMonth;
    std::function<void(const QDateTime&, const QDateTime&)> onRangeSelected;
    std::function<void()> onClear;
  };
  explicit CustomFilterDateModal(Options options, QWidget* parent = nullptr);

  const DateWindowModalModel& model() const { return model_; }
  RangeSlider* slider() const { return slider_; }
  PressableWidget* presetButton(FilterDateRangeEnum preset) const;
  PressableWidget* clearButton() const { return clear_; }
  QLabel* startLabel() const { return startLabel_; }
  QLabel* endLabel() const { return endLabel_; }
  QLabel* emptyLabel() const { return empty_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void computeDays();
  void refreshCheck();
  void tapPreset(FilterDateRangeEnum preset);
  void sync();

  Options o_;
  DateWindowModalModel model_;
  RangeSlider* slider_ = nullptr;
  QLabel* startLabel_ = nullptr;
  QLabel* endLabel_ = nullptr;
  QLabel* empty_ = nullptr;
  PressableWidget* clear_ = nullptr;
  std::map<int, PressableWidget*> presets_;
};

// The modal over a holder's lists.
QWidget* buildFilterDateModal(LibraryListHolder& holder, DateWindowModalModel::Kind kind);
// The test modal over the holder's lists, wired as the test table wires it: choosing the active preset
// clears the date window.
QWidget* buildTestFilterDateModal(TestCubit& cubit);
// The report modal; the holder itself clears the window when the preset is the active one.
QWidget* buildReportFilterDateModal(ReportCubit& cubit);
