// The chart state holder on virtual time: opening, pages, zoom, selection, settings, cutting with its
// log, saving the edit as a child version and restoring the unedited test.

#include <gtest/gtest.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "chart_test_fixture.h"
#include "charts/kavel_chart_cubit.h"
#include "i18n/translations.h"
#include "kavel_processing/adapters/kavel_test_adapter.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "zorp_exception/core/zorp_exception_helper.h"

using chart_fixture::makeTest;
using S = KavelChartStatus;
using Op = KavelChartOperationEnum;
using D = KavelChartDosimetersEnum;

namespace {

// Device folder name, ending in the same id that makeTest() gives as deviceId.
const QString kDevice = QStringLiteral("KAVEL_0123456789ABCDEF01234567");

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike; callers compare with known content.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the alerts, through which a save reports success or failure, and drops the snack bars.
struct AlertSink : NotificationSink {
  std::vector<ResponseStatusModel> alerts;
  void alert(const ResponseStatusModel& r, const AppAlertModel&) override { alerts.push_back(r); }
  void snackBar(const ResponseStatusModel&, const AppAlertModel&) override {}
};

// Runs the cubit with real file services in a temporary folder and a virtual clock. A test is
// delivered through the service's stream, as a finished load would be, and the clock is then moved
// past the redraw delay, so results are ready without real waiting. Each state the cubit emits is
// kept in states_ for checks on order.
class ChartCubit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    auto files = std::make_unique<FileService>(dir_.path());
    files->initFolders();
    // The raw pointer stays valid after the move below, since ownership passes on but the object
    // stays where it is.
    files_ = files.get();
    // Code that goes through the FileService singleton now works in the temporary folder too. The
    // former instance is kept to be put back in TearDown.
    previousFiles_ = FileService::replaceInstance(std::move(files));
    library_ = std::make_unique<TestFileService>(*files_);
    decoder_ = std::make_unique<TestFileIsolateService>(*files_);
    service_ = std::make_unique<KavelTestFileService>(*files_, *library_, *decoder_);
    cubit_ = std::make_unique<KavelChartCubit>(*service_);
    cubit_->listen(cubit_.get(), [this](const KavelChartState& s) { states_.push_back(s); });
    NotificationController::setSink(&sink_);
  }
  void TearDown() override {
    // The sink is a member of this fixture, so it is taken out before it is destroyed.
    NotificationController::setSink(nullptr);
    // Taken down in reverse order of building: the cubit uses the service, the service uses
    // library and decoder, and these use the FileService, which is dropped last when the former
    // instance returns.
    cubit_.reset();
    service_.reset();
    decoder_.reset();
    library_.reset();
    FileService::replaceInstance(std::move(previousFiles_));
  }

  // Opens a test the way the screen does and runs the pipeline to its redraw.
  void open(const KavelTestModel& test) {
    cubit_->init();  // the empty path fails: the state is failed until the test comes
    deliver(test);
  }
  void deliver(const KavelTestModel& test) {
    // Delivers a copy, so cuts made by the cubit do not change the caller's model and a test can
    // open the same one repeatedly.
    service_->streamTestData().add({ResponseStatusModel{}, std::make_shared<const KavelTestModel>(test)});
    // The redraw is due 100 ms after the delivery; this moves the clock exactly that far.
    clock_.advanceBy(100);
  }
  const KavelChartState& state() const { return cubit_->state(); }
  // Call it once a test has been opened: it relies on the state having a selection.
  const KavelChartSelectionModel& selection() const { return *state().chartDataSelection; }

  // Clock and its registration come before the cubit in the class, so the cubit is built and
  // destroyed while the virtual scheduler is in force. The temporary folder likewise outlives the
  // services working in it.
  quorvel::VirtualScheduler clock_;
  quorvel::ScopedSchedulerInstance useClock_{clock_};
  QTemporaryDir dir_;
  FileService* files_ = nullptr;
  std::unique_ptr<FileService> previousFiles_;
  std::unique_ptr<TestFileService> library_;
  std::unique_ptr<TestFileIsolateService> decoder_;
  std::unique_ptr<KavelTestFileService> service_;
  std::unique_ptr<KavelChartCubit> cubit_;
  std::vector<KavelChartState> states_;
  AlertSink sink_;
};

}  // namespace

