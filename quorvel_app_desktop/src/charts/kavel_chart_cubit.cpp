/*
 * Feeds a chart page for one recorded test: it loads the test, builds level, histogram, dose and
 * octave series from its records, and publishes them as states. A delivered test passes through
 * _onTestData, _processData for the whole-test work and _processGraphData for the selection, and
 * ends in a delayed _update that fills the visible page and emits. Handlers for cuts work on
 * _modifiedTestData, while _originalTestData keeps the copy that a cancelled edit returns to. Page
 * size, page index and zoom divider are shared by these steps, so the page list has to be rebuilt
 * before limits are computed from it.
 */
#include "charts/kavel_chart_cubit.h"

#include <algorithm>
#include <cmath>

#include "date_time_helper.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/services/kavel_dosimeter_standard_service.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "navigation/controllers/navigation_controller.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "quorvel_async/scheduler.h"
#include "zorp_exception/core/zorp_exception_helper.h"

namespace {

using D = KavelChartDosimetersEnum;
// The order counts: _processDosimeterData pairs entry n of each list with dose number n + 1.
constexpr D kMicDosimeters[] = {D::micOne, D::micTwo, D::micThree};
constexpr D kMireDosimeters[] = {D::mireOne, D::mireTwo, D::mireThree};

// Any number other than 1 or 2 reads the third dose, so callers must keep to 1 to 3.
double doseOf(const KavelChannelDataModel& r, int number) {
  return number == 1 ? r.doseOne : number == 2 ? r.doseTwo : r.doseThree;
}

// Half away from zero, as the page ranges round.
int roundHalfAway(double v) { return static_cast<int>(std::round(v)); }

}  // namespace

// The shared models are allocated up front because the methods dereference them without a null
// check. Subscribing in the body, after the initialisers, means that a delivery finds them in
// place.
KavelChartCubit::KavelChartCubit(KavelTestFileService& testFileService)
    : framework::Cubit<KavelChartState>(KavelChartState{}),
      _testFileService(testFileService),
      _originalTestData(std::make_shared<KavelTestModel>()),
      _modifiedTestData(std::make_shared<KavelTestModel>()),
      _chartSettings(std::make_shared<KavelChartSettingsModel>()),
      _currentTestData(std::make_shared<KavelCurrentTestDataModel>()),
      _chartDataSelection(std::make_shared<KavelChartSelectionModel>()) {
  // The listener holds a raw this, so the subscription has to end before the object does;
  // dispose() cancels it.
  _testSubscription = _testFileService.streamTestData().listen(
      [this](const KavelTestFileService::Result& r) { _onTestData(r.first, r.second); });
}

// Callbacks still queued by _later hold a raw this. Clearing the flag makes one that can still
// lock it do nothing.
KavelChartCubit::~KavelChartCubit() {
  *_alive = false;
  _handBack.abortAll();  // a sum still being made resumes nothing
}

void KavelChartCubit::dispose() { _testSubscription.cancel(); }

// Runs fn after the delay unless the holder has gone: then the weak pointer no longer locks, or
// the flag reads false, and fn is dropped. The check does not hold off destruction, so it relies
// on callbacks and destructor sharing one thread.
void KavelChartCubit::_later(std::int64_t delayMs, std::function<void()> fn) {
  std::weak_ptr<bool> alive = _alive;
  quorvel::Scheduler::instance().singleShot(delayMs, [alive, fn = std::move(fn)] {
    if (auto a = alive.lock(); a && *a) fn();
  });
}

// ---- Opening and processing -------------------------------------------------------------------

void KavelChartCubit::init() {
  // The order matters: the reset installs fresh settings, the page size is read from those
  // settings, and the load comes last so that its delivery lands on cleared data.
  _resetCubitData();
  _calculatePaginationTimeSettings();
  _loadTest();
}

// The shared models are replaced rather than cleared, so anyone still holding an earlier pointer
// sees no change in it.
void KavelChartCubit::_resetCubitData() {
  _originalTestData = std::make_shared<const KavelTestModel>();
  _deliveredTestData.reset();
  _modifiedTestData = std::make_shared<KavelTestModel>();
  // Nothing of the test shown before is held while the next one is read: its log's memory is
  // then reused for the next log instead of fresh pages.
  _modifiedTestDataPaginated.clear();
  // The new _currentTestData below has no histograms. A key left over from before could match and
  // make the histogram step return early, leaving them empty.
  _histogramKey.reset();
  _currentTestData = std::make_shared<KavelCurrentTestDataModel>();
  _chartSettings = std::make_shared<KavelChartSettingsModel>();
  emitState(state().copyWith({.status = KavelChartStatus::loading,
                              .test = _modifiedTestData,
                              .currentChartData = _currentTestData,
                              .chartSettings = _chartSettings,
                              .operation = KavelChartOperationEnum::none}));
}

// The returned status only decides whether the failed state is shown; the test itself arrives
// through the stream subscription, in _onTestData.
void KavelChartCubit::_loadTest() {
  if (!_testFileService.get(_testPath).isSuccess()) _updateError();
}

// A failed status or a null test ends in the failed state and leaves the current models as they
// are. An empty test skips processing and goes to _handleTestDataSize, where a size of 0 or 1
// becomes noData.
void KavelChartCubit::_onTestData(const ResponseStatusModel& status,
                                  const std::shared_ptr<const KavelTestModel>& test) {
  if (!status.isSuccess() || !test) {
    _updateError();
    return;
  }
  // The decoded test is shared read-only between the listeners; the holder edits its own copy.
  _modifiedTestData = std::make_shared<KavelTestModel>(*test);
  // Kept so that _processData(true) can adopt it as the unedited copy; it is let go there.
  _deliveredTestData = test;
  _currentChartSize = _modifiedTestData->length;
  if (_currentChartSize == 0) {
    _handleTestDataSize();
    return;
  }
  // The standards must be picked before the deferred processing, since the level series and
  // histograms are computed with them.
  _handleInitialSettings();
  // _processData has to run first: the limits and the selection that _processGraphData sets depend
  // on the page list and page index it leaves behind.
  _later(0, [this] {
    _processData(true);
    _processGraphData(KavelChartStatus::initial, true);
  });
}

