#pragma once

#include "framework/cubit.h"
#include "library_screens/domain/library_date_windows.h"
#include "library_screens/domain/library_filter_enums.h"
#include "library_screens/domain/library_list_filters.h"
#include "library_screens/domain/library_ports.h"
#include "shared_ui/models/check_box_model.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// What the list views and the date modal need of a library holder, whatever it lists.
class LibraryListHolder {
 public:
  virtual ~LibraryListHolder() = default;

  // The holder's state-change signal.
  virtual const framework::CubitBase* changes() const = 0;
  virtual bool isLoading() const = 0;
  virtual bool isFilterEnabled() const = 0;
  virtual std::size_t visibleCount() const = 0;
  // The creation stamps of the whole list of the current source.
  virtual std::vector<std::int64_t> wholeListStamps() const = 0;
  virtual FilterDateRangeEnum dateRange() const = 0;
  virtual double sliderStart() const = 0;
  virtual double sliderEnd() const = 0;

  // A word on the list beside its rows (a load under way or failed), empty when none.
  virtual QString notice() const { return {}; }

  virtual void setFilterStatus() = 0;
  virtual void handleSearchString(const QString& text) = 0;
  virtual void clearFilterSettings() = 0;
  virtual void handleFilterDate(FilterDateRangeEnum preset) = 0;
  virtual void clearDateFilter() = 0;
  virtual void handleRangeSelectionData(const QDateTime& start, const QDateTime& end) = 0;

  // The check-box option lists, by their index in the holder's filter order.
  virtual std::vector<CheckBoxModel>& optionList(std::size_t list) = 0;
  virtual void selectOption(std::size_t list, const CheckBoxModel& option) = 0;
  virtual void searchOptions(std::size_t list, const QString& text) = 0;
  virtual void clearOptions(std::size_t list) = 0;
};

// One check-box filter of a list: the settings' option list and the item's title in it.
template <typename Item, typename Settings>
struct LibraryOptionField {
  std::vector<CheckBoxModel> Settings::*options;
  QString (*title)(const Item&);
};

// The filter-and-date-window holder over one item type. Traits give:
//   Item, Settings, State, Status;
//   kOptions: the option filters in filter order, kDeviceTypes: the index of the device-type filter;
//   deviceTitle(item), matchesSearch(lowerText, item);
//   kEmptyListEmitsOnly: a new empty list is emitted as it is, options and window untouched.
// The whole list is held in its source order until a full span orders it oldest first; every filter
// run builds the visible list anew from it.
template <typename Traits>
class LibraryListCubit : public framework::Cubit<typename Traits::State>, public LibraryListHolder {
 public:
  using Item = typename Traits::Item;
  using Settings = typename Traits::Settings;
  using State = typename Traits::State;
  using Status = typename Traits::Status;
  using Order = decltype(Settings::order);
  static constexpr std::size_t kOptionCount = Traits::kOptions.size();

  const framework::CubitBase* changes() const override { return this; }
  bool isLoading() const override { return this->state().status == Status::loading; }
  bool isFilterEnabled() const override { return this->state().isFilterEnabled; }
  std::size_t visibleCount() const override { return State::itemsOf(this->state()).size(); }
  std::vector<std::int64_t> wholeListStamps() const override {
    std::vector<std::int64_t> out;
    out.reserve(items_.size());
    for (const auto& item : items_) out.push_back(item.createdAt);
    return out;
  }
  FilterDateRangeEnum dateRange() const override { return _filterSettings->dateRange; }
  double sliderStart() const override { return _filterSettings->start; }
  double sliderEnd() const override { return _filterSettings->end; }

  void setFilterStatus() override {
    _isFilterEnabled = !_isFilterEnabled;
    this->emitState(this->state().copyWith({.isFilterEnabled = _isFilterEnabled}));
  }

  void handleSearchString(const QString& text) override {
    _searchString = text;
    filter();
  }

  void clearFilterSettings() override {
    _searchString.clear();
    // Reset in place: the filter views hold the record by reference.
    *_filterSettings = Settings{};
    setFilterStatus();
    rebuildOptions();
    setFullSpan();
    visible_ = items_;
    emitList();
  }

  void handleFilterDate(FilterDateRangeEnum preset) override {
    if (preset == _filterSettings->dateRange) {
      clearDateFilter();
    } else {
      _filterSettings->dateRange = preset;
    }
    if (const auto window = library_dates::presetWindow(_filterSettings->dateRange, library_dates::now())) {
      _startDateAt = window->start;
      _endDateAt = window->end;
    } else if (!items_.empty()) {
      setFullSpan();
    }
    filter();
  }

  void clearDateFilter() override {
    _filterSettings->start = 0.0;
    _filterSettings->end = 100.0;
    _filterSettings->dateRange = FilterDateRangeEnum::none;
    visible_ = items_;
    setFullSpan();
    filter();
  }

  void handleRangeSelectionData(const QDateTime& start, const QDateTime& end) override {
    const DateWindow window = library_dates::customWindow(start, end);
    _startDateAt = window.start;
    _endDateAt = window.end;
    _filterSettings->dateRange = FilterDateRangeEnum::none;
    filter();
  }