TEST_F(ChartCubit, OpeningRunsThePipelineAndPicksSettingsFromTheTest) {
  cubit_->_testPath = QStringLiteral("no/such/test");
  cubit_->init();
  ASSERT_GE(states_.size(), 2u);
  EXPECT_EQ(states_[0].status, S::loading);
  EXPECT_EQ(state().status, S::failed);

  service_->streamTestData().add(
      {ResponseStatusModel{}, std::make_shared<const KavelTestModel>(makeTest(4000))});
  // Runs what is due now without moving the clock, to show that the delivery alone does not change
  // the state.
  clock_.runPending();
  EXPECT_EQ(state().status, S::failed);  // the redraw waits 100 ms
  clock_.advanceBy(99);
  EXPECT_EQ(state().status, S::failed);
  clock_.advanceBy(1);
  EXPECT_EQ(state().status, S::initial);
  EXPECT_EQ(state().operation, Op::refresh);
  EXPECT_EQ(state().test, cubit_->modifiedTestData());
  // This is the index of the last page, not the number of pages: three pages give 2. A page holds
  // 30 minutes of one-second records by default, which is 1800.
  EXPECT_EQ(state().maxPagination, 2);  // 1800 + 1800 + 400
  EXPECT_EQ(cubit_->pages().back().length, 400);

  const auto& settings = *state().chartSettings;
  EXPECT_TRUE(settings.isMicActivated && settings.isMireActivated);
  // The first dosimeter of a present channel is shown by default, the second is not.
  EXPECT_TRUE(settings.showMicDosimeterOne && settings.showMireDosimeterOne);
  EXPECT_FALSE(settings.showMicDosimeterTwo);
  EXPECT_EQ(settings.standardMicOne.name, QStringLiteral("NR 15"));
  EXPECT_EQ(settings.standardMicOne.weight, WeightCombinationEnum::aSlow);  // the built-in entry's values
  EXPECT_EQ(settings.standardMireThree.name,
            QStringLiteral("Site rule"));  // a custom standard is used itself

  // Page 0: limits 0..1799, default span from the middle to three quarters.
  EXPECT_EQ(selection().min, 0);
  EXPECT_EQ(selection().max, 1799);
  // Half of 0..1799 is 899.5 and rounds to 900; three quarters is 1349.25 and rounds to 1349.
  EXPECT_EQ(selection().currentSelectRange, std::make_pair(900.0, 1349.0));
  ASSERT_TRUE(selection().micOneStart.has_value());
  EXPECT_EQ(selection().micOneStart->time(), std::chrono::seconds(900));
  EXPECT_DOUBLE_EQ(selection().micOneStart->y, chart_fixture::levelAt(900, 0) - 1.0);  // aSlow

  const auto& data = *state().currentChartData;
  // The level series hold just the records of the current page, whereas the dose series below span
  // the whole test.
  EXPECT_EQ(data.instantMicOne.size(), 1800u);
  EXPECT_EQ(data.instantMireThree.size(), 1800u);
  EXPECT_DOUBLE_EQ(data.instantMireThree[5].y, chart_fixture::levelAt(5, 1) + 2.0);  // custom cFast
  // Doses every 60 s: 0 .. 3960 and the last record 3999.
  ASSERT_EQ(data.dosimeterMicOne.size(), 68u);
  // Steps of 60 s from 0 to 3960 give 67 points; record 3999 is off the step and is added as the
  // 68th.
  EXPECT_EQ(data.dosimeterMicOne.back().time(), std::chrono::seconds(3999));
  EXPECT_EQ(data.octavesMic.size(), 28u);
  EXPECT_FALSE(data.histogramMicOne.empty());
  EXPECT_EQ(data.length, 4000);
  // Doses are running totals, so the result of a dosimeter is the value of its last record, here
  // 39.99.
  EXPECT_DOUBLE_EQ(cubit_->modifiedTestData()->generalInfo.dosimeterMicOne.dose, 0.01 * 3999);
}

TEST_F(ChartCubit, TestsWithTooFewRecordsShowNoData) {
  // A default model has no records at all.
  open(KavelTestModel{});
  EXPECT_EQ(state().status, S::noData);

  states_.clear();
  open(makeTest(1));
  EXPECT_EQ(state().status, S::noData);
  // The redraw shows initial first, then noData for the single record.
  ASSERT_GE(states_.size(), 2u);
  EXPECT_EQ(states_[states_.size() - 2].status, S::initial);
  // One record gives no dose series, while two already give a series of two points.
  EXPECT_TRUE(state().currentChartData->dosimeterMicOne.empty());

  // A failed load comes with an error status and a null test. The state is checked without moving
  // the clock, so the failure must show at once and not wait for the redraw.
  service_->streamTestData().add({ResponseStatusModel::fromAppCode(AppResponseCodesEnum::testFailedToLoad),
                                  std::make_shared<const KavelTestModel>()});
  EXPECT_EQ(state().status, S::failed);
}

TEST_F(ChartCubit, DoseSeriesEndOnTheLastRecord) {
  struct Case {
    int records;
    std::size_t points;
  };
  // A final point is added only when the last record is off the 60 s step. For 3601 records,
  // 0..3600 gives 61 points and already ends on the last one; for 3650, the same 61 plus 3649 make
  // 62; for 30, the points are 0 and 29.
  for (const Case c : {Case{3601, 61}, Case{3650, 62}, Case{30, 2}, Case{2, 2}}) {
    open(makeTest(c.records, ActiveChannelEnum::mic));
    const auto& data = *state().currentChartData;
    EXPECT_EQ(data.dosimeterMicTwo.size(), c.points) << c.records;
    EXPECT_EQ(data.dosimeterMicTwo.back().time(), std::chrono::seconds(c.records - 1)) << c.records;
    EXPECT_TRUE(data.dosimeterMireOne.empty());
  }
}