// Switches on the channels the test has, with only their first dosimeter shown. A channel the test
// lacks keeps the settings it had.
void KavelChartCubit::_handleInitialSettings() {
  const ActiveChannelEnum channels = _modifiedTestData->enabledChannels;
  if (channels.hasMic()) {
    _chartSettings->isMicActivated = true;
    _chartSettings->showMicDosimeterOne = true;
  }
  if (channels.hasMire()) {
    _chartSettings->isMireActivated = true;
    _chartSettings->showMireDosimeterOne = true;
  }
  _handleDosimeterSettings();
}

// Redoes all work that depends on the whole test. The page size is refreshed before _paginate uses
// it, and the unedited copy is taken before the metrics step is handed the editable test. The page
// index ends at 0, so a caller that wants to stay on a page must restore it afterwards.
void KavelChartCubit::_processData(bool isInitial) {
  _calculatePaginationTimeSettings();
  _paginate();
  if (isInitial) {
    // The delivered test is still equal to the shown one here and is never changed: it serves as
    // the unedited copy without copying a day of records once more.
    _originalTestData =
        _deliveredTestData
            ? std::move(_deliveredTestData)
            : std::make_shared<const KavelTestModel>(KavelTestModel::clone(*_modifiedTestData));
    _deliveredTestData.reset();
  }
  _processDosimeterData();
  _processOctaveData();
  _processMetricsData();
  _currentPageIndex = 0;
  // The highest page index, not the page count: three pages give 2, and an empty list gives 0
  // instead of -1.
  _currentMaxPages = std::max<int>(0, static_cast<int>(_modifiedTestDataPaginated.size()) - 1);
}

// Prepares limits and selection, then queues the redraw. Loading is never carried on: a current
// loading status becomes initial and a forced one is ignored, while edit survives a page change.
// The status is settled here, not when the timer fires. The selected points are looked up again
// only with setRange.
void KavelChartCubit::_processGraphData(std::optional<KavelChartStatus> forcedStatus, bool setRange) {
  KavelChartStatus status =
      state().status == KavelChartStatus::loading ? KavelChartStatus::initial : state().status;
  if (forcedStatus && *forcedStatus != KavelChartStatus::loading) status = *forcedStatus;
  _setDataSelectionLimits();
  _setSelectorRange();
  if (setRange) _setDataSelectionItems();
  _later(100, [this, status] { _update(status); });
}

// The series must be filled before the emit. Both fill steps may leave a series size in
// _currentTestData->length; the closing _handleTestDataSize puts the test's length back and
// replaces the state with noData when the test is too short.
void KavelChartCubit::_update(KavelChartStatus status) {
  _handleChartDataUpdate();
  _handleHistogramChartDataUpdate();
  emitState(state().copyWith({.status = status,
                              .test = _modifiedTestData,
                              .chartDataSelection = _chartDataSelection,
                              .currentChartData = _currentTestData,
                              .chartSettings = _chartSettings,
                              .operation = KavelChartOperationEnum::refresh,
                              .currentPagination = _currentPageIndex,
                              .maxPagination = _currentMaxPages}));
  _handleTestDataSize();
}

// Tells whether there is enough to draw, which takes at least two records. With 0 or 1 it emits
// noData and returns false, so callers that go on to process should test the result. It also
// brings _currentChartSize and the series length in line with the test.
bool KavelChartCubit::_handleTestDataSize() {
  KavelTestHelper::handleTestSize(*_modifiedTestData);
  _currentChartSize = _modifiedTestData->length;
  _currentTestData->length = _currentChartSize;
  if (_currentChartSize > 1) return true;
  _updateNotData();
  return false;
}

void KavelChartCubit::_updateError() {
  emitState(
      state().copyWith({.status = KavelChartStatus::failed, .operation = KavelChartOperationEnum::refresh}));
}

void KavelChartCubit::_updateNotData() {
  emitState(state().copyWith({.status = KavelChartStatus::noData,
                              .currentChartData = _currentTestData,
                              .chartSettings = _chartSettings,
                              .operation = KavelChartOperationEnum::refresh}));
}

void KavelChartCubit::_updateSettings() {
  emitState(
      state().copyWith({.chartSettings = _chartSettings, .operation = KavelChartOperationEnum::settings}));
}

void KavelChartCubit::_updateOperation() {
  emitState(state().copyWith({.operation = KavelChartOperationEnum::processing}));
}

// ---- Series ---------------------------------------------------------------------------------------

void KavelChartCubit::_paginate() {
  // Pages are index ranges, not copies of records. With 7300 records and a page size of 3600 the
  // starts are 0, 3600 and 7200, and the last page holds 100. A negative length counts as 0, and a
  // size of at least 1 keeps the loop moving.
  _modifiedTestDataPaginated.clear();
  const int count = static_cast<int>(std::max<std::int64_t>(0, _modifiedTestData->length));
  const int size = std::max(1, _maxPageSize);
  for (int start = 0; start < count; start += size)
    _modifiedTestDataPaginated.push_back({start, std::min(size, count - start)});
}

