#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QString>

#include <qcoro/qcorotask.h>

#include "charts/kavel_chart_state.h"
#include "framework/cubit.h"
#include "quorvel_async/background_worker.h"
#include "quorvel_async/broadcast.h"
#include "quorvel_async/hand_back.h"
#include "zorp_exception/models/response_status_model.h"

class KavelTestFileService;

// The chart kit's zoom report: the visible fraction of the time axis and where it starts.
struct ChartZoomEvent {
  double zoomFactor = 1.0;
  double zoomPosition = 0.0;
};

// The chart kit's visible-range report of one axis, in the axis's own units.
struct ChartRangeEvent {
  double visibleMin = 0.0;
  double visibleMax = 0.0;
  bool isTimeAxis = true;  // false for the value axis, whose range the holder has no use for
};

// One page of the time line: the record positions [start, start + length) of the test.
struct KavelChartPage {
  int start = 0;
  int length = 0;
};

// The state holder of the test chart screen: holds one decoded test, derives its pages, series,
// selection and settings, and carries the cutting of intervals and the save of the edit.
class KavelChartCubit : public framework::Cubit<KavelChartState> {
 public:
  explicit KavelChartCubit(KavelTestFileService& testFileService);
  ~KavelChartCubit() override;

  // Set by the chart page before the view calls init.
  QString _testPath;

  void init();
  void dispose();

  // Paging, zoom and selection.
  void handlePagination(const QString& direction);
  void handleZoomClick(const QString& direction);
  void handleZoomFactor(const ChartZoomEvent& event);
  void handlePanPositionFactor(const ChartRangeEvent& event);
  void handleRangeSelectionChange(std::pair<double, double> span);
  void handleGoToChartPosition(std::chrono::microseconds time);

  // Settings.
  void handleChannelSettingsSelect(ActiveChannelEnum channel, bool value);
  void handleDosimeterSettings(KavelChartDosimetersEnum dosimeter, bool value);
  void handleDosimeterIntervalSettings(IntervalsEnum interval);
  void handleChartPaginationTimeSettings(IntervalsEnum interval);
  void handleChartInteractionSettings(ChartPointerSettingsEnum pointer);
  void handleSaveChartSettings();
  void cancelChartSettings();

  // Cutting and the cut log.
  void enableChartEdit();
  void handleCutDataRequest();
  // A failed save keeps the edit open and says that the test was not saved, and why.
  void saveChartEdit();
  static ResponseStatusModel notSaved(const ResponseStatusModel& cause);
  void cancelChartEdit();
  void handleCancelEdit();
  void setExtraInfoUpdate() { _hasExtraInfoUpdate = true; }
  void handleSaveExtraInfo();

  // Read by the report holder as the test of a report on the shown test.
  const std::shared_ptr<KavelTestModel>& modifiedTestData() const { return _modifiedTestData; }
  const KavelTestModel& originalTestData() const { return *_originalTestData; }
  const std::vector<KavelChartPage>& pages() const { return _modifiedTestDataPaginated; }
  double currentZoomFactor() const { return _currentZoomFactor; }
  int currentDivider() const { return _currentDivider; }
  int zoomBalance() const { return _zoomBalance; }
  int maxPageSize() const { return _maxPageSize; }
  bool hasExtraInfoUpdate() const { return _hasExtraInfoUpdate; }

 private:
  void _onTestData(const ResponseStatusModel& status, const std::shared_ptr<const KavelTestModel>& test);
  void _resetCubitData();
  void _loadTest();
  void _handleInitialSettings();
  void _processData(bool isInitial = false);
  void _processGraphData(std::optional<KavelChartStatus> forcedStatus = std::nullopt, bool setRange = false);
  void _update(KavelChartStatus status);
  bool _handleTestDataSize();
  void _updateError();
  void _updateNotData();
  void _updateSettings();
  void _updateOperation();