TEST_F(ChartCubit, PagingStaysInRangeAndGoToSwitchesPages) {
  open(makeTest(4000));
  // Two steps reach the last page and the third has no effect. The three redraws are covered by
  // one advance of the clock.
  for (int i = 0; i < 3; ++i) cubit_->handlePagination(QStringLiteral("next"));
  clock_.advanceBy(100);
  EXPECT_EQ(state().currentPagination, 2);
  // Page 2 starts at 2 * 1800 and its upper limit is the last record, not 5399.
  EXPECT_EQ(selection().min, 3600);
  EXPECT_EQ(selection().max, 3999);
  EXPECT_EQ(state().currentChartData->instantMicOne.size(), 400u);
  EXPECT_EQ(state().currentChartData->instantMicOne.front().time(), std::chrono::seconds(3600));

  cubit_->handlePagination(QStringLiteral("previous"));
  clock_.advanceBy(100);
  EXPECT_EQ(state().currentPagination, 1);
  EXPECT_EQ(selection().min, 1800);
  EXPECT_EQ(selection().max, 3599);
  // The default span is worked out anew on the page: 1800 + 899.5 rounds to 2700 and 1800 +
  // 1349.25 to 3149.
  EXPECT_EQ(selection().currentSelectRange, std::make_pair(2700.0, 3149.0));
  // One more step back than needed, so the lower bound is tested as well.
  for (int i = 0; i < 3; ++i) cubit_->handlePagination(QStringLiteral("previous"));
  clock_.advanceBy(100);
  EXPECT_EQ(state().currentPagination, 0);

  states_.clear();
  // 3725.7 s divided by 1800 s per page falls on page 2. The flag goes up at once, the page
  // changes after 100 ms, and the flag drops 100 ms later, so the chart still sees it set when it
  // shows the new page.
  cubit_->handleGoToChartPosition(std::chrono::microseconds(3725'700'000));
  ASSERT_FALSE(states_.empty());
  EXPECT_TRUE(state().isGoToChartEnable);
  clock_.advanceBy(100);
  EXPECT_EQ(state().currentPagination, 2);
  EXPECT_TRUE(state().isGoToChartEnable);
  clock_.advanceBy(100);
  EXPECT_FALSE(state().isGoToChartEnable);

  // 30 hours is 108000 s, far beyond the last record at 3999 s, so the last page stays the target.
  cubit_->handleGoToChartPosition(std::chrono::hours(30));
  clock_.advanceBy(200);
  EXPECT_EQ(state().currentPagination, 2);
}

TEST_F(ChartCubit, PageOfOneRecordAndTwoRecordSpan) {
  // One record more than a page holds, which leaves a second page with a single record, so its
  // limits are equal.
  open(makeTest(1801, ActiveChannelEnum::mic));
  cubit_->handlePagination(QStringLiteral("next"));
  clock_.advanceBy(100);
  EXPECT_EQ(selection().min, 1800);
  EXPECT_EQ(selection().max, 1800);

  open(makeTest(2, ActiveChannelEnum::mic));
  EXPECT_EQ(selection().min, 0);
  EXPECT_EQ(selection().max, 1);
  // Half and three quarters of 0..1 would both round to 1, an empty span, so with two records the
  // span must take both ends.
  EXPECT_EQ(selection().currentSelectRange, std::make_pair(0.0, 1.0));
}

TEST_F(ChartCubit, ZoomClicksNarrowTheLimitsAndPanFollowsTheTimeAxis) {
  open(makeTest(4000));
  cubit_->handlePagination(QStringLiteral("next"));
  clock_.advanceBy(100);

  states_.clear();
  // No state may be emitted here, since the chart is at its full width.
  cubit_->handleZoomClick(QStringLiteral("out"));  // nothing to zoom out of
  EXPECT_TRUE(states_.empty());

  // A factor of 1.0 is the full width and carries no zoom; the 0.5 sent next is what the click
  // uses.
  cubit_->handleZoomFactor({.zoomFactor = 1.0, .zoomPosition = 0.0});  // ignored
  EXPECT_DOUBLE_EQ(cubit_->currentZoomFactor(), 1.0);
  cubit_->handleZoomFactor({.zoomFactor = 0.5, .zoomPosition = 0.25});
  cubit_->handleZoomClick(QStringLiteral("in"));
  // With half of the 1800 points visible, 450 are taken off both ends: 1800 + 450 = 2250 and 3599
  // - 450 = 3149.
  EXPECT_EQ(cubit_->currentDivider(), 450);
  EXPECT_EQ(state().operation, Op::rebuildZoom);
  EXPECT_EQ(selection().min, 2250);
  EXPECT_EQ(selection().max, 3149);
  // The default span is recomputed within the zoomed limits, so the selection does not lie outside
  // the visible part.
  EXPECT_EQ(selection().currentSelectRange, std::make_pair(2700.0, 2924.0));  // 2699.5 and 2924.25
  ASSERT_TRUE(selection().micOneEnd.has_value());
  EXPECT_EQ(selection().micOneEnd->time(), std::chrono::seconds(2924));

  // One step out undoes one step in, and at a balance of zero the factor and the divider return to
  // their starting values.
  cubit_->handleZoomClick(QStringLiteral("out"));
  EXPECT_EQ(cubit_->zoomBalance(), 0);
  EXPECT_DOUBLE_EQ(cubit_->currentZoomFactor(), 1.0);
  EXPECT_EQ(cubit_->currentDivider(), 0);

  // Pan: the time axis counts points of the page; the value axis is of no use to the limits.
  cubit_->handlePanPositionFactor({.visibleMin = 55.0, .visibleMax = 140.0, .isTimeAxis = false});
  // Leaves out isTimeAxis, so this counts as the time axis. The values are rounded and shifted by
  // the start of page 1: 99.5 gives 100 + 1800 and 400.2 gives 400 + 1800.
  cubit_->handlePanPositionFactor({.visibleMin = 99.5, .visibleMax = 400.2});
  EXPECT_EQ(cubit_->state().chartDataSelection->min, 1900);
  EXPECT_EQ(cubit_->state().chartDataSelection->max, 2200);
  // A pan beyond the edges is limited to the current page, 1800..3599, not to the whole test.
  cubit_->handlePanPositionFactor({.visibleMin = -20, .visibleMax = 5000});
  EXPECT_EQ(cubit_->state().chartDataSelection->min, 1800);
  EXPECT_EQ(cubit_->state().chartDataSelection->max, 3599);
}