// Builds the level series of the current page only. Without pages the former series stay as they
// are.
void KavelChartCubit::_handleChartDataUpdate() {
  if (_modifiedTestDataPaginated.empty()) return;
  const KavelChartPage page = _modifiedTestDataPaginated[static_cast<std::size_t>(
      std::clamp<int>(_currentPageIndex, 0, static_cast<int>(_modifiedTestDataPaginated.size()) - 1))];
  // The page's records are read where they stand in the test's lists.
  const auto series = [&page, this](const KavelRecordList& all, D d) {
    // Pages are cut from the test's length, which may differ from the size of one channel's list.
    // Clipping both ends gives a shorter or empty range instead of a read past the end.
    const auto from = std::min<std::size_t>(static_cast<std::size_t>(page.start), all.size());
    const auto to = std::min<std::size_t>(from + static_cast<std::size_t>(page.length), all.size());
    return KavelTestHelper::handleInstantChartDataUpdate(_chartSettings->standard(d), all, from, to);
  };
  const ActiveChannelEnum channels = _modifiedTestData->enabledChannels;
  if (channels.hasMic()) {
    for (D d : kMicDosimeters) _currentTestData->instant(d) = series(_modifiedTestData->micData, d);
    _currentTestData->length = static_cast<std::int64_t>(_currentTestData->instantMicThree.size());
  }
  if (channels.hasMire()) {
    for (D d : kMireDosimeters) _currentTestData->instant(d) = series(_modifiedTestData->mireData, d);
    // With both channels enabled this count replaces the one from the mic series.
    _currentTestData->length = static_cast<std::int64_t>(_currentTestData->instantMireThree.size());
  }
}

// Samples the running dose over the whole test, one point per interval, so it does not depend on
// the page. The series are cleared first, which leaves them empty for disabled channels and for
// tests with fewer than two records.
void KavelChartCubit::_processDosimeterData() {
  const KavelTestModel& test = *_modifiedTestData;
  const auto count = static_cast<std::int64_t>(test.length);
  for (D d : kMicDosimeters) _currentTestData->dosimeter(d).clear();
  for (D d : kMireDosimeters) _currentTestData->dosimeter(d).clear();
  if (count < 2) return;
  std::int64_t step = _chartSettings->dosimeterInterval.seconds();
  // A test shorter than one interval still gets its first and last point: 10 records with a step
  // of 60 give a step of 9, hence positions 0 and 9.
  if (count < step) step = count - 1;
  const auto add = [this](const KavelRecordList& records, std::int64_t p, const D(&list)[3]) {
    // The position comes from the test's length, so a channel with fewer records simply adds no
    // point here.
    if (p >= static_cast<std::int64_t>(records.size())) return;
    const KavelChannelDataModel& r = records[static_cast<std::size_t>(p)];
    for (int n = 0; n < 3; ++n)
      _currentTestData->dosimeter(list[n]).emplace_back(r.duration, doseOf(r, n + 1));
  };
  const bool mic = test.enabledChannels.hasMic();
  const bool mire = test.enabledChannels.hasMire();
  for (std::int64_t p = 0; p < count; p += step) {
    if (mic) add(test.micData, p, kMicDosimeters);
    if (mire) add(test.mireData, p, kMireDosimeters);
  }
  // Adds the last record when the steps missed it, so the curve reaches the end of the test. With
  // 100 records and a step of 60 the loop takes 0 and 60, and 99 % 60 is 39, so 99 is added.
  // Without the check an exact hit would be added twice.
  if ((count - 1) % step != 0) {
    if (mic) add(test.micData, count - 1, kMicDosimeters);
    if (mire) add(test.mireData, count - 1, kMireDosimeters);
  }
}

void KavelChartCubit::_handleHistogramChartDataUpdate() {
  const ActiveChannelEnum channels = _modifiedTestData->enabledChannels;
  // A histogram covers the whole test: a redraw of another page of the same records under the
  // same weightings finds it as it was.
  HistogramKey key{_modifiedTestData->micData, _modifiedTestData->mireData, channels, {}};
  // A setting that changes a histogram belongs in this key; otherwise a change to it would leave
  // the old histogram standing.
  for (D d : kMicDosimeters) key.weights.push_back(_chartSettings->standard(d).weight);
  for (D d : kMireDosimeters) key.weights.push_back(_chartSettings->standard(d).weight);
  if (_histogramKey && _histogramKey->same(key)) return;
  _histogramKey = std::move(key);
  if (channels.hasMic()) {
    for (D d : kMicDosimeters)
      _currentTestData->histogram(d) = KavelTestHelper::handleHistogramChartDataUpdate(
          _chartSettings->standard(d), _modifiedTestData->micData);
    _currentTestData->length = static_cast<std::int64_t>(_currentTestData->histogramMicThree.size());
  }
  if (channels.hasMire()) {
    for (D d : kMireDosimeters)
      _currentTestData->histogram(d) = KavelTestHelper::handleHistogramChartDataUpdate(
          _chartSettings->standard(d), _modifiedTestData->mireData);
    _currentTestData->length = static_cast<std::int64_t>(_currentTestData->histogramMireThree.size());
  }
}