  std::vector<CheckBoxModel>& optionList(std::size_t list) override {
    return (*_filterSettings).*(Traits::kOptions[list].options);
  }
  void selectOption(std::size_t list, const CheckBoxModel& option) override {
    library_filters::copySelection(option, optionList(list), originals_[list]);
    filter();
  }
  void searchOptions(std::size_t list, const QString& text) override {
    library_filters::searchOptions(optionList(list), originals_[list], text);
    emitList();
  }
  void clearOptions(std::size_t list) override {
    library_filters::unselectAll(originals_[list]);
    optionList(list) = originals_[list];
    searchOptions(list, {});
  }

  void handleDeviceSelection(const CheckBoxModel& option) { selectOption(Traits::kDeviceTypes, option); }
  void searchDeviceTypeString(const QString& text) { searchOptions(Traits::kDeviceTypes, text); }
  void clearDeviceTypeFilter() { clearOptions(Traits::kDeviceTypes); }

  void handleOrderByDeviceType() { sortBy(&Order::orderByDevice, Traits::deviceTitle); }
  void handleOrderByDate() {
    sortBy(&Order::orderByDate, [](const Item& item) { return item.createdAt; });
  }

  const std::shared_ptr<Settings>& filterSettings() const { return _filterSettings; }
  // Every option of a filter over the current list (the same records as the shown ones).
  const std::vector<CheckBoxModel>& originalOptions(std::size_t list) const { return originals_[list]; }
  const std::vector<CheckBoxModel>& originalDeviceTypes() const { return originals_[Traits::kDeviceTypes]; }
  // The current instrument's id, read each time: opening a test or a report elsewhere (Analysis) makes
  // another instrument current while this holder lives on.
  QString deviceId() const { return device_.currentId ? device_.currentId() : QString(); }
  DateWindow dateWindow() const { return {_startDateAt, _endDateAt}; }

 protected:
  // Takes the first state and resolves the current instrument without a message.
  explicit LibraryListCubit(LibraryDevicePort device)
      : framework::Cubit<State>(State{}), device_(std::move(device)) {
    _startDateAt = library_dates::now();
    _endDateAt = _startDateAt.addSecs(library_dates::kDayEndSeconds);
    if (device_.resolve) device_.resolve();
  }

  // A new list of the current source: held and visible, then processed.
  void setItems(std::vector<Item> items) {
    items_ = std::move(items);
    visible_ = items_;
    process();
  }

  // No current instrument: nothing held, nothing shown.
  void emitNoItems() {
    items_.clear();
    visible_.clear();
    this->emitState(this->state().copyWith({.status = Status::initial, .items = std::vector<Item>{}}));
  }

  // A new list drops every option selection and resets the window; the search text and the stored
  // preset stay.
  void process() {
    if (Traits::kEmptyListEmitsOnly && items_.empty()) {
      emitList();
      return;
    }
    rebuildOptions();
    visible_ = items_;
    if (!items_.empty()) setFullSpan();
    filter();
  }

  void emitList() {
    this->emitState(this->state().copyWith({.status = stillLoading() ? Status::loading : Status::initial,
                                            .items = visible_,
                                            .filterSettings = _filterSettings}));
  }
  // Whether the list is still on its way, with nothing to show yet.
  virtual bool stillLoading() const { return false; }

  // Sorts the visible list by the key in the direction the flag holds; no filter runs.
  template <typename Key>
  void sortBy(OrderByEnum Order::*flag, Key key) {
    library_filters::sortByFlag(visible_, _filterSettings->order.*flag, key);
    emitList();
  }

  // Opening an item makes its instrument the current one.
  void setCurrentDevice(const std::optional<QString>& id) {
    if (device_.setCurrentId) device_.setCurrentId(id.value_or(QString()));
  }

  LibraryDevicePort device_;
  std::vector<Item> items_;
  std::vector<Item> visible_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 private:
  void rebuildOptions() {
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      optionList(i) = library_filters::distinctOptions(items_, Traits::kOptions[i].title);
      originals_[i] = optionList(i);
    }
  }

  void setFullSpan() {
    const DateWindow span = library_dates::fullSpan(items_, library_dates::now());
    _startDateAt = span.start;
    _endDateAt = span.end;
  }

  void filter() {
    std::vector<Item> list = items_;
    for (std::size_t i = 0; i < kOptionCount; ++i) {
      const auto titles = library_filters::selectedTitles(optionList(i));
      if (titles.isEmpty()) continue;
      const auto title = Traits::kOptions[i].title;
      std::erase_if(list, [&](const Item& item) { return !titles.contains(title(item)); });
    }
    if (!_searchString.isEmpty()) {
      const QString text = _searchString.toLower();
      std::erase_if(list, [&](const Item& item) { return !Traits::matchesSearch(text, item); });
    }
    const DateWindow window{_startDateAt, _endDateAt};
    std::erase_if(list, [&](const Item& item) { return !library_dates::contains(window, item.createdAt); });

    library_filters::orderNewestFirst(list);
    _filterSettings->order.orderByDate = OrderByEnum::asc;
    visible_ = std::move(list);
    emitList();
  }

  std::shared_ptr<Settings> _filterSettings = std::make_shared<Settings>();
  std::array<std::vector<CheckBoxModel>, kOptionCount> originals_;
  QString _searchString;
  bool _isFilterEnabled = false;
  QDateTime _startDateAt;
  QDateTime _endDateAt;
};