TEST_F(ChartCubit, RangeSelectionTakesThePointsOfBothChannels) {
  open(makeTest(600));
  // Fractions are cut off here, not rounded: 100.7 selects second 100 and 160.2 selects second
  // 160.
  cubit_->handleRangeSelectionChange({100.7, 160.2});
  EXPECT_EQ(state().operation, Op::rebuildSelect);
  const auto& sel = selection();
  ASSERT_TRUE(sel.micThreeStart && sel.mireThreeEnd);
  EXPECT_EQ(sel.micThreeStart->time(), std::chrono::seconds(100));
  // The y value follows the weighting of the dosimeter's standard, so dosimeters on the same
  // record can show different levels.
  EXPECT_DOUBLE_EQ(sel.micThreeStart->y, chart_fixture::levelAt(100, 0) + 1.0);  // EU Dir: aImpulse
  EXPECT_EQ(sel.mireThreeEnd->time(), std::chrono::seconds(160));
  EXPECT_DOUBLE_EQ(sel.mireThreeEnd->y, chart_fixture::levelAt(160, 1) + 2.0);

  cubit_->handleRangeSelectionChange({-50, 10000});  // limited to the test
  EXPECT_EQ(selection().micOneStart->time(), std::chrono::seconds(0));
  EXPECT_EQ(selection().micOneEnd->time(), std::chrono::seconds(599));
}

TEST_F(ChartCubit, SettingsChangeInPlaceAndTheFinishButtonReprocesses) {
  open(makeTest(4000, ActiveChannelEnum::mic));
  // Keeps hold of the settings object so the checks below can tell a change in place from a
  // replacement, which init() makes at the end.
  const auto settings = state().chartSettings;
  // makeTest() fills in the mire standards even for a mic test, so N/A comes from the missing
  // channel and not from a missing standard.
  EXPECT_EQ(settings->standardMireOne.name, QStringLiteral("N/A"));  // the test has no mire

  // Switching a channel on also shows its first dosimeter. Switching it off below hides its
  // dosimeters, including the second one that was switched on separately.
  cubit_->handleChannelSettingsSelect(ActiveChannelEnum::mire, true);
  EXPECT_TRUE(settings->isMireActivated && settings->showMireDosimeterOne);
  EXPECT_EQ(state().operation, Op::settings);
  EXPECT_EQ(state().status, S::initial);
  cubit_->handleDosimeterSettings(D::mireTwo, true);
  cubit_->handleChannelSettingsSelect(ActiveChannelEnum::mire, false);
  EXPECT_FALSE(settings->showMireDosimeterOne || settings->showMireDosimeterTwo);
  cubit_->handleChartInteractionSettings(ChartPointerSettingsEnum::crossHair);
  EXPECT_EQ(settings->pointer, ChartPointerSettingsEnum::crossHair);

  // Steps of 600 s give seven points from 0 to 3600, and record 3999 makes the eighth. The clock
  // is not moved in between.
  cubit_->handleDosimeterIntervalSettings(IntervalsEnum::ten);      // rebuilt at once
  EXPECT_EQ(state().currentChartData->dosimeterMicOne.size(), 8u);  // 0..3600 and 3999

  // A longer page takes effect on the limits at once and on the pages at the next processing.
  cubit_->handleChartPaginationTimeSettings(IntervalsEnum::sixty);
  // Closing the settings does not process the data, so the pages are still 1800 long while the
  // page size already says 3600.
  cubit_->cancelChartSettings();
  EXPECT_EQ(state().status, S::initial);
  EXPECT_EQ(state().operation, Op::none);
  EXPECT_EQ(cubit_->pages().front().length, 1800);
  EXPECT_EQ(cubit_->maxPageSize(), 3600);
  cubit_->handlePagination(QStringLiteral("next"));
  clock_.advanceBy(100);
  // The limits already use the new size, so page 1 starts at 3600 although the pages were not
  // split again.
  EXPECT_EQ(selection().min, 3600);

  // Shows loading at once; the redraw with the new pages follows after 100 ms. The cancel sent in
  // between must not stop it.
  cubit_->handleSaveChartSettings();
  EXPECT_EQ(state().status, S::loading);
  EXPECT_EQ(state().operation, Op::processing);
  cubit_->cancelChartSettings();  // the dialog goes away
  clock_.advanceBy(100);
  EXPECT_EQ(state().status, S::initial);
  EXPECT_EQ(state().operation, Op::refresh);
  // 3600 and 400 records make two pages, and processing goes back to the first.
  EXPECT_EQ(cubit_->pages().size(), 2u);
  EXPECT_EQ(state().currentPagination, 0);

  // The single dosimeter still shown is switched off, so processing finds nothing to draw and
  // reports noData without a delay.
  cubit_->handleDosimeterSettings(D::micOne, false);
  cubit_->handleSaveChartSettings();
  EXPECT_EQ(state().status, S::noData);
  cubit_->handleChannelSettingsSelect(ActiveChannelEnum::mic, false);
  // Closing the settings must leave noData as it is, where the earlier cancel gave initial.
  cubit_->cancelChartSettings();
  EXPECT_EQ(state().status, S::noData);

  // init brings the defaults back.
  cubit_->init();
  EXPECT_NE(state().chartSettings, settings);
  EXPECT_EQ(state().chartSettings->paginationTime, IntervalsEnum::thirty);
}