// Fills the octave means either at once or, for an enabled channel that reads its log and has
// cuts, through _sumOctaves. On that second path _currentTestData keeps its former means until the
// new ones are ready.
void KavelChartCubit::_processOctaveData() {
  const KavelTestModel& test = *_modifiedTestData;
  const auto walks = [](const KavelRecordList& records, bool enabled) {
    return enabled && records.readsLog() && records.cutCount() > 0;
  };
  // Raised on the direct path too, so that a sum still running from before is recognised as stale.
  // If a cut starts request 5 and a cancelled edit makes it 6, the result of 5 is dropped instead
  // of overwriting the newer means.
  const std::uint64_t request = ++_octaveRequest;
  // An opened test's sums were made by the decoder; a cut log's are read once more, off this thread.
  if (!walks(test.micData, test.enabledChannels.hasMic()) &&
      !walks(test.mireData, test.enabledChannels.hasMire())) {
    KavelTestHelper::handleOctavesChartData(test, *_currentTestData);
    return;
  }
  KavelTestModel records;  // what the means read, as values sharing the records
  records.length = test.length;
  records.enabledChannels = test.enabledChannels;
  records.micOctaveMode = test.micOctaveMode;
  records.mireOctaveMode = test.mireOctaveMode;
  records.micData = test.micData;
  records.mireData = test.mireData;
  _octaveSums = _sumOctaves(request, std::move(records));
}

// The records are taken by value because the coroutine goes on after its caller has returned; a
// reference to the caller's local would dangle.
QCoro::Task<> KavelChartCubit::_sumOctaves(std::uint64_t request, KavelTestModel records) {
  std::function<std::shared_ptr<KavelCurrentTestDataModel>()> sum = [records = std::move(records)] {
    // The sum writes into a model of its own, so the work off this thread never touches the
    // _currentTestData that the charts read.
    auto means = std::make_shared<KavelCurrentTestDataModel>();
    KavelTestHelper::handleOctavesChartData(records, *means);
    return means;
  };
  const std::optional<std::shared_ptr<KavelCurrentTestDataModel>> means =
      co_await _handBack.run<std::shared_ptr<KavelCurrentTestDataModel>>(*_sums, std::move(sum));
  // This check must stay ahead of the next one, which reads a member and so needs a living holder.
  if (!means) co_return;                     // the holder went meanwhile
  if (request != _octaveRequest) co_return;  // the test changed again meanwhile
  // Only the two octave series are taken over; the rest of the result was never filled.
  _currentTestData->octavesMic = std::move((*means)->octavesMic);
  _currentTestData->octavesMire = std::move((*means)->octavesMire);
  emitState(state().copyWith(
      {.currentChartData = _currentTestData, .operation = KavelChartOperationEnum::refresh}));
}

void KavelChartCubit::_processMetricsData() {
  KavelTestHelper::handleDosimeterMetrics(*_modifiedTestData);
  KavelTestHelper::handleChannelMetrics(*_modifiedTestData);
}

// ---- Paging, zoom and selection ----------------------------------------------------------------------

int KavelChartCubit::_pageLength() const {
  // An index without a page, as with an empty list, counts as length 0. The limits then cross:
  // with index 0 and no divider, min is 0 and max is -1.
  if (_currentPageIndex < 0 || _currentPageIndex >= static_cast<int>(_modifiedTestDataPaginated.size()))
    return 0;
  return _modifiedTestDataPaginated[static_cast<std::size_t>(_currentPageIndex)].length;
}

// Limits are positions in the whole test, not within the page. On page 1 with size 3600, a full
// page and a divider of 450, min is 3600 + 450 = 4050 and max is 3600 + 3600 - 450 - 1 = 6749.
int KavelChartCubit::_getMinPage() const { return _currentPageIndex * _maxPageSize + _currentDivider; }

// The upper limit is inclusive, hence the - 1. It uses the real page length, as the last page may
// be shorter than _maxPageSize.
int KavelChartCubit::_getMaxPage() const {
  return _currentPageIndex * _maxPageSize + _pageLength() - _currentDivider - 1;
}

// The default selection runs from the middle of the visible span to three quarters of it. For
// limits 0 and 3599 the start is 1799.5, rounded to 1800, and the end is 2699.25, rounded to 2699.
int KavelChartCubit::_getStartPageRange() const {
  const double min = _getMinPage();
  const double max = _getMaxPage();
  return roundHalfAway(max - (max - min) * 0.5);
}

int KavelChartCubit::_getEndPageRange() const {
  const double min = _getMinPage();
  const double max = _getMaxPage();
  return roundHalfAway(max - (max - min) * 0.25);
}

// A bound that is not given falls back to the edge of the current page, narrowed by the zoom
// divider.
void KavelChartCubit::_setDataSelectionLimits(std::optional<int> min, std::optional<int> max) {
  _chartDataSelection->min = min.value_or(_getMinPage());
  _chartDataSelection->max = max.value_or(_getMaxPage());
}

void KavelChartCubit::_setSelectorRange() {
  const int end = _getEndPageRange();
  int start = _getStartPageRange();
  // A very short span can round both ends to one position: limits 0 and 1 give 1 and 1, so the
  // start moves to 0. On a single record at 0 the start becomes -1, which _getNeutralSelectedItem
  // clamps back to 0.
  if (start == end) start -= 1;
  _chartDataSelection->currentSelectRange =
      std::make_pair(static_cast<double>(start), static_cast<double>(end));
}

// Returns the record under one end of the selection, or nothing without records or a selection.
// The mic list is used only when mic is the sole channel; with both enabled the record comes from
// the mire list.
std::optional<KavelChannelDataModel> KavelChartCubit::_getNeutralSelectedItem(bool isStart) const {
  const KavelTestModel& test = *_modifiedTestData;
  const auto& records = test.enabledChannels == ActiveChannelEnum::mic ? test.micData : test.mireData;
  if (records.empty() || !_chartDataSelection->currentSelectRange) return std::nullopt;
  const double raw = isStart ? _chartDataSelection->currentSelectRange->first
                             : _chartDataSelection->currentSelectRange->second;
  // Taking at least 1 for the length keeps last at 0 or above, so the clamp below has ordered
  // bounds even for a test of length 0.
  const auto last = static_cast<std::int64_t>(std::min<std::size_t>(
                        records.size(), static_cast<std::size_t>(std::max<std::int64_t>(1, test.length)))) -
                    1;
  // Positions arrive as doubles from the chart; the fraction is cut off, so 1800.9 selects record
  // 1800.
  const std::int64_t position = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::trunc(raw)), 0, last);
  return records[static_cast<std::size_t>(position)];
}