  // Series.
  void _paginate();
  void _handleChartDataUpdate();
  void _processDosimeterData();
  void _handleHistogramChartDataUpdate();
  void _processOctaveData();
  QCoro::Task<> _sumOctaves(std::uint64_t request, KavelTestModel records);
  void _processMetricsData();

  // Paging, zoom and selection.
  int _pageLength() const;
  int _getMinPage() const;
  int _getMaxPage() const;
  int _getStartPageRange() const;
  int _getEndPageRange() const;
  void _setDataSelectionLimits(std::optional<int> min = std::nullopt, std::optional<int> max = std::nullopt);
  void _setSelectorRange();
  void _setDataSelectionItems();
  int _getSelectedIntPosition(bool isStart = true) const;
  std::optional<KavelChannelDataModel> _getNeutralSelectedItem(bool isStart) const;
  std::optional<ChartDataModel> _getSelectedDataItem(
      const KavelStandardModel& standard, int position,
      ActiveChannelEnum channel = ActiveChannelEnum::mic) const;
  void _fillSelectionPoints(KavelChartSelectionModel& selection, int start, int end) const;
  void _updateChartDataSelection();
  int _getCurrentDivider() const;
  void _handleZoomBalance(const QString& direction);
  void _resetZoomAndPan();

  // Settings.
  bool _isSettingsValidDataToDisplay();
  void _disableAllDosimeters();
  void _calculatePaginationTimeSettings();
  void _handleDosimeterSettings();

  // Cutting.
  void _cutTestData();
  void _cutAndOrderData(ActiveChannelEnum channel, int end, int start);
  void _handleDataCutLog(int start, int end);

  // Runs fn later on the event loop unless the holder has gone by then.
  void _later(std::int64_t delayMs, std::function<void()> fn);

  // What the histograms last drawn were made of: the very records (the lists as they then stood)
  // and the six weightings.
  struct HistogramKey {
    KavelRecordList mic;
    KavelRecordList mire;
    ActiveChannelEnum channels;
    std::vector<WeightCombinationEnum> weights;
    bool same(const HistogramKey& o) const {
      return channels == o.channels && weights == o.weights && mic.size() == o.mic.size() &&
             mire.size() == o.mire.size() && (mic.empty() || mic.sharesRecordsWith(o.mic)) &&
             (mire.empty() || mire.sharesRecordsWith(o.mire));
    }
  };
  std::optional<HistogramKey> _histogramKey;

  KavelTestFileService& _testFileService;
  std::shared_ptr<const KavelTestModel> _originalTestData;
  // The test as the stream delivered it, until its first processing makes it the unedited copy.
  std::shared_ptr<const KavelTestModel> _deliveredTestData;
  std::shared_ptr<KavelTestModel> _modifiedTestData;
  std::vector<KavelChartPage> _modifiedTestDataPaginated;
  std::shared_ptr<KavelChartSettingsModel> _chartSettings;
  std::shared_ptr<KavelCurrentTestDataModel> _currentTestData;
  std::shared_ptr<KavelChartSelectionModel> _chartDataSelection;
  quorvel::Subscription _testSubscription;
  double _currentZoomFactor = 1.0;
  int _currentDivider = 0;
  int _currentPageIndex = 0;
  int _zoomBalance = 0;
  int _maxPageSize = 3600;
  int _currentMaxPages = 0;
  std::int64_t _currentChartSize = 0;
  bool _hasExtraInfoUpdate = false;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  // Sums over every record of a cut test (its octave means) run on `_sums`, on copies of the record
  // lists, and come back through `_handBack`; the reply of the latest request alone is taken. The
  // teardown aborts what is awaited before the worker goes.
  std::uint64_t _octaveRequest = 0;
  std::unique_ptr<quorvel::BackgroundWorker> _sums = std::make_unique<quorvel::BackgroundWorker>();
  quorvel::HandBack _handBack;
  QCoro::Task<> _octaveSums;  // the latest request's wait; earlier ones run on by themselves
};