TEST_F(ChartCubit, CutClosesTheGapAndLogsTheCut) {
  open(makeTest(600, ActiveChannelEnum::mic));
  // A full copy, needed because the cut changes the cubit's model and the checks compare records
  // before and after.
  const KavelTestModel before = *cubit_->modifiedTestData();
  cubit_->enableChartEdit();
  EXPECT_EQ(state().status, S::edit);
  cubit_->handleZoomFactor({.zoomFactor = 0.5, .zoomPosition = 0.1});
  cubit_->handleZoomClick(QStringLiteral("in"));  // also moves the span into the zoomed window
  // Set after the zoom, which would otherwise have replaced the span with its own.
  cubit_->handleRangeSelectionChange({100, 160});

  cubit_->handleCutDataRequest();
  EXPECT_EQ(state().operation, Op::processing);
  EXPECT_EQ(cubit_->currentDivider(), 0);  // zoom reset before the processing
  const KavelTestModel& t = *cubit_->modifiedTestData();
  // The start of the span is cut and its end is kept: records 100 to 159 go, 60 in number, and the
  // former record 160 becomes record 100.
  ASSERT_EQ(t.micData.size(), 540u);
  EXPECT_EQ(t.length, 540);
  EXPECT_EQ(t.duration, std::chrono::seconds(539));
  const auto& moved = t.micData[100];
  EXPECT_EQ(moved.duration, std::chrono::seconds(100));
  EXPECT_EQ(moved.index, 100);
  // Running totals must go on without a jump. The cut seconds added 0.01 * 60 = 0.6 to this dose,
  // so the former record 160 drops from 1.6 to 1.0, which is what record 100 had. Exposure is
  // treated the same way.
  EXPECT_DOUBLE_EQ(moved.doseOne, before.micData[100].doseOne);
  EXPECT_DOUBLE_EQ(moved.exposure, before.micData[100].exposure);
  EXPECT_DOUBLE_EQ(moved.aFast, before.micData[160].aFast);  // levels stay with their record
  EXPECT_EQ(t.micData[99], before.micData[99]);
  // The reduction reaches the end of the test: dose two falls by 60 * 0.02 = 1.2 in the last
  // record as well.
  EXPECT_DOUBLE_EQ(t.micData.back().doseTwo, before.micData.back().doseTwo - 60 * 0.02);

  ASSERT_EQ(t.generalInfo.cuts.size(), 1u);
  const auto& entry = t.generalInfo.cuts[0];
  EXPECT_EQ(entry.id, 1);
  EXPECT_EQ(entry.start, std::chrono::seconds(100));
  EXPECT_EQ(entry.end, std::chrono::seconds(160));
  // The log keeps how much dose the cut removed: 60 * 0.01 for dosimeter one and 60 * 0.005 for
  // three. The mire values stay zero because the test has no such channel. A tolerance is used
  // since the reductions are floating-point differences.
  EXPECT_NEAR(entry.doseMicOneReduction, 0.6, 1e-9);
  EXPECT_NEAR(entry.doseMicThreeReduction, 0.3, 1e-9);
  EXPECT_EQ(entry.doseMireOneReduction, 0.0);
  EXPECT_EQ(entry.channel, ActiveChannelEnum::mic);
  // The default title is made from the cut's id and its span, 100 s and 160 s, written as hours,
  // minutes and seconds.
  EXPECT_EQ(entry.note.title, QStringLiteral("Cut section 1 - 00:01:40 to 00:02:40"));

  // The results describe the cut test.
  EXPECT_NEAR(t.generalInfo.dosimeterMicOne.dose, before.micData.back().doseOne - 0.6, 1e-9);
  clock_.advanceBy(100);
  // The redraw after a cut returns to edit, not initial, so further cuts can follow.
  EXPECT_EQ(state().status, S::edit);
  EXPECT_EQ(state().operation, Op::refresh);
  EXPECT_EQ(state().currentChartData->dosimeterMicOne.back().time(), std::chrono::seconds(539));

  // A second cut from the start: its times are on the shortened line.
  cubit_->handleRangeSelectionChange({0, 3700});
  // The end is limited to the last record, 539, and the end itself is kept, so records 0 to 538 go
  // and one is left.
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);
  ASSERT_EQ(t.generalInfo.cuts.size(), 1u + 1u);
  EXPECT_EQ(cubit_->modifiedTestData()->generalInfo.cuts[1].id, 2);
  EXPECT_EQ(cubit_->modifiedTestData()->generalInfo.cuts[1].end, std::chrono::seconds(539));
  // The former last record is now the only one: noData ends the edit.
  EXPECT_EQ(cubit_->modifiedTestData()->micData.size(), 1u);
  // The record that is left moves to the start of the time line.
  EXPECT_EQ(cubit_->modifiedTestData()->micData[0].duration, std::chrono::seconds(0));
  EXPECT_EQ(state().status, S::noData);

  // Cancel restores the copy of the first display.
  cubit_->cancelChartEdit();
  clock_.advanceBy(100);
  EXPECT_EQ(state().status, S::initial);
  // Both cuts are undone together, since nothing was saved in between.
  EXPECT_EQ(cubit_->modifiedTestData()->micData.size(), 600u);
  EXPECT_TRUE(cubit_->modifiedTestData()->generalInfo.cuts.empty());
  EXPECT_EQ(state().test, cubit_->modifiedTestData());
}