// Turns a selection end into a list position by matching the record's duration. The match is
// needed because, with both channels enabled, the record comes from the mire list while the
// position is sought in the mic list. No record or no match gives 0, which looks the same as the
// first record.
int KavelChartCubit::_getSelectedIntPosition(bool isStart) const {
  const std::optional<KavelChannelDataModel> item = _getNeutralSelectedItem(isStart);
  if (!item) return 0;
  const KavelTestModel& test = *_modifiedTestData;
  const auto& records = test.enabledChannels.hasMic() ? test.micData : test.mireData;
  // Durations grow with the position, so the record at the same position is nearly always the one.
  const auto guess = static_cast<std::size_t>(std::max<std::int64_t>(0, item->index));
  if (guess < records.size() && records.duration(guess) == item->duration) {
    // Stepping back to the first record of equal duration gives the same answer as the scan from
    // the front below.
    std::size_t p = guess;
    while (p > 0 && records.duration(p - 1) == item->duration) --p;
    return static_cast<int>(p);
  }
  for (std::size_t p = 0; p < records.size(); ++p)
    if (records.duration(p) == item->duration) return static_cast<int>(p);
  return 0;
}

std::optional<ChartDataModel> KavelChartCubit::_getSelectedDataItem(const KavelStandardModel& standard,
                                                                    int position,
                                                                    ActiveChannelEnum channel) const {
  const KavelTestModel& test = *_modifiedTestData;
  const auto& records = channel.hasMic() ? test.micData : test.mireData;
  const auto count = std::min<std::int64_t>(test.length, static_cast<std::int64_t>(records.size()));
  // The count is the smaller of test length and list size, so a position that one channel lacks
  // yields no point instead of a read past its end.
  if (position < 0 || position > count - 1) return std::nullopt;
  const KavelChannelDataModel& r = records[static_cast<std::size_t>(position)];
  // Only the first record may have a duration of zero; further on, such a record is treated as
  // having no point.
  if (position > 0 && r.duration.count() == 0) return std::nullopt;
  return ChartDataModel(r.duration, r.level(standard.weight));
}

// Writes the start and end points of the enabled channels only. Points of a disabled channel stay
// as they were in the selection passed in.
void KavelChartCubit::_fillSelectionPoints(KavelChartSelectionModel& selection, int start, int end) const {
  const ActiveChannelEnum channels = _modifiedTestData->enabledChannels;
  if (channels.hasMic()) {
    for (D d : kMicDosimeters) {
      selection.start(d) = _getSelectedDataItem(_chartSettings->standard(d), start, ActiveChannelEnum::mic);
      selection.end(d) = _getSelectedDataItem(_chartSettings->standard(d), end, ActiveChannelEnum::mic);
    }
  }
  if (channels.hasMire()) {
    for (D d : kMireDosimeters) {
      selection.start(d) = _getSelectedDataItem(_chartSettings->standard(d), start, ActiveChannelEnum::mire);
      selection.end(d) = _getSelectedDataItem(_chartSettings->standard(d), end, ActiveChannelEnum::mire);
    }
  }
}

void KavelChartCubit::_setDataSelectionItems() {
  _fillSelectionPoints(*_chartDataSelection, _getSelectedIntPosition(true), _getSelectedIntPosition(false));
}

// Unlike _setDataSelectionItems, which edits the current object, this builds a new one and swaps
// it in, so an earlier pointer keeps its old values. The selected range is carried over because
// the position lookups read it from the old object.
void KavelChartCubit::_updateChartDataSelection() {
  auto next = std::make_shared<KavelChartSelectionModel>();
  next->min = _getMinPage();
  next->max = _getMaxPage();
  next->currentSelectRange = _chartDataSelection->currentSelectRange;
  _fillSelectionPoints(*next, _getSelectedIntPosition(true), _getSelectedIntPosition(false));
  _chartDataSelection = next;
}

// The number of records trimmed from each side of the page. A page of 3600 at factor 0.75 gives
// 3600 * 0.25 / 2 = 450, and factor 1 gives 0.
int KavelChartCubit::_getCurrentDivider() const {
  return static_cast<int>(std::floor(_pageLength() * (1.0 - _currentZoomFactor) / 2.0));
}

// Counts zoom-in clicks less all others, never below zero. Back at zero the factor is set to
// exactly 1.0, so the divider returns to 0 whatever factor the chart last reported.
void KavelChartCubit::_handleZoomBalance(const QString& direction) {
  _zoomBalance = std::max(0, _zoomBalance + (direction == QLatin1String("in") ? 1 : -1));
  if (_zoomBalance == 0) _currentZoomFactor = 1.0;
}

void KavelChartCubit::_resetZoomAndPan() {
  _zoomBalance = 0;
  _currentZoomFactor = 1.0;
  _currentDivider = 0;
}

// Any direction other than "next" goes back a page. Both ends hold: a step past the last or first
// page redraws the same one.
void KavelChartCubit::handlePagination(const QString& direction) {
  if (direction == QLatin1String("next")) {
    _currentPageIndex = _currentPageIndex < _currentMaxPages ? _currentPageIndex + 1 : _currentMaxPages;
  } else {
    _currentPageIndex = std::max(0, _currentPageIndex - 1);
  }
  _processGraphData();
}