TEST_F(ChartCubit, CutOfBothChannelsTakesTimesFromMireAndSixReductions) {
  open(makeTest(600));
  cubit_->enableChartEdit();
  // A cut from the very start: record 50 becomes the first, and its doses are lowered to the zero
  // that record 0 had.
  cubit_->handleRangeSelectionChange({0, 50});
  cubit_->handleCutDataRequest();
  const KavelTestModel& t = *cubit_->modifiedTestData();
  EXPECT_EQ(t.micData.size(), 550u);
  EXPECT_EQ(t.mireData.size(), 550u);
  EXPECT_EQ(t.mireData[0].duration, std::chrono::seconds(0));
  EXPECT_DOUBLE_EQ(t.mireData[0].doseOne, 0.0);
  const auto& entry = t.generalInfo.cuts.at(0);
  EXPECT_EQ(entry.channel, ActiveChannelEnum::micAndMire);
  // Fifty seconds at 0.02 make 1.0 on the mic; the fixture doubles the dose rate for mire, which
  // makes 2.0.
  EXPECT_NEAR(entry.doseMicTwoReduction, 1.0, 1e-9);
  EXPECT_NEAR(entry.doseMireTwoReduction, 2.0, 1e-9);

  // Spans the checks refuse leave the test alone but are still processed.
  cubit_->handleRangeSelectionChange({10, 10});
  // Start and end are the same record, so there is nothing between them to remove and no entry is
  // logged.
  cubit_->handleCutDataRequest();
  EXPECT_EQ(t.micData.size(), 550u);
  EXPECT_EQ(t.generalInfo.cuts.size(), 1u);

  // Leaving the tab keeps the cuts.
  cubit_->handleCancelEdit();
  // Unlike cancelChartEdit(), which restores the copy, this ends the edit and leaves the shortened
  // test in place.
  EXPECT_EQ(state().status, S::initial);
  EXPECT_EQ(cubit_->modifiedTestData()->micData.size(), 550u);
}

TEST_F(ChartCubit, SavingWritesOneChildVersionAndCancelReturnsToTheSave) {
  const QString folder = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/12");
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    // The test is written as a log and decoded again, so the cubit gets a model that stands for a
    // real folder, with the id and name the decoder gives it.
    KavelTestModel t = makeTest(600, ActiveChannelEnum::mic);
    t.path = folder;
    QFile log(folder + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    const auto bytes = KavelTestAdapter::encodeLog(t);
    log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  const KavelTestModel decoded = KavelTestDecoder::decodeFolder(folder);
  ASSERT_EQ(decoded.length, 600);
  open(decoded);
  ASSERT_EQ(state().status, S::initial);
  // Taken before the save, which turns the shown test into the child version.
  const QString fatherId = decoded.id.value_or(QString());

  cubit_->enableChartEdit();
  cubit_->handleRangeSelectionChange({100, 160});
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);
  cubit_->saveChartEdit();
  EXPECT_EQ(state().status, S::initial);
  EXPECT_EQ(state().operation, Op::none);
  ASSERT_EQ(sink_.alerts.size(), 1u);
  EXPECT_TRUE(sink_.alerts[0].isSuccess());

  const QString child = folder + QStringLiteral("_1");
  const KavelTestModel& shown = *cubit_->modifiedTestData();
  // After the save the chart shows the child: its folder has the suffix _1 and its name ends in
  // (1).
  EXPECT_EQ(shown.path, child);
  EXPECT_TRUE(shown.name.endsWith(QStringLiteral(" (1)")));
  // The father's folder is decoded afresh and must still have the full number of records.
  EXPECT_EQ(decoded.micData.size(), KavelTestDecoder::decodeFolder(folder).micData.size());  // father kept
  const KavelTestModel reread = KavelTestDecoder::decodeFolder(child);
  EXPECT_EQ(reread.micData.size(), 540u);
  ASSERT_EQ(reread.generalInfo.cuts.size(), 1u);
  // The cut entry has to survive writing and decoding, so the child keeps its own history of cuts.
  EXPECT_EQ(reread.generalInfo.cuts[0].end, std::chrono::seconds(160));
  // The copy a cancel returns to is the edited test as it stood before the save gave it the child.
  EXPECT_EQ(cubit_->originalTestData().micData.size(), 540u);
  EXPECT_EQ(cubit_->originalTestData().id.value_or(QString()), fatherId);

  // A second save writes into the same child.
  cubit_->enableChartEdit();
  cubit_->handleRangeSelectionChange({0, 40});
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);
  cubit_->saveChartEdit();
  // The shown test is already a child, so the save goes to its own folder: 540 less 40 leaves 500
  // records there and no folder _2 appears.
  EXPECT_EQ(cubit_->modifiedTestData()->path, child);
  EXPECT_FALSE(QDir(folder + QStringLiteral("_2")).exists());
  EXPECT_EQ(KavelTestDecoder::decodeFolder(child).micData.size(), 500u);

  cubit_->enableChartEdit();
  // This third cut is not saved. The cancel goes back to the last save, with 500 records and two
  // cuts, and not to the father's 600.
  cubit_->handleRangeSelectionChange({0, 100});
  cubit_->handleCutDataRequest();
  cubit_->cancelChartEdit();
  clock_.advanceBy(100);
  EXPECT_EQ(cubit_->modifiedTestData()->micData.size(), 500u);
  EXPECT_EQ(cubit_->modifiedTestData()->generalInfo.cuts.size(), 2u);

  // A save outside the application folder fails: the edit stays open and says it was not saved.
  KavelTestModel outside = *cubit_->modifiedTestData();
  // The path climbs out of the temporary application folder, which makes the save fail before the
  // test can be written.
  outside.path = dir_.path() + QStringLiteral("/../elsewhere");
  open(outside);
  cubit_->enableChartEdit();
  cubit_->saveChartEdit();
  EXPECT_EQ(state().status, S::edit);
  EXPECT_FALSE(sink_.alerts.back().isSuccess());
  // The alert names the general file failure as the reason, as this is neither a read-only nor a
  // full disk.
  EXPECT_EQ(ZorpExceptionHelper::getMessage(sink_.alerts.back()),
            t().warnings.zorpException.testNotSaved({.reason = t().warnings.zorpException.fileFailed}));
}