void KavelChartCubit::handleZoomClick(const QString& direction) {
  // With nothing trimmed there is nothing to zoom out of, so the click is ignored and the balance
  // stays unchanged.
  if (_currentDivider == 0 && direction != QLatin1String("in")) return;
  // Each step feeds the next: the balance may reset the factor, the divider is computed from the
  // factor, and the range and limits from the divider.
  _handleZoomBalance(direction);
  _currentDivider = std::max(0, _getCurrentDivider());
  _chartDataSelection->currentSelectRange =
      std::make_pair(static_cast<double>(_getStartPageRange()), static_cast<double>(_getEndPageRange()));
  _updateChartDataSelection();
  emitState(state().copyWith(
      {.chartDataSelection = _chartDataSelection, .operation = KavelChartOperationEnum::rebuildZoom}));
}

// Only remembers the factor and emits nothing; it takes effect when handleZoomClick computes the
// divider. An event with factor 1 and position 0 is ignored.
void KavelChartCubit::handleZoomFactor(const ChartZoomEvent& event) {
  if (event.zoomFactor == 1.0 && event.zoomPosition == 0.0) return;
  _currentZoomFactor = event.zoomFactor;
}

void KavelChartCubit::handlePanPositionFactor(const ChartRangeEvent& event) {
  if (!event.isTimeAxis) return;
  // An event with exactly these bounds is dropped before it can move the limits.
  if (event.visibleMin == 55.0 && event.visibleMax == 140.0) return;
  // The time axis counts the points of the current page; the limits are positions in the whole test.
  const int pageStart = _currentPageIndex * _maxPageSize;
  // Keeps last from falling below pageStart on an empty page, because std::clamp needs ordered
  // bounds.
  const int last = pageStart + std::max(0, _pageLength() - 1);
  // Rounds to the nearest point and shifts it to the test's positions: on page 1 with size 3600, a
  // visible minimum of 10.4 becomes 3610 and 10.5 becomes 3611. The maximum is clamped from min
  // upwards, so the limits cannot cross.
  const int min =
      std::clamp(pageStart + static_cast<int>(std::floor(event.visibleMin + 0.5)), pageStart, last);
  const int max = std::clamp(pageStart + static_cast<int>(std::floor(event.visibleMax + 0.5)), min, last);
  _setDataSelectionLimits(min, max);
}

void KavelChartCubit::handleRangeSelectionChange(std::pair<double, double> span) {
  // Stored first because _updateChartDataSelection reads the range to look up the new points.
  _chartDataSelection->currentSelectRange = span;
  _updateChartDataSelection();
  emitState(state().copyWith({.chartDataSelection = _chartDataSelection,
                              .currentChartData = _currentTestData,
                              .operation = KavelChartOperationEnum::rebuildSelect}));
  _handleTestDataSize();
}

// Finds the page by whole division: with pages of 3600 seconds, 5400 seconds lies on page 1 and
// 7200 on page 2. This fits records one second apart, since _maxPageSize uses the same seconds as
// a record count. Times beyond the test end on the last page.
void KavelChartCubit::handleGoToChartPosition(std::chrono::microseconds time) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time).count();
  const auto page = seconds / std::max(1, _chartSettings->paginationTime.seconds());
  _currentPageIndex = static_cast<int>(std::clamp<std::int64_t>(page, 0, _currentMaxPages));
  _processGraphData();
  emitState(state().copyWith({.isGoToChartEnable = true}));
  // The flag is lowered after 200 ms, later than the redraw that _processGraphData queued for 100
  // ms, so that redraw is due while the flag is still up.
  _later(200, [this] { emitState(state().copyWith({.isGoToChartEnable = false})); });
}

// ---- Settings -------------------------------------------------------------------------------------------

void KavelChartCubit::handleChannelSettingsSelect(ActiveChannelEnum channel, bool value) {
  // Switching a channel on shows its first dosimeter and leaves the other two as they are;
  // switching it off hides all three.
  if (channel == ActiveChannelEnum::mic) {
    _chartSettings->isMicActivated = value;
    if (value) {
      _chartSettings->showMicDosimeterOne = true;
    } else {
      for (D d : kMicDosimeters) _chartSettings->show(d) = false;
    }
  } else if (channel == ActiveChannelEnum::mire) {
    _chartSettings->isMireActivated = value;
    if (value) {
      _chartSettings->showMireDosimeterOne = true;
    } else {
      for (D d : kMireDosimeters) _chartSettings->show(d) = false;
    }
  }
  _updateSettings();
}

void KavelChartCubit::handleDosimeterSettings(KavelChartDosimetersEnum dosimeter, bool value) {
  _chartSettings->show(dosimeter) = value;
  _updateSettings();
}

void KavelChartCubit::handleDosimeterIntervalSettings(IntervalsEnum interval) {
  _chartSettings->dosimeterInterval = interval;
  // The interval affects only the dose series, so nothing else is computed again. The points are
  // replaced inside the shared _currentTestData.
  _processDosimeterData();
  _updateSettings();
}

void KavelChartCubit::handleChartPaginationTimeSettings(IntervalsEnum interval) {
  _chartSettings->paginationTime = interval;
  // Changes the page size only; the page list follows when _processData runs, as it does after
  // handleSaveChartSettings.
  _calculatePaginationTimeSettings();
  _updateSettings();
}

void KavelChartCubit::handleChartInteractionSettings(ChartPointerSettingsEnum pointer) {
  _chartSettings->pointer = pointer;
  _updateSettings();
}

void KavelChartCubit::_disableAllDosimeters() {
  for (D d : kMicDosimeters) _chartSettings->show(d) = false;
  for (D d : kMireDosimeters) _chartSettings->show(d) = false;
}

// Valid means that at least one dosimeter is shown. The check can also change the settings: with
// both channels off it clears the six show flags.
bool KavelChartCubit::_isSettingsValidDataToDisplay() {
  if (!_chartSettings->isMicActivated && !_chartSettings->isMireActivated) {
    _disableAllDosimeters();
    return false;
  }
  for (D d : kMicDosimeters)
    if (_chartSettings->show(d)) return true;
  for (D d : kMireDosimeters)
    if (_chartSettings->show(d)) return true;
  return false;
}

void KavelChartCubit::handleSaveChartSettings() {
  if (_isSettingsValidDataToDisplay()) {
    // This loading status turns into initial later, because _processGraphData is called below
    // without a forced status.
    emitState(state().copyWith(
        {.status = KavelChartStatus::loading, .operation = KavelChartOperationEnum::processing}));
    KavelTestHelper::processThresholdPeaks(*_modifiedTestData);
    KavelTestHelper::processOverloads(*_modifiedTestData);
    _later(0, [this] {
      _processData();
      _processGraphData(std::nullopt, true);
    });
  } else {
    _updateNotData();
  }
  // Runs for valid and invalid settings alike, and does not wait for the processing queued above.
  NavigationController::pop();
}

void KavelChartCubit::cancelChartSettings() {
  if (_isSettingsValidDataToDisplay()) {
    emitState(
        state().copyWith({.status = KavelChartStatus::initial, .operation = KavelChartOperationEnum::none}));
  } else {
    _updateNotData();
  }
}

void KavelChartCubit::_calculatePaginationTimeSettings() {
  _maxPageSize = _chartSettings->paginationTime.seconds();
}

// Looks up each dosimeter's standard by the name in the test's general info, among candidates
// taken from that same test. It must run again whenever the test object is replaced, as
// cancelChartEdit does. Disabled channels keep their standards.
void KavelChartCubit::_handleDosimeterSettings() {
  const KavelTestModel& test = *_modifiedTestData;
  const std::vector<KavelStandardModel> candidates =
      KavelDosimeterStandardService::instance().getSinglesFromTest(test);
  const auto pick = [&](D d) {
    _chartSettings->standard(d) = KavelDosimeterStandardService::getSameInstanceListFromName(
        test.generalInfo.dosimeter(d).standard, candidates);
  };
  if (test.enabledChannels.hasMic())
    for (D d : kMicDosimeters) pick(d);
  if (test.enabledChannels.hasMire())
    for (D d : kMireDosimeters) pick(d);
}

// ---- Cutting and the cut log
// ---------------------------------------------------------------------------------

void KavelChartCubit::enableChartEdit() {
  // No copy is made on entering the edit: _originalTestData already holds the test as opened or as
  // last saved.
  _handleTestDataSize();
  emitState(state().copyWith({.status = KavelChartStatus::edit}));
}

void KavelChartCubit::handleCutDataRequest() {
  _updateOperation();
  _cutTestData();
  if (_handleTestDataSize()) {
    // The divider enters the page limits, so the zoom has to be cleared before _processGraphData
    // computes them for the shortened test.
    _resetZoomAndPan();
    // The user goes on cutting on the page they were on (or the last one, when the test got shorter).
    const int page = _currentPageIndex;
    _processData();
    // This must stand between the two calls: _processData sets the index to 0 and finds the new
    // last page, and _processGraphData derives the limits from the index.
    _currentPageIndex = std::clamp(page, 0, _currentMaxPages);
    _processGraphData(std::nullopt, true);
  }
}

// Removes the selected span from each enabled channel, or returns without a change when the span
// does not fit.
void KavelChartCubit::_cutTestData() {
  const int start = _getSelectedIntPosition(true);
  const int end = _getSelectedIntPosition(false);
  // The end test also catches the 0 that _getSelectedIntPosition gives when it finds nothing. A
  // cut needs an end at least one record after its start.
  if (start < 0 || end <= 0 || end - start < 1 || end - start > _currentChartSize) return;
  // The record at end must exist in every channel that is cut.
  const ActiveChannelEnum channels = _modifiedTestData->enabledChannels;
  if ((channels.hasMic() && end >= static_cast<int>(_modifiedTestData->micData.size())) ||
      (channels.hasMire() && end >= static_cast<int>(_modifiedTestData->mireData.size())))
    return;
  // The log must be written before the cut, because it reads the records at start and end by their
  // positions in the uncut lists.
  _handleDataCutLog(start, end);
  if (channels.hasMire()) _cutAndOrderData(ActiveChannelEnum::mire, end, start);
  if (channels.hasMic()) _cutAndOrderData(ActiveChannelEnum::mic, end, start);
}

// Cuts one channel and takes the test's length and duration from what remains. Cutting 100 to 160
// removes 60 records, so 3600 become 3540 and the old record 160 stands at 100. With both channels
// enabled mic is cut last, and its values are the ones that stay.
void KavelChartCubit::_cutAndOrderData(ActiveChannelEnum channel, int end, int start) {
  auto& records = channel.hasMic() ? _modifiedTestData->micData : _modifiedTestData->mireData;
  // The list notes the cut and keeps reading its records where they are (the record at end stays).
  records.cutOut(static_cast<std::size_t>(start), static_cast<std::size_t>(end));
  // An empty list has no first or last record, and size() - 1 would wrap around.
  if (records.empty()) return;
  _modifiedTestData->duration = records.duration(records.size() - 1) - records.duration(0);
  _modifiedTestData->length = static_cast<std::int64_t>(records.size());
  _currentChartSize = _modifiedTestData->length;
}