// A cut and its save read the decoded log where it stands: the cut copies no record, and the save of
// a downloaded test writes the child's log once (no copy of the father's log first), while every
// other file of the father is copied and the father keeps its log.
TEST_F(ChartCubit, ACutIsSavedByWritingTheNewLogOnce) {
  const QString folder = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/16");
  ASSERT_TRUE(QDir().mkpath(folder));
  // Kept to compare the father's log byte by byte after the save.
  const auto bytes = KavelTestAdapter::encodeLog(makeTest(4000));
  {
    QFile log(folder + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Any file beside the log will do; it shows that the save carries the father's other files
    // over.
    QFile audio(folder + QStringLiteral("/AUDIO.DIR"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("index");
  }
  const KavelTestModel decoded = KavelTestDecoder::decodeFolder(folder);
  open(decoded);
  cubit_->enableChartEdit();
  cubit_->handleRangeSelectionChange({100, 160});
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);
  ASSERT_EQ(cubit_->modifiedTestData()->length, 3940);
  // True while the records are still read from the decoded log; a cut that built its own list of
  // records would give false.
  EXPECT_TRUE(cubit_->modifiedTestData()->micData.readsLog()) << "the cut copied the records";
  EXPECT_TRUE(cubit_->modifiedTestData()->mireData.readsLog());

  QStringList written;
  // The fault hook serves as a probe here: it notes the name of each file it is asked about and
  // returns 0, which means no fault.
  FileService::setFaultInjection([&written](const QString& path) {
    written.push_back(QFileInfo(path).fileName());
    return 0;
  });
  cubit_->saveChartEdit();
  // The hook is static and refers to the local list, so it is removed as soon as the save is done.
  FileService::setFaultInjection({});
  ASSERT_TRUE(sink_.alerts.back().isSuccess());
  EXPECT_EQ(written.count(QStringLiteral("TEST.LOG")), 1) << written.join(QLatin1Char(' ')).toStdString();
  const QString child = folder + QStringLiteral("_1");
  EXPECT_EQ(readFile(child + QStringLiteral("/AUDIO.DIR")), QByteArray("index"));
  EXPECT_EQ(readFile(folder + QStringLiteral("/TEST.LOG")),
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
  const KavelTestModel reread = KavelTestDecoder::decodeFolder(child);
  ASSERT_EQ(reread.length, 3940);
  const KavelTestModel& shown = *cubit_->modifiedTestData();
  // Picks the places where an offset would show: the first record, the last one before the cut,
  // the first two after it and the last of the 3940.
  for (const std::size_t i : {0u, 99u, 100u, 101u, 3939u}) {
    EXPECT_EQ(reread.micData[i].index, shown.micData[i].index);
    // The log holds doses in single precision, so the shown double is narrowed in the same way
    // before the exact comparison.
    EXPECT_EQ(reread.mireData[i].doseTwo, static_cast<double>(static_cast<float>(shown.mireData[i].doseTwo)));
  }
}

// The octave means of a cut log are summed again on the holder's worker, not on the interface thread:
// once its reply is in, the chart shows the means of the records left, as summed one by one.
TEST_F(ChartCubit, ACutLogsOctaveMeansAreSummedOffTheInterfaceThread) {
  const QString folder = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/18");
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    KavelTestModel t = makeTest(3000);
    // The fixture gives a band the same level in each record, so a cut would not move its mean.
    // Here levels vary by record and band, and the first 100 records are 40 dB louder, so cutting
    // them must change the result.
    for (auto* records : {&t.micData, &t.mireData}) {
      auto& own = records->edit();
      for (std::size_t i = 0; i < own.size(); ++i)
        for (std::size_t j = 0; j < own[i].octaves.size(); ++j)
          own[i].octaves[j] = 30.0 + static_cast<double>((i * 7 + j * 3) % 50) + (i < 100 ? 40.0 : 0.0);
    }
    const auto bytes = KavelTestAdapter::encodeLog(t);
    QFile log(folder + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  open(KavelTestDecoder::decodeFolder(folder));
  ASSERT_EQ(state().currentChartData->octavesMic.size(), 28u);
  // The mean of the first band over the uncut test; a different value later is the sign that the
  // worker's reply has arrived.
  const double before = state().currentChartData->octavesMic[0].y;
  cubit_->enableChartEdit();
  cubit_->handleRangeSelectionChange({0, 100});  // the loud first 100 s
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);
  const KavelTestModel& cut = *cubit_->modifiedTestData();
  ASSERT_EQ(cut.length, 2900);
  // The reply comes from a real thread through the event loop, which the virtual clock cannot
  // drive, so this waits in real time, up to 30 s, and continues as soon as the value changes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state().currentChartData->octavesMic[0].y != before; }, 30000));
  const auto& shown = *state().currentChartData;
  for (const bool mire : {false, true}) {
    const auto& records = mire ? cut.mireData : cut.micData;
    const auto& means = mire ? shown.octavesMire : shown.octavesMic;
    ASSERT_EQ(means.size(), 28u);
    for (std::size_t j = 0; j < 28; ++j) {
      // Works out the mean directly from the 2900 records left and compares without a tolerance.
      double sum = 0.0;
      for (std::size_t i = 0; i < records.size(); ++i) sum += records[i].octaves[j];
      EXPECT_EQ(means[j].y, sum / 2900.0) << (mire ? "mire " : "mic ") << j;
    }
  }
}

// The holder goes while a cut log's octave means are still being summed (their reply cannot be in before
// the loop turns): the wait it leaves resumes nothing of it, and the worker's late reply finds no one.
TEST_F(ChartCubit, AHolderGoingWhileACutLogsMeansAreSummedResumesNothing) {
  const QString folder = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/19");
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    const auto bytes = KavelTestAdapter::encodeLog(makeTest(3000));
    QFile log(folder + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  open(KavelTestDecoder::decodeFolder(folder));
  cubit_->enableChartEdit();
  cubit_->handleRangeSelectionChange({0, 100});
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);
  ASSERT_EQ(cubit_->modifiedTestData()->length, 2900);
  // Counted after the redraw, while the sums are still outstanding, so a later emission would
  // raise the number.
  const std::size_t seen = states_.size();
  cubit_.reset();  // joins the worker: its reply, if made, is posted by now
  // Delivers a reply that may already be posted, and the clock then runs timers that may still be
  // waiting. Neither may reach the cubit that is gone; the count of states would show it.
  QCoreApplication::processEvents();
  clock_.advanceBy(1000);
  EXPECT_EQ(states_.size(), seen);
}

// A cut of a downloaded test saved into a folder that cannot be written (injected, as a read-only
// disk refuses even the superuser) or on a full disk: the chart says the test was not saved and why,
// keeps the edit open under the father's name, and a cancel returns to what is on the disk.
TEST_F(ChartCubit, FailedSaveKeepsTheEditAndSaysWhy) {
  const QString folder = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/14");
  ASSERT_TRUE(QDir().mkpath(folder));
  {
    // Kept in an inner block because the local t hides the translation function t() that is called
    // further down.
    KavelTestModel t = makeTest(300, ActiveChannelEnum::mic);
    t.path = folder;
    QFile log(folder + QStringLiteral("/TEST.LOG"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    const auto bytes = KavelTestAdapter::encodeLog(t);
    log.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  }
  const KavelTestModel decoded = KavelTestDecoder::decodeFolder(folder);
  const auto& z = t().warnings.zorpException;
  struct Case {
    int error;
    QString reason;
  };
  // Two error codes share one text: a read-only file system and missing permission both read as
  // read-only, while a full disk has its own.
  for (const Case& c :
       {Case{EROFS, z.fileReadOnly}, Case{EACCES, z.fileReadOnly}, Case{ENOSPC, z.fileDiskFull}}) {
    SCOPED_TRACE(c.error);
    // Opens the decoded model anew, so a pass does not depend on what the one before it left
    // behind.
    open(decoded);
    cubit_->enableChartEdit();
    cubit_->handleRangeSelectionChange({100, 160});
    cubit_->handleCutDataRequest();
    // Fails only paths with "/14_" in them, which is the child's folder "14_1"; the father's
    // folder "14" stays usable.
    FileService::setFaultInjection(
        [&](const QString& path) { return path.contains(QStringLiteral("/14_")) ? c.error : 0; });
    cubit_->saveChartEdit();
    // Removed before the checks, as the static hook refers to this pass's c.
    FileService::setFaultInjection({});
    EXPECT_EQ(state().status, S::edit) << "the edit stays open: nothing was saved";
    ASSERT_FALSE(sink_.alerts.empty());
    EXPECT_EQ(ZorpExceptionHelper::getMessage(sink_.alerts.back()), z.testNotSaved({.reason = c.reason}));
    // The save would have given the test the child's id, name and folder; after a failure it must
    // still have the father's.
    EXPECT_EQ(cubit_->modifiedTestData()->id, decoded.id);
    EXPECT_EQ(cubit_->modifiedTestData()->name, decoded.name);
    EXPECT_EQ(cubit_->modifiedTestData()->path, folder);
    // Lists the device's folders: a child begun and not finished would appear beside 14.
    EXPECT_EQ(QDir(files_->_testsFolder() + QLatin1Char('/') + kDevice)
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("14")})
        << "no half version is left";
    cubit_->cancelChartEdit();
    // With nothing saved, the cancel goes back to the full test of 300 records.
    EXPECT_EQ(cubit_->modifiedTestData()->micData.size(), 300u);
    EXPECT_TRUE(cubit_->modifiedTestData()->generalInfo.cuts.empty());
  }
}

TEST_F(ChartCubit, EditedNotesAreWrittenWhenTheScreenIsLeft) {
  const QString folder = files_->_testsFolder() + QLatin1Char('/') + kDevice + QStringLiteral("/7");
  ASSERT_TRUE(QDir().mkpath(folder));
  // No log is written here: the folder alone is enough, because the notes go to data.json.
  KavelTestModel t = makeTest(300, ActiveChannelEnum::mic);
  t.path = folder;
  open(t);
  cubit_->enableChartEdit();
  cubit_->handleRangeSelectionChange({10, 20});
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);

  // A cut alone does not mark the notes as changed, so this call writes nothing.
  cubit_->handleSaveExtraInfo();
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/data.json")));

  cubit_->modifiedTestData()->generalInfo.cuts[0].note.description = QStringLiteral("door open");
  // The note was changed directly in the model, which the cubit cannot notice, so the change has
  // to be announced before the save.
  cubit_->setExtraInfoUpdate();
  cubit_->handleSaveExtraInfo();
  const auto map = files_->readFileAsMap(folder + QStringLiteral("/data.json"));
  ASSERT_TRUE(map.contains("cuts"));
  // The cuts are stored as a string that itself holds JSON, so they need a second parse.
  const auto cuts = nlohmann::ordered_json::parse(map["cuts"].get<std::string>());
  ASSERT_EQ(cuts.size(), 1u);
  EXPECT_EQ(cuts[0]["note"]["description"], "door open");
  // Writing does not clear the mark, so a later call would write the notes again.
  EXPECT_TRUE(cubit_->hasExtraInfoUpdate());
}