// Records the span and how much each dose grew across it: 12.5 at start and 14.0 at end give a
// reduction of 1.5. The member pointers let one lambda fill the fields of either channel. With
// both enabled, the start and end times come from the mire records.
void KavelChartCubit::_handleDataCutLog(int start, int end) {
  KavelTestModel& test = *_modifiedTestData;
  KavelChartCutLogModel entry;
  entry.channel = test.enabledChannels;
  const auto fill = [&](const KavelRecordList& records, double KavelChartCutLogModel::*r1,
                        double KavelChartCutLogModel::*r2, double KavelChartCutLogModel::*r3) {
    const auto& s = records[static_cast<std::size_t>(start)];
    const auto& e = records[static_cast<std::size_t>(end)];
    entry.start = s.duration;
    entry.end = e.duration;
    entry.*r1 = e.doseOne - s.doseOne;
    entry.*r2 = e.doseTwo - s.doseTwo;
    entry.*r3 = e.doseThree - s.doseThree;
  };
  if (test.enabledChannels.hasMic())
    fill(test.micData, &KavelChartCutLogModel::doseMicOneReduction,
         &KavelChartCutLogModel::doseMicTwoReduction, &KavelChartCutLogModel::doseMicThreeReduction);
  if (test.enabledChannels.hasMire())
    fill(test.mireData, &KavelChartCutLogModel::doseMireOneReduction,
         &KavelChartCutLogModel::doseMireTwoReduction, &KavelChartCutLogModel::doseMireThreeReduction);
  // Ids count from 1 in the order of the cuts. The title below uses the id and both times, so it
  // has to be built after they are set.
  entry.id = static_cast<std::int64_t>(test.generalInfo.cuts.size()) + 1;
  entry.note.title = t().components.customNoteModal.cutDescription(
      {.id = static_cast<int>(entry.id),
       .start = DateTimeHelper::getStringHourFromDuration(entry.start.count()),
       .end = DateTimeHelper::getStringHourFromDuration(entry.end.count())});
  test.generalInfo.cuts.push_back(std::move(entry));
}

void KavelChartCubit::saveChartEdit() {
  // Taken before the peaks and overloads are processed; cancelChartEdit runs those two steps
  // itself on its own clone. It becomes the new _originalTestData only if the save succeeds.
  auto saved = std::make_shared<const KavelTestModel>(KavelTestModel::clone(*_modifiedTestData));
  KavelTestHelper::processThresholdPeaks(*_modifiedTestData);
  KavelTestHelper::processOverloads(*_modifiedTestData);
  // The save changes the test's id, name and path only when it worked.
  const KavelTestModel before = KavelTestModel::clone(*_modifiedTestData);
  const ResponseStatusModel status = _testFileService.saveTest(*_modifiedTestData);
  if (status.isFailed()) {
    // Nothing was saved: the edit stays open with its Save and Cancel, under the test's own name, and
    // a cancel still returns to what is on the disk.
    _modifiedTestData->id = before.id;
    _modifiedTestData->name = before.name;
    _modifiedTestData->path = before.path;
    emitState(
        state().copyWith({.status = KavelChartStatus::edit, .operation = KavelChartOperationEnum::none}));
    NotificationController::alert({.response = notSaved(status)});
    return;
  }
  // From here on a cancelled edit returns to this saved content instead of the test as it was
  // opened.
  _originalTestData = std::move(saved);
  emitState(
      state().copyWith({.status = KavelChartStatus::initial, .operation = KavelChartOperationEnum::none}));
  NotificationController::alert({.response = status});
}

// Wraps the cause in a readable message. A cause without a text of its own gets the general file
// failure text, and the result carries the file system code whatever code the cause had.
ResponseStatusModel KavelChartCubit::notSaved(const ResponseStatusModel& cause) {
  const auto& texts = t().warnings.zorpException;
  QString reason = ZorpExceptionHelper::getMessage(cause);
  if (reason.isEmpty()) reason = texts.fileFailed;
  return ResponseStatusModel::failed(ZorpExceptionCodesEnum::ioExceptionFileSystemException,
                                     texts.testNotSaved({.reason = reason}));
}

// Works on a fresh clone, so later cuts cannot reach _originalTestData. Standards, peaks and
// overloads are redone for the new object before the series are built, and the forced initial
// status ends the edit.
void KavelChartCubit::cancelChartEdit() {
  _modifiedTestData = std::make_shared<KavelTestModel>(KavelTestModel::clone(*_originalTestData));
  _updateOperation();
  _handleDosimeterSettings();
  KavelTestHelper::processThresholdPeaks(*_modifiedTestData);
  KavelTestHelper::processOverloads(*_modifiedTestData);
  _handleTestDataSize();
  _processData();
  _processGraphData(KavelChartStatus::initial);
}

// Leaves the edit without restoring records, which is the work of cancelChartEdit. With fewer than
// two records the noData state from the size check stands.
void KavelChartCubit::handleCancelEdit() {
  if (_handleTestDataSize())
    emitState(
        state().copyWith({.status = KavelChartStatus::initial, .operation = KavelChartOperationEnum::none}));
}

// Writes only when _hasExtraInfoUpdate is set. The content is made from the test in memory and
// goes to that test's own path.
void KavelChartCubit::handleSaveExtraInfo() {
  // The same "data.json" a save writes: update time and cut log; refused outside the application folder.
  if (_hasExtraInfoUpdate)
    FileService::instance().createFileAsString(KavelTestAdapter::extraInfoToMap(*_modifiedTestData),
                                               _modifiedTestData->path);
}
