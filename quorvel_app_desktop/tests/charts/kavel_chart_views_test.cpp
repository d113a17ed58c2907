// The chart screen and its views offscreen: what each view shows for the holder's states, the
// tooltips' texts, the report images, and PNGs of every view rendered from a generated test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "../shared_ui/layout_check.h"
#include "chart_test_fixture.h"
#include "charts/helpers/chart_helper.h"
#include "charts/kavel_chart_cubit.h"
#include "charts/views/kavel_chart_settings.h"
#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kavel_charts_page.h"
#include "charts/views/kavel_charts_route.h"
#include "charts/views/kavel_columns_chart.h"
#include "charts/views/kavel_dosimeter_chart.h"
#include "charts/views/kavel_info_chart.h"
#include "charts/views/kavel_instant_chart.h"
#include "charts/views/kavel_metrics_chart.h"
#include "charts/views/kit/chart_view.h"
#include "charts/views/kit/range_selector.h"
#include "charts/views/tooltips/custom_kavel_chart_edit_tooltip.h"
#include "charts/views/tooltips/custom_kavel_dosimeter_tooltip.h"
#include "charts/views/tooltips/custom_kavel_edit_log_dose_tooltip.h"
#include "i18n/translations.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"
#include "shared_ui/components/buttons/custom_button.h"
#include "shared_ui/components/buttons/custom_hover_icon_button.h"
#include "shared_ui/components/dialogs/custom_alert_box.h"
#include "shared_ui/components/display/elided_label.h"
#include "shared_ui/components/display/text_block.h"

using S = KavelChartStatus;
using D = KavelChartDosimetersEnum;

namespace {

// Brings the widgets to rest. A plain processEvents() outside a running event loop leaves
// deleteLater() objects alone, so the deferred deletes are sent by hand first. Three rounds let
// work that one round posts, such as a delete or a relayout, be done in the next.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// The pictures go below the working directory of the run, not into the fixture's temporary folder,
// so they are still there after the tests. mkpath() also succeeds when the folder already exists,
// so each caller may ask again.
QString pngFolder() {
  const QString dir = QDir::currentPath() + QStringLiteral("/chart_views");
  QDir().mkpath(dir);
  return dir;
}

// A generated test as the decoder would deliver it: events found, one cut with a note.
KavelTestModel screenTest(int records = 5000) {
  // The number of records decides how many pages the instant chart has: at 1800 records a page,
  // the default 5000 give pages of 1800, 1800 and 1400.
  KavelTestModel t = chart_fixture::makeTest(records);
  t.recordSettings.isRecordEnabled = true;
  t.generalInfo.micCalibration.isPreCalibrated = true;
  t.generalInfo.micCalibration.offset = 0.35;
  // The id is what the information tab shows: id 3 reads "Audio record 3" there, although this is
  // the record added here first.
  KavelAudioRecordsLogModel audio;
  audio.id = 3;
  audio.time = std::chrono::seconds(600);
  audio.duration = std::chrono::seconds(12);
  audio.peak = 101.25;
  t.generalInfo.records.push_back(audio);
  // The helpers work in place on the same test. They run after the settings and the audio record
  // are filled in, so they see the complete model, and the caller gets peaks, overloads and
  // metrics already worked out.
  KavelTestHelper::processThresholdPeaks(t);
  KavelTestHelper::processOverloads(t);
  KavelTestHelper::handleDosimeterMetrics(t);
  KavelTestHelper::handleChannelMetrics(t);
  return t;
}

// The whole text of a label or text block.
QString textOf(const QWidget* w) {
  // ElidedLabel comes first and is asked for its full text, so a title shortened on screen still
  // compares equal to its translation. Any widget of another kind gives an empty string, which
  // lets callers run this over all children without filtering.
  if (const auto* e = dynamic_cast<const ElidedLabel*>(w)) return e->fullText();
  if (const auto* b = qobject_cast<const TextBlock*>(w)) return b->text();
  if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  return {};
}

// Builds the real services on a temporary folder and one holder shared by the page and the test,
// with a virtual clock in place of real time. Timers therefore move only when a test advances
// clock_, while Qt's own events move only in settle(); most steps need both. The clock members are
// declared first, so they outlive the services, the holder and the page.
class ChartViews : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp() keeps the test body from running, so no test works with services
    // that were never made.
    ASSERT_TRUE(dir_.isValid());
    files_ = std::make_unique<FileService>(dir_.path());
    files_->initFolders();
    library_ = std::make_unique<TestFileService>(*files_);
    decoder_ = std::make_unique<TestFileIsolateService>(*files_);
    service_ = std::make_unique<KavelTestFileService>(*files_, *library_, *decoder_);
    cubit_ = std::make_shared<KavelChartCubit>(*service_);
  }
  void TearDown() override {
    // The page goes first, and settle() then carries out its deferred deletes while the holder
    // still exists. Letting go of the holder earlier would leave late widget clean-up without the
    // fixture's reference to it.
    page_.reset();
    settle();
    cubit_.reset();
  }
  void openScreen(const KavelTestModel& test, QSize size = {1600, 900}) {
    // The path does not exist, so the page's own loading fails and leaves the holder in the failed
    // state. The data comes from deliver() instead, which makes each test independent of files and
    // of the decoder.
    page_ = std::make_unique<KavelChartsPage>(QStringLiteral("missing/test"), cubit_);
    page_->resize(size);
    page_->show();
    deliver(test);
  }
  void deliver(const KavelTestModel& test) {
    // Takes the way a decoded test takes: a result on the service's stream, which the holder
    // listens to. The model is copied into a shared constant, so the caller can go on changing its
    // own test without touching what the screen shows.
    service_->streamTestData().add({ResponseStatusModel{}, std::make_shared<const KavelTestModel>(test)});
    // Clock first, widgets second: the holder's timed work has to run before settle() can lay out
    // and paint what came of it.
    clock_.advanceBy(100);
    settle();
  }
  void snapshot(QWidget* w, const QString& name) {
    settle();
    const QImage image = w->grab().toImage();
    // An ASSERT leaves only this function. The calling test goes on after a failed picture, though
    // it is still reported as failed.
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(pngFolder() + QLatin1Char('/') + name + QStringLiteral(".png")));
  }
  // Valid only once a test has made page_. Tests that put a page into a frame own it through the
  // window and must ask that page for its view instead.
  KavelChartsView* view() const { return page_->view(); }

  quorvel::VirtualScheduler clock_;
  quorvel::ScopedSchedulerInstance useClock_{clock_};
  QTemporaryDir dir_;
  std::unique_ptr<FileService> files_;
  std::unique_ptr<TestFileService> library_;
  std::unique_ptr<TestFileIsolateService> decoder_;
  std::unique_ptr<KavelTestFileService> service_;
  std::shared_ptr<KavelChartCubit> cubit_;
  std::unique_ptr<KavelChartsPage> page_;
};

}  // namespace

TEST_F(ChartViews, ScreenFollowsTheHolderAndRendersEveryTab) {
  // Made by hand and not with openScreen(), because the failed state has to be seen before any
  // data arrives.
  page_ = std::make_unique<KavelChartsPage>(QStringLiteral("missing/test"), cubit_);
  page_->resize(1600, 900);
  page_->show();
  settle();
  // The path does not exist: failed, no tabs.
  EXPECT_EQ(cubit_->state().status, S::failed);
  EXPECT_FALSE(view()->settingsButton()->isVisible());
  view()->tapTab(2);  // refused while nothing is loaded
  EXPECT_EQ(view()->currentTab(), 0);

  deliver(screenTest());
  EXPECT_EQ(cubit_->state().status, S::initial);
  EXPECT_TRUE(view()->settingsButton()->isVisible());
  // The wide strip, here in a 1600 px window. At 1439 px the strip is 520 px, as a later test
  // checks.
  EXPECT_EQ(view()->tabStripWidth(), 530);
  auto* instant = qobject_cast<KavelInstantChart*>(view()->currentPage());
  ASSERT_NE(instant, nullptr);
  // 5000 records at 1800 a page need three pages. The text counts from 1, while currentPagination
  // in the holder counts from 0.
  EXPECT_EQ(instant->pageText(), QStringLiteral("Pagina 1 de 3"));
  ASSERT_NE(instant->chart()->spec(), nullptr);
  ASSERT_EQ(instant->chart()->spec()->series.size(), 2u);  // mic and mire dosimeter 1
  EXPECT_EQ(instant->chart()->spec()->series[0].name, QStringLiteral("MIC Dosimeter 1 - NR 15"));
  snapshot(page_.get(), QStringLiteral("1_instant"));

  cubit_->handlePagination(QStringLiteral("next"));
  clock_.advanceBy(100);
  settle();
  instant = qobject_cast<KavelInstantChart*>(view()->currentPage());
  EXPECT_EQ(instant->pageText(), QStringLiteral("Pagina 2 de 3"));

  // Edit mode: the selector over the page, the edit bars; a drag reports after 100 ms of rest.
  cubit_->enableChartEdit();
  settle();
  EXPECT_TRUE(instant->selector()->isVisible());
  // The selector covers just the page in view. For the second page, index 1, that is 1 * 1800 =
  // 1800 up to 2 * 1800 - 1 = 3599.
  EXPECT_DOUBLE_EQ(instant->selector()->minimum(), 1800);
  EXPECT_DOUBLE_EQ(instant->selector()->maximum(), 3599);
  instant->selector()->dragTo({2000, 2100});
  // One millisecond short of the delay the range must not have reached the holder yet; the next
  // millisecond completes the 100 and delivers it. Together the two steps pin the delay exactly.
  clock_.advanceBy(99);
  EXPECT_NE(cubit_->state().chartDataSelection->currentSelectRange, std::make_pair(2000.0, 2100.0));
  clock_.advanceBy(1);
  EXPECT_EQ(cubit_->state().chartDataSelection->currentSelectRange, std::make_pair(2000.0, 2100.0));
  settle();
  snapshot(page_.get(), QStringLiteral("2_instant_edit"));

  // Leaving the tab ends the edit without undoing anything.
  view()->tapTab(1);
  settle();
  // Back to initial from edit: changing the tab is enough to leave the edit mode, without a call
  // to cancelChartEdit().
  EXPECT_EQ(cubit_->state().status, S::initial);
  snapshot(page_.get(), QStringLiteral("3_dosimetry"));

  view()->tapTab(2);
  settle();
  auto* histogram = qobject_cast<KavelHistogramChart*>(view()->currentPage());
  ASSERT_NE(histogram, nullptr);
  // Both channels have data here, so the bar to switch between them is offered; page 0 is MIC and
  // page 1 is MIRE.
  EXPECT_TRUE(histogram->channelBar()->isVisible());
  EXPECT_EQ(histogram->chart()->spec()->series.at(0).name, QStringLiteral("MIC"));
  EXPECT_EQ(histogram->chart()->spec()->series.at(0).color, QColor(0xEB, 0x6E, 0x2A));
  snapshot(page_.get(), QStringLiteral("4_histogram"));
  histogram->turnPage(1);
  EXPECT_EQ(histogram->chart()->spec()->series.at(0).name, QStringLiteral("MIRE"));
  // There are only the pages 0 and 1, so a step past the last one leaves the page where it is
  // instead of wrapping round to MIC.
  histogram->turnPage(1);
  EXPECT_EQ(histogram->currentPage(), 1);
  histogram->turnPage(-1);
  EXPECT_EQ(histogram->currentPage(), 0);

  view()->tapTab(3);
  settle();
  auto* octaves = qobject_cast<KavelOctavesChart*>(view()->currentPage());
  ASSERT_NE(octaves, nullptr);
  EXPECT_EQ(octaves->chart()->spec()->categoryCount, 28);
  snapshot(page_.get(), QStringLiteral("5_octaves"));

  view()->tapTab(4);
  settle();
  ASSERT_NE(qobject_cast<KavelInfoChart*>(view()->currentPage()), nullptr);
  snapshot(page_.get(), QStringLiteral("6_info"));

  // "See in chart" goes back to the instant tab on the page of the event.
  cubit_->handleGoToChartPosition(std::chrono::seconds(4000));
  // The jump comes in two steps. Work that is already due switches the tab, and the page of the
  // event follows within the next 200 ms, which is why the tab is checked before the clock moves
  // on.
  clock_.runPending();
  settle();
  EXPECT_EQ(view()->currentTab(), 0);
  clock_.advanceBy(200);
  settle();
  // 4000 / 1800 is 2.2, so the event lies on page index 2, which covers 3600 to 4999.
  EXPECT_EQ(cubit_->state().currentPagination, 2);
}

TEST_F(ChartViews, EditModePagesThroughTheTestAndCutsStayOnTheirPage) {
  openScreen(screenTest());
  cubit_->enableChartEdit();
  settle();
  auto* instant = qobject_cast<KavelInstantChart*>(view()->currentPage());
  ASSERT_NE(instant, nullptr);
  // Presses a button of the edit bar by its object name. The button is looked up for every press,
  // so no pointer is kept across a state change that may rebuild the bar. The ASSERT inside leaves
  // only the lambda, not the test.
  const auto tap = [&](const char* name) {
    auto* button = instant->bottomBar()->findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name << " missing from the edit bar";
    QTest::mouseClick(button, Qt::LeftButton);
    clock_.advanceBy(100);
    settle();
  };
  tap("nextChartSectionRight");
  tap("nextChartSectionRight");
  // Two steps from page 0 reach index 2, the last of the three pages.
  EXPECT_EQ(cubit_->state().currentPagination, 2);
  tap("nextChartSectionLeft");
  EXPECT_EQ(cubit_->state().currentPagination, 1);
  // Paging within the edit mode must not end it, unlike a change of tab.
  EXPECT_EQ(cubit_->state().status, S::edit);

  instant->selector()->dragTo({2000, 2100});
  // The selector reports only after 100 ms of rest. Without this wait the cut would be asked for
  // while the holder still has the range from before the drag.
  clock_.advanceBy(100);
  settle();
  cubit_->handleCutDataRequest();
  clock_.advanceBy(100);
  settle();
  EXPECT_EQ(cubit_->state().currentPagination, 1) << "a cut keeps the page it was made on";
  // 5000 - 100 = 4900: a cut from 2000 to 2100 takes 100 records, so one of its two ends stays.
  // Removing both ends would leave 4899.
  EXPECT_EQ(cubit_->modifiedTestData()->micData.size(), 4900u);
}

TEST_F(ChartViews, NoDataHidesTheSettingsAndNarrowWindowsGetTheNarrowStrip) {
  // A single record is too little for a chart and counts as no data, which differs from the failed
  // state of a path that cannot be loaded.
  openScreen(chart_fixture::makeTest(1), {1439, 900});
  EXPECT_EQ(cubit_->state().status, S::noData);
  EXPECT_FALSE(view()->settingsButton()->isVisible());
  EXPECT_EQ(view()->tabStripWidth(), 520);
  auto* instant = qobject_cast<KavelInstantChart*>(view()->currentPage());
  ASSERT_NE(instant, nullptr);
  EXPECT_TRUE(instant->pageText().isEmpty());  // no bars without data
}

TEST_F(ChartViews, MetricsPanelAndSettingsDialog) {
  openScreen(screenTest());
  // Searched from the page and not from the current tab, because the panel is no part of the tab's
  // own page.
  auto* metrics = page_->findChild<KavelMetricsChart*>();
  ASSERT_NE(metrics, nullptr);
  EXPECT_EQ(metrics->blockTitles(), (QStringList{QStringLiteral("MIC"), QStringLiteral("MIRE")}));
  metrics->setExpanded(QStringLiteral("MIC"), true);
  QStringList labels;
  // rows() holds the values of open blocks only, after the rows about the test itself. That makes
  // SEL a usable sign for whether the MIC block is open.
  for (const auto& r : metrics->rows()) labels << r.first;
  EXPECT_TRUE(labels.contains(QStringLiteral("Lavg")));  // NR 15
  EXPECT_TRUE(labels.contains(QStringLiteral("SEL")));
  EXPECT_EQ(metrics->rows().at(0), qMakePair(QStringLiteral("Test"), QStringLiteral("TEST")));
  EXPECT_EQ(metrics->rows().at(1), qMakePair(QStringLiteral("Date"), QStringLiteral("14/11/2023")));  // UTC
  snapshot(metrics, QStringLiteral("7_metrics"));

  // Hiding every mire dosimeter removes the mire block, rows and all.
  cubit_->handleChannelSettingsSelect(ActiveChannelEnum::mire, false);
  // Checked without settle(): the panel has to follow the holder's state in the same call, not at
  // the next pass of the event loop.
  EXPECT_EQ(metrics->blockTitles(), QStringList{QStringLiteral("MIC")});
  // Other blocks now: the open MIC block closes with this very state.
  labels.clear();
  for (const auto& r : metrics->rows()) labels << r.first;
  EXPECT_FALSE(labels.contains(QStringLiteral("SEL"))) << "the block closed one state late";
  // Cancelling ends the settings operation but does not bring the mire dosimeters back, so the
  // block list stays at MIC alone.
  cubit_->cancelChartSettings();
  settle();
  EXPECT_EQ(metrics->blockTitles(), QStringList{QStringLiteral("MIC")});
  metrics->setExpanded(QStringLiteral("MIC"), true);
  // A second mic dosimeter adds values to the MIC block but no new block title. The open state
  // must survive that; it is lost only when the list of titles itself changes.
  cubit_->handleDosimeterSettings(KavelChartDosimetersEnum::micTwo, true);  // the same blocks
  labels.clear();
  for (const auto& r : metrics->rows()) labels << r.first;
  EXPECT_TRUE(labels.contains(QStringLiteral("SEL"))) << "an open block closed although the blocks stayed";

  // Held directly, without its dialog, so that its size can be chosen freely: at 1160 x 760 it
  // uses the wide layout.
  auto settings = std::make_unique<KavelChartSettings>(cubit_);
  settings->resize(1160, 760);
  settings->show();
  settle();
  EXPECT_FALSE(settings->isSmallWindow());
  snapshot(settings.get(), QStringLiteral("8_settings"));
  settings.reset();  // going away cancels once more
  EXPECT_EQ(cubit_->state().operation, KavelChartOperationEnum::none);

  // As a dialog over a 1280 x 720 main window: 70 % + 40 by 80 % + 40 of it, laid out for a small window.
  QWidget window;
  window.resize(1280, 720);
  window.show();
  // open() is given no parent, so the window is made the active one before the call; the size
  // checked below is a share of this window.
  QApplication::setActiveWindow(&window);
  KavelChartSettings::open(cubit_);
  CustomAlertBox* box = nullptr;
  // The dialog is not handed back by open(), so it is searched among the top-level widgets.
  // Visibility and the type of the content tell it from other windows and from boxes that are
  // already closed.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* b = qobject_cast<CustomAlertBox*>(top);
    if (b && b->isVisible() && dynamic_cast<KavelChartSettings*>(b->content())) box = b;
  }
  ASSERT_NE(box, nullptr);
  // Worked out for 1280 x 720: 1280 * 0.7 + 40 = 936 and 720 * 0.8 + 40 = 616.
  EXPECT_EQ(box->size(), QSize(936, 616));
  // The search above has already proved the type of the content with a dynamic_cast, so the
  // static_cast holds.
  EXPECT_TRUE(static_cast<KavelChartSettings*>(box->content())->isSmallWindow());
  // Deleting the box takes its content along, and the settings cancel as they go. The holder must
  // be back at no operation even though no button was pressed.
  delete box;
  EXPECT_EQ(cubit_->state().operation, KavelChartOperationEnum::none);
}

// The chart screen in the instrument's frame, every tab and the settings dialog, at the program's first
// window size and at full HD: nothing cut, no sideways scrolling, no label wider than itself, and the
// dialog at its share of the window.
TEST_F(ChartViews, ScreenAndSettingsFitTheWindow) {
  // The order is that of the tab indices given to tapTab(), so a name here stands for the same
  // position in the strip.
  const char* tabs[] = {"instant", "dosimetry", "histogram", "octaves", "info"};
  for (const auto& size : layout_check::kWindowSizes) {
    // Set before the page is built, so that its texts are made in the language of this round. It
    // has to be a named object: a temporary would be gone at the end of the line.
    const layout_check::UseLocale locale(size.locale);
    // A bare pointer because the frame takes the page over. The window owns it from the next
    // statement on, so the page must not be deleted here nor used after window.reset().
    auto* page = new KavelChartsPage(QStringLiteral("missing/test"), cubit_);
    // In the instrument's frame, beside its side bar.
    std::unique_ptr<QWidget> window(layout_check::framed(page, size.size, 245));
    // Needed in every round: each new page tries the path that does not exist on the shared
    // holder, which then has to get its data again.
    deliver(screenTest());
    for (int tab = 0; tab < 5; ++tab) {
      page->view()->tapTab(tab);
      clock_.advanceBy(100);
      settle();
      // faults() describes what it finds as text, so comparing with the empty string prints the
      // faults themselves when the check fails.
      EXPECT_EQ(layout_check::faults(window.get()), "") << tabs[tab] << " at " << size.name;
      layout_check::shoot(
          window.get(),
          QStringLiteral("chart_%1_%2").arg(QLatin1String(tabs[tab]), QLatin1String(size.name)));
    }
    KavelChartSettings::open(cubit_);
    settle();
    CustomAlertBox* box = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* b = qobject_cast<CustomAlertBox*>(top);
      if (b && b->isVisible() && dynamic_cast<KavelChartSettings*>(b->content())) box = b;
    }
    ASSERT_NE(box, nullptr);
    // The multiplication comes before the integer division, so no pixels are lost early: 1280 * 7
    // / 10 + 40 = 936, and 720 * 8 / 10 + 40 = 616.
    const QSize share(size.size.width() * 7 / 10 + 40, size.size.height() * 8 / 10 + 40);
    // A lower bound, not an exact size: the box may be larger than its share here, while the check
    // for faults below covers its content.
    EXPECT_GE(box->width(), share.width()) << size.name;
    EXPECT_GE(box->height(), share.height()) << size.name;
    EXPECT_EQ(layout_check::faults(box), "") << "settings at " << size.name;
    layout_check::shoot(box, QStringLiteral("chart_settings_%1").arg(QLatin1String(size.name)));
    // The dialog goes before the window it was opened over, and before the next round, whose
    // search would otherwise find this box as well.
    delete box;
    window.reset();
    settle();
  }
}

// The tab titles of the chart screen keep clear of the strip's edges and of each other in every language,
// and every title of the information tab's tables wraps only between its words.
TEST_F(ChartViews, TabAndTableTitlesKeepWholeInEveryLanguage) {
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    const layout_check::UseLocale use(locale);
    auto* page = new KavelChartsPage(QStringLiteral("missing/test"), cubit_);
    std::unique_ptr<QWidget> window(layout_check::framed(page, {1280, 720}, 245));
    deliver(screenTest(3000));
    settle();
    std::vector<QPushButton*> tabs;
    for (QPushButton* b : page->findChildren<QPushButton*>())
      if (b->isCheckable() && b->isVisibleTo(page)) tabs.push_back(b);
    // The filter knows the tabs only as visible, checkable buttons. The exact count shows that it
    // caught all five and nothing else, and makes the call to front() below valid.
    ASSERT_EQ(tabs.size(), 5u);
    // findChildren() returns the buttons in the order of the object tree, not of the screen. The
    // comparison with the left neighbour further down needs them by position.
    std::sort(tabs.begin(), tabs.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    QWidget* strip = tabs.front()->parentWidget();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      const QPushButton* b = tabs[i];
      const int text = b->fontMetrics().horizontalAdvance(b->text());
      // At least 16 px more than the bare text, which is 8 px on each side of a centred title.
      EXPECT_GE(b->width() - text, 16) << b->text().toStdString() << " has no room round its title";
      EXPECT_GE(b->x(), 0) << b->text().toStdString();
      EXPECT_LE(b->x() + b->width(), strip->width()) << b->text().toStdString();
      if (i > 0) {
        // A tab may touch its neighbour but not overlap it: with one at x 0 and 100 px wide, the
        // next has to start at 100 or later.
        EXPECT_GE(b->x(), tabs[i - 1]->x() + tabs[i - 1]->width()) << b->text().toStdString();
      }
    }
    page->view()->tapTab(4);
    settle();
    auto* info = qobject_cast<KavelInfoChart*>(page->view()->currentPage());
    ASSERT_NE(info, nullptr);
    const auto& texts = t().views.kavelInfoChart;
    int checked = 0;
    for (TextBlock* title : info->findChildren<TextBlock*>()) {
      const QStringList headers = {texts.name,     texts.value,         texts.time,
                                   texts.duration, texts.peakRegisters, texts.actions,
                                   texts.start,    texts.end,           texts.doseReduction};
      // The tab holds many other text blocks. Only those whose text is a column title are looked
      // at, and hidden ones are left out because they need not have been laid out.
      if (!headers.contains(title->text()) || !title->isVisibleTo(info)) continue;
      ++checked;
      const QStringList lines = title->shownLines();
      for (const QString& word : title->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // A word is whole when one shown line contains it between spaces. If "Duration" were split
        // into "Durat" and "ion", neither line would contain the word and the check would fail.
        bool whole = false;
        for (const QString& line : lines) whole = whole || line.split(QLatin1Char(' ')).contains(word);
        EXPECT_TRUE(whole) << "\"" << word.toStdString() << "\" of \"" << title->text().toStdString()
                           << "\" breaks: " << lines.join(QLatin1Char('|')).toStdString();
      }
    }
    // Guards the loop above: if no title matched the list, it would pass without having checked
    // anything.
    EXPECT_GT(checked, 10);
    EXPECT_EQ(layout_check::faults(window.get()), "");
    const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                           : locale == AppLocale::br ? QStringLiteral("br")
                                                     : QStringLiteral("es");
    page->view()->tapTab(0);
    settle();
    layout_check::shoot(window.get(), QStringLiteral("chart_tabs_%1").arg(suffix));
    window.reset();
    settle();
  }
}

// The peak log at the program's first window size: its title row stands over rows that scroll in
// their section, and a row's "See in chart" goes to the instant chart.
TEST_F(ChartViews, PeakLogShowsItsTitleRowAndGoesToTheChart) {
  // The page stands without the frame here, so it gets the space that a 1280 x 720 window would
  // leave: 245 px less in width and 56 px less in height, which is 1035 x 664.
  openScreen(screenTest(), {1280 - 245, 720 - 56});
  view()->tapTab(4);
  settle();
  auto* info = qobject_cast<KavelInfoChart*>(view()->currentPage());
  ASSERT_NE(info, nullptr);
  const auto& texts = t().views.kavelInfoChart;
  QWidget* header = nullptr;
  // Keeps the first visible match only. textOf() makes this independent of the kind of label that
  // the title row uses.
  for (auto* l : info->findChildren<QWidget*>())
    if (!header && textOf(l) == texts.peakRegisters && l->isVisibleTo(info)) header = l;
  ASSERT_NE(header, nullptr) << "the peak table's title row";
  QWidget* row = header->parentWidget();
  EXPECT_GE(row->height(), header->height());
  // A title row squeezed by its neighbours would be lower than one line of its own font.
  EXPECT_GE(header->height(), header->fontMetrics().height());
  // The rows are in a scroll area of the section, so none is squeezed out of its buttons.
  auto* scroll = qobject_cast<QScrollArea*>(row->parentWidget()->parentWidget()->parentWidget());
  ASSERT_NE(scroll, nullptr);
  QList<CustomHoverIconButton*> see;
  // The tooltip is the only thing that tells these buttons apart, as a row can carry other buttons
  // of the same class.
  for (auto* b : scroll->widget()->findChildren<CustomHoverIconButton*>())
    if (b->toolTip() == texts.tooltipChart) see << b;
  ASSERT_FALSE(see.isEmpty());
  // A row pressed together by too little height would show up here as a button lower than 26 px.
  EXPECT_GE(see.front()->height(), 26);
  QTest::mouseClick(see.front(), Qt::LeftButton, {}, see.front()->rect().center());
  // The click only asks the holder for the jump; the change of tab runs as work due on the virtual
  // clock, so it needs runPending() before settle().
  clock_.runPending();
  settle();
  EXPECT_EQ(view()->currentTab(), 0);
}

namespace {

// Every label lies inside the chart, and no two meet; `least` of each kind must remain.
void expectLabelsApart(const ChartView* chart, const std::string& where, int leastX, int leastY,
                       int leastValues = 0) {
  const std::vector<ChartLabel> labels = chart->labels();
  // Half a pixel of slack on every side, for labels whose fractional position lies right on the
  // edge.
  const QRectF inside = QRectF(chart->rect()).adjusted(-0.5, -0.5, 0.5, 0.5);
  int counts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The label's kind is the index: 0 for the x axis, 1 for the y axis and 2 for values, in the
    // order of the minimum arguments. A further kind would need a larger array.
    ++counts[static_cast<int>(labels[i].kind)];
    EXPECT_TRUE(inside.contains(labels[i].shape.boundingRect()))
        << where << ": \"" << labels[i].text.toStdString() << "\" leaves the chart";
    // Starts at i + 1, so each pair is compared once and no label with itself. The shapes are
    // compared and not their bounding rectangles, because the rectangles of slanted labels can
    // overlap while the labels stay clear of each other.
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(labels[i].shape.intersects(labels[j].shape))
          << where << ": \"" << labels[i].text.toStdString() << "\" meets \"" << labels[j].text.toStdString()
          << "\"";
  }
  EXPECT_GE(counts[0], leastX) << where;
  EXPECT_GE(counts[1], leastY) << where;
  EXPECT_GE(counts[2], leastValues) << where;
}

}  // namespace

TEST_F(ChartViews, LabelsNeverMeetAndStayInsideEveryChart) {
  openScreen(screenTest(), {1280, 720});
  // All six dosimeters at once make the fullest charts, with the most labels to keep apart.
  for (D d : D::values()) cubit_->handleDosimeterSettings(d, true);
  cubit_->handleSaveChartSettings();
  clock_.advanceBy(100);
  settle();

  auto* instant = qobject_cast<KavelInstantChart*>(view()->currentPage());
  ASSERT_NE(instant, nullptr);
  // Three mic and three mire dosimeters. This makes sure that the saved settings have arrived
  // before any labels are judged.
  ASSERT_EQ(instant->chart()->spec()->series.size(), 6u);
  expectLabelsApart(instant->chart(), "instant", 5, 4);
  // Zoomed and panned, the label at the window's end is the one that used to collide.
  for (int step = 0; step < 6; ++step) {
    // Each step narrows the window and also shifts it, so the labels at its ends fall on ever new
    // positions. Fewer time labels are demanded than unzoomed.
    instant->chart()->zoomIn();
    instant->chart()->panRight();
    expectLabelsApart(instant->chart(), "instant zoomed " + std::to_string(step), 3, 4);
  }
  cubit_->enableChartEdit();
  settle();
  expectLabelsApart(instant->chart(), "instant edit", 5, 4);
  // The thumbs' labels: apart when the thumbs meet, inside at either end.
  RangeSelector* selector = instant->selector();
  // The three hard cases in turn: thumbs one unit apart at the left end, one unit apart at the
  // right end, and as far apart as they go. In the first two the labels must move aside and still
  // stay inside.
  for (const auto& span : {std::pair{selector->minimum(), selector->minimum() + 1},
                           std::pair{selector->maximum() - 1, selector->maximum()},
                           std::pair{selector->minimum(), selector->maximum()}}) {
    selector->setValues(span);
    const auto [a, b] = selector->thumbLabelRects();
    EXPECT_TRUE(QRectF(selector->rect()).contains(a)) << span.first;
    EXPECT_TRUE(QRectF(selector->rect()).contains(b)) << span.second;
    // The left label may end exactly where the right one begins.
    EXPECT_LE(a.right(), b.left()) << span.first;
  }
  snapshot(page_.get(), QStringLiteral("labels_instant_edit"));
  // The edit mode is left before the tabs are visited, so the remaining charts are checked in
  // their normal state.
  cubit_->cancelChartEdit();
  settle();

  view()->tapTab(1);
  settle();
  auto* dosimetry = qobject_cast<KavelDosimeterChart*>(view()->currentPage());
  ASSERT_NE(dosimetry, nullptr);
  expectLabelsApart(dosimetry->chart(), "dosimetry", 5, 4);

  view()->tapTab(2);
  settle();
  auto* histogram = qobject_cast<KavelHistogramChart*>(view()->currentPage());
  ASSERT_NE(histogram, nullptr);
  // A column chart shows one channel at a time, so only three of the six dosimeters appear here.
  ASSERT_EQ(histogram->chart()->spec()->series.size(), 3u);
  // The number of categories is the minimum for the x axis: every band must keep its name, and
  // none may be dropped to make room.
  expectLabelsApart(histogram->chart(), "histogram", histogram->chart()->spec()->categoryCount, 4, 8);
  snapshot(page_.get(), QStringLiteral("labels_histogram"));

  view()->tapTab(3);
  settle();
  auto* octaves = qobject_cast<KavelOctavesChart*>(view()->currentPage());
  ASSERT_NE(octaves, nullptr);
  expectLabelsApart(octaves->chart(), "octaves", 8, 4, 8);
  snapshot(page_.get(), QStringLiteral("labels_octaves"));
}

TEST(ChartKit, AFlatSeriesLiesInsideItsValueRange) {
  ChartView view;
  view.resize(900, 300);
  // When all values are equal, the lowest and highest are the same and the range between them is
  // empty, so the axis has to add room itself. The case with a fixed floor is a path of its own,
  // because only the upper end is free there.
  for (const bool withFloor : {false, true}) {
    auto spec = std::make_shared<ChartSpec>();
    spec->categoryCount = 600;
    spec->yAxis.labelFormat = QStringLiteral("{value} dB");
    if (withFloor) spec->yAxis.minimum = 0.0;
    spec->series.push_back(
        {.name = QStringLiteral("s"), .color = Qt::red, .values = std::vector<double>(600, 95.0)});
    view.setSpec(spec);
    const auto l = ChartPainter::layout(*spec, QRectF(view.rect()), &view);
    // y grows downwards, so the distance to the bottom edge is bottom - y and the one to the top
    // edge is y - top. Both must be more than 5 % of the plot's height.
    const double y = ChartPainter::yOf(l, 95.0);
    EXPECT_GT(l.plot.bottom() - y, l.plot.height() * 0.05) << "on the bottom edge, floor " << withFloor;
    EXPECT_GT(y - l.plot.top(), l.plot.height() * 0.05) << "on the top edge, floor " << withFloor;
    if (withFloor) {
      // Room may be added above the data, but a floor that was set has to stay exactly as given.
      EXPECT_DOUBLE_EQ(l.yMin, 0.0);
    }
  }
}

TEST_F(ChartViews, TooltipTexts) {
  KavelChartSelectionModel sel;
  KavelChartSettingsModel settings;
  // Without a single selected point there is no time span to show, so the header is absent and not
  // an empty text.
  EXPECT_FALSE(CustomKavelChartEditTooltip::timeHeader(sel).has_value());
  sel.mireOneStart = ChartDataModel(std::chrono::seconds(3725), 72.456);
  sel.mireOneEnd = ChartDataModel(std::chrono::seconds(3800), 80.0);
  settings.showMireDosimeterOne = true;
  settings.showMicDosimeterOne = true;  // shown but without points: no row
  // 3725 s is 1 h, 2 min and 5 s, and 3800 s is 1 h, 3 min and 20 s.
  EXPECT_EQ(CustomKavelChartEditTooltip::timeHeader(sel), QStringLiteral("01:02:05 - 01:03:20"));
  const auto rows = CustomKavelChartEditTooltip::rows(sel, settings);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, QStringLiteral("MIRE Dos. 1: "));
  // Two decimals, rounded and not cut off: 72.456 becomes 72.46.
  EXPECT_EQ(rows[0].value, QStringLiteral("72.46 dB - 80.00 dB"));
  EXPECT_EQ(rows[0].color, QColor(0xF4, 0x43, 0x36));
  // The widest values still fit their half of the bubble, on two lines.
  sel.mireOneStart->y = 134.99;
  sel.mireOneEnd->y = 129.5;
  // The bubble has no parent, so the test owns it and has to delete it.
  std::unique_ptr<QWidget> bubble(CustomKavelChartEditTooltip::buildBubble(sel, settings));
  bubble->adjustSize();
  bubble->show();
  settle();
  for (const QLabel* label : bubble->findChildren<QLabel*>()) {
    // Compares the room a label has with what its text needs when wrapped to that width. The 1000
    // px of height are only a generous limit, so that the measured height is that of all lines.
    const QRect room = label->contentsRect();
    const QRect needed =
        label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 1000), Qt::TextWordWrap, label->text());
    EXPECT_LE(needed.width(), room.width()) << label->text().toStdString();
    EXPECT_LE(needed.height(), room.height()) << label->text().toStdString();
  }

  KavelStandardModel s;
  s.threshold = 80;
  s.criterion = 85;
  s.doublingRate = 3;
  s.frequencyWeight = FrequencyWeightEnum::cWeight;
  const auto standardRows = CustomKavelDosimeterTooltip::rows(s);
  ASSERT_EQ(standardRows.size(), 6u);
  EXPECT_EQ(standardRows[1].second, QStringLiteral("C"));
  EXPECT_EQ(standardRows[3].second, QStringLiteral("80 dB"));
  EXPECT_EQ(standardRows[5], std::make_pair(QStringLiteral("Exchange Rate"), QStringLiteral("3 dB")));

  KavelChartCutLogModel cut;
  cut.channel = ActiveChannelEnum::micAndMire;
  // Only one of the six reductions is set, so the other rows show that a value left alone is
  // printed as 0.00 % and not skipped.
  cut.doseMireThreeReduction = 1.5;
  const auto doseRows = CustomKavelEditLogDoseTooltip::rows(cut);
  ASSERT_EQ(doseRows.size(), 6u);
  EXPECT_EQ(doseRows[0], std::make_pair(QStringLiteral("MIC Dosimeter 1"), QStringLiteral("0.00 %")));
  EXPECT_EQ(doseRows[5], std::make_pair(QStringLiteral("MIRE Dosimeter 3"), QStringLiteral("1.50 %")));
  cut.channel = ActiveChannelEnum::none;
  // The channel of the cut decides which rows exist: none gives no rows, even though a reduction
  // is still set.
  EXPECT_TRUE(CustomKavelEditLogDoseTooltip::rows(cut).empty());
}

TEST_F(ChartViews, ReportImagesAreWrittenByKeyAndFailSoftly) {
  const KavelTestModel test = screenTest(3600);
  KavelCurrentTestDataModel data;
  KavelStandardModel standard;
  for (D d : D::values()) {
    // Each dosimeter belongs to one channel, which decides the records it is computed from.
    const auto& records = d.channel() == ActiveChannelEnum::mic ? test.micData : test.mireData;
    data.instant(d) = KavelTestHelper::handleInstantChartDataUpdate(standard, records);
    data.histogram(d) = KavelTestHelper::handleHistogramChartDataUpdate(standard, records);
    // One dose point a minute: 3600 records give 60 points. The value of doseOne is used for every
    // dosimeter, as the pictures need some curve and not the right one.
    for (std::size_t i = 0; i < records.size(); i += 60)
      data.dosimeter(d).emplace_back(records[i].duration, records[i].doseOne);
  }
  KavelTestHelper::handleOctavesChartData(test, data);

  const QString folder = dir_.path() + QStringLiteral("/ChartImages");
  QDir().mkpath(folder);
  ChartView view;
  view.resize(1184, 300);
  // The key only points to the view. It is declared after it and therefore goes first, so it never
  // refers to a view that is gone.
  ChartKey key;
  key.attach(&view);
  for (KavelChartImagesEnum image : KavelChartImagesEnum::values()) {
    auto spec = KavelChartSpecs::reportImage(image, data, test);
    ASSERT_NE(spec, nullptr);
    // The same view is used for all pictures. Each new spec replaces the last one, so the
    // rendering has to follow before the next round.
    view.setSpec(spec);
    ChartHelper::renderChartAsImage(key, folder, image.imageName());
  }
  const QStringList written = QDir(folder).entryList(QDir::Files);
  // Six dosimeters with an instant, a dosimeter and a histogram picture each make 18, and the
  // octaves of the two channels bring it to 20. A doubled file name would show up as a smaller
  // count.
  EXPECT_EQ(written.size(), 20);
  const QImage level(folder + QStringLiteral("/InstantMicOne.png"));
  EXPECT_EQ(level.size(), QSize(1184, 300));
  EXPECT_EQ(level.pixelColor(0, 0).alpha(), 0);  // transparent where nothing is drawn
  for (const QString& name :
       {QStringLiteral("InstantMicOne"), QStringLiteral("HistogramMireTwo"), QStringLiteral("OctavesMic")}) {
    const QString copy = pngFolder() + QStringLiteral("/report_") + name + QStringLiteral(".png");
    // QFile::copy() does not overwrite, so the picture of an earlier run has to go first.
    QFile::remove(copy);
    QFile::copy(folder + QLatin1Char('/') + name + QStringLiteral(".png"), copy);
  }

  // Drawn straight into an image, without a view: the report run's capture.
  const QString direct = dir_.path() + QStringLiteral("/direct");
  QDir().mkpath(direct);
  ChartHelper::renderReportImage(QStringLiteral("DosimeterMireTwo"), data, test, direct);
  EXPECT_EQ(QImage(direct + QStringLiteral("/DosimeterMireTwo.png")).size(), QSize(1184, 300));
  ChartHelper::renderReportImage(QStringLiteral("OctavesMire"), KavelCurrentTestDataModel{}, test, direct);
  EXPECT_TRUE(QFile::exists(direct + QStringLiteral("/OctavesMire.png")));  // axes only, still written
  ChartHelper::renderReportImage(QStringLiteral("NoSuchChart"), data, test, direct);
  // Three calls but two files: the unknown name wrote nothing and did not disturb the others. The
  // count comes before the comparison below adds more files to this folder.
  EXPECT_EQ(QDir(direct).entryList(QDir::Files).size(), 2);

  // A run's images drawn side by side (on threads of their own) are those drawn one at a time, pixel
  // for pixel; an unknown name among them is left out alone.
  const QString together = dir_.path() + QStringLiteral("/together");
  QDir().mkpath(together);
  std::vector<QString> names;
  for (KavelChartImagesEnum image : KavelChartImagesEnum::values()) names.push_back(image.imageName());
  // Put between valid names, so that pictures both before and after the unknown one have to be
  // written.
  names.insert(names.begin() + 3, QStringLiteral("NoSuchChart"));
  ChartHelper::renderReportImages(names, data, test, together);
  // 21 names give 20 files, the same number as through the view.
  EXPECT_EQ(QDir(together).entryList(QDir::Files).size(), 20);
  for (const QString& name : {QStringLiteral("InstantMicOne"), QStringLiteral("HistogramMireTwo"),
                              QStringLiteral("DosimeterMireTwo"), QStringLiteral("OctavesMic")}) {
    // Draws the single counterpart just before comparing. QImage's == compares size and pixels, so
    // differences in the PNG files themselves do not matter.
    ChartHelper::renderReportImage(name, data, test, direct);
    EXPECT_EQ(QImage(together + QLatin1Char('/') + name + QStringLiteral(".png")),
              QImage(direct + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
  }

  // A key without a view, or a folder that cannot be written, writes nothing and throws nothing.
  ChartKey orphan;
  ChartHelper::renderChartAsImage(orphan, folder, QStringLiteral("Orphan"));
  EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Orphan.png")));
  ChartHelper::renderChartAsImage(key, dir_.path() + QStringLiteral("/missing/folder"), QStringLiteral("X"));
  EXPECT_FALSE(QFile::exists(dir_.path() + QStringLiteral("/missing/folder/X.png")));
}

namespace {
// A small module around the chart route: it offers the fixture's service and lets the route
// register its own bindings on top. It has no routes of its own, because the test calls the
// route's page function directly.
struct ChartsModule : framework::Module {
  // Not owned. It has to be set before the module instance is started, since binds() passes it on
  // as it is.
  KavelTestFileService* service = nullptr;
  void binds(framework::Bindings& b) override {
    b.instance<KavelTestFileService>(service);
    KavelChartsRoute::binds(b);
  }
  std::vector<framework::Route> routes() const override { return {}; }
};
}  // namespace

TEST_F(ChartViews, RouteBindsOneHolderAndOpensThePageOnTheFirstArgument) {
  auto module = std::make_unique<ChartsModule>();
  // Set before the move below, after which the local pointer is empty.
  module->service = service_.get();
  framework::ModuleInstance instance(std::move(module), nullptr, nullptr, QStringLiteral("/devices/kavel"));
  instance.start();
  const auto holder = instance.get<KavelChartCubit>();
  framework::RouteContext context{
      QStringLiteral("/devices/kavel/charts"),
      QVariant(QStringList{QStringLiteral("KAVEL_1/7"), QStringLiteral("ignored")}), &instance};
  // page() returns the function that builds the page; the second call runs it with the context.
  // The result has no owner yet, so the test takes it.
  std::unique_ptr<QWidget> page(KavelChartsRoute::page()(context));
  ASSERT_NE(page, nullptr);
  // Only the first argument becomes the path of the test; the second must have no effect.
  EXPECT_EQ(holder->_testPath, QStringLiteral("KAVEL_1/7"));
  // The page must have used the same holder. A new one for each request would leave the page and
  // the rest of the module with different states.
  EXPECT_EQ(instance.get<KavelChartCubit>(), holder);
  // The page is taken down before the module stops, so it does not see its holder being closed.
  page.reset();
  settle();
  instance.stop();
  // The test's own reference keeps the object alive after stop(), which makes it possible to ask
  // whether it was closed.
  EXPECT_TRUE(holder->isClosed());
}

TEST(ChartSpecs, SeriesNamesColoursAndLabelsPerView) {
  KavelChartState s;
  s.chartSettings = std::make_shared<KavelChartSettingsModel>();
  s.currentChartData = std::make_shared<KavelCurrentTestDataModel>();
  // References into the shared objects of the state, so every change below is seen by the next
  // spec that is built, without setting the state again.
  auto& data = *s.currentChartData;
  auto& settings = *s.chartSettings;
  for (int i = 0; i < 10; ++i) {
    data.instantMireTwo.emplace_back(std::chrono::seconds(i), 60.0 + i);
    // One point a minute, whereas the instant points are a second apart. The tooltip check at the
    // end relies on this spacing.
    data.dosimeterMicTwo.emplace_back(std::chrono::seconds(60 * i), 20.0 + i);
  }
  data.histogramMireOne.emplace_back(QStringLiteral("85 @ 90 dB"), 3725.0);
  data.octavesMic.emplace_back(QStringLiteral("1 kHz"), 72.4);
  settings.showMireDosimeterTwo = true;
  settings.standardMireTwo.name = QStringLiteral("OSHA PEL");
  settings.showMicDosimeterTwo = false;

  const auto instant = KavelChartSpecs::instant(s, false);
  // Only the dosimeter that is shown gets a series, although the data has points for mic dosimeter
  // 2 in another view.
  ASSERT_EQ(instant->series.size(), 1u);
  EXPECT_EQ(instant->series[0].name, QStringLiteral("MIRE Dosimeter 2 - OSHA PEL"));
  EXPECT_EQ(instant->series[0].color, QColor(0x21, 0x96, 0xF3));
  EXPECT_EQ(instant->categoryLabel(3), QStringLiteral("00:00:03"));

  // The other way round now: the same data and state, but mic dosimeter 2 is the one that is
  // shown.
  settings.showMireDosimeterTwo = false;
  settings.showMicDosimeterTwo = true;
  settings.pointer = ChartPointerSettingsEnum::tooltip;
  const auto dose = KavelChartSpecs::dosimeter(s, false);
  ASSERT_EQ(dose->series.size(), 1u);
  EXPECT_EQ(dose->series[0].name, QStringLiteral("MIC Dosimeter TWO"));
  EXPECT_EQ(dose->yAxis.minimum, 0.0);
  EXPECT_EQ(dose->tooltipDisplayMs, 3000);

  // Only mire active: the column views show mire whatever the page; the histogram has no pointer.
  settings.isMireActivated = true;
  settings.showMireDosimeterOne = true;
  // Page 0 would normally be MIC. With mire as the only active channel it has to give MIRE, or the
  // view would be empty.
  const auto histogram = KavelChartSpecs::histogram(s, 0);
  ASSERT_EQ(histogram->series.size(), 1u);
  EXPECT_EQ(histogram->series[0].name, QStringLiteral("MIRE"));
  // The fraction is cut off, not rounded: 3725.9 s stays at 01:02:05 and does not become 01:02:06.
  EXPECT_EQ(histogram->valueLabel(3725.9), QStringLiteral("01:02:05"));
  EXPECT_EQ(histogram->pointer, ChartPointerMode::none);
  settings.isMicActivated = true;
  const auto octaves = KavelChartSpecs::octaves(s, 0);
  ASSERT_EQ(octaves->series.size(), 1u);
  EXPECT_EQ(octaves->series[0].color, QColor(0xEB, 0x6E, 0x2A));
  EXPECT_EQ(octaves->valueLabel(72.4), QStringLiteral("72.40"));
  // A channel without data still gets its series, only with no values, so code that reads the
  // first series keeps working.
  EXPECT_TRUE(KavelChartSpecs::octaves(s, 1)->series[0].values.empty());  // no mire octaves in the data

  // A tap shows the mode's readout; none shows nothing.
  ChartView view;
  view.resize(800, 300);
  auto tip = std::make_shared<ChartSpec>(*dose);
  view.setSpec(tip);
  // The middle of ten points is index 4.5, so the nearest is the one at 4 or at 5 minutes. That is
  // why only the beginning "00:0" is checked, and the value by its three decimals.
  const QPointF middle = view.plotRect().center();
  EXPECT_TRUE(view.pointerText(middle).startsWith(QStringLiteral("MIC Dosimeter TWO\n00:0")));
  EXPECT_TRUE(view.pointerText(middle).contains(QStringLiteral(".000")));
  // A copy that differs in the pointer mode only, so an empty text can come from nothing else.
  auto silent = std::make_shared<ChartSpec>(*dose);
  silent->pointer = ChartPointerMode::none;
  view.setSpec(silent);
  EXPECT_TRUE(view.pointerText(middle).isEmpty());
}

TEST_F(ChartViews, InfoTabNumbersEventsPerDosimeterAndClosingANoteMarksTheLog) {
  KavelTestModel test = screenTest(3000);
  // The peaks that screenTest() found are removed, so the numbering below rests on exactly the
  // three that follow.
  test.generalInfo.peaks.clear();
  for (int i = 0; i < 3; ++i) {
    KavelAudioPeakLogModel e;
    e.dosimeter = D::micOne;
    e.time = std::chrono::seconds(100 * (i + 1));
    e.peak = 85.5;
    test.generalInfo.peaks.push_back(e);
  }
  KavelChartCutLogModel cut;
  cut.id = 1;
  test.generalInfo.cuts.push_back(cut);
  openScreen(test);
  cubit_->handleDosimeterSettings(D::micTwo, true);
  // Cancelling ends the operation but keeps mic dosimeter 2 shown; its empty table is needed for
  // the "No peak found." check.
  cubit_->cancelChartSettings();
  view()->tapTab(4);
  settle();
  auto* info = qobject_cast<KavelInfoChart*>(view()->currentPage());
  ASSERT_NE(info, nullptr);
  QStringList texts;
  for (auto* l : info->findChildren<QWidget*>()) texts << textOf(l);
  EXPECT_TRUE(texts.contains(QStringLiteral("Peak 3")));
  // The numbers run per dosimeter and there are three peaks, so a fourth would mean that something
  // else had been counted in.
  EXPECT_FALSE(texts.contains(QStringLiteral("Peak 4")));
  EXPECT_TRUE(texts.contains(QStringLiteral("85.50 dB")));
  EXPECT_TRUE(texts.contains(QStringLiteral("No peak found.")));  // mic dosimeter 2 has none
  EXPECT_TRUE(texts.contains(QStringLiteral("Cut section 1")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Audio record 3")));
  // The event rows with their "see in chart", "listen" and note buttons.
  for (auto* area : info->findChildren<QScrollArea*>())
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
  snapshot(page_.get(), QStringLiteral("6_info_events"));

  // Checked before the note is opened, so that the mark found afterwards can only come from
  // closing it.
  EXPECT_FALSE(cubit_->hasExtraInfoUpdate());
  info->openNote(0);
  settle();
  CustomAlertBox* box = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<CustomAlertBox*>(w); b && b->isVisible()) box = b;
  ASSERT_NE(box, nullptr);
  box->reject();  // closed without saving
  // The mark is set on closing as such: even a rejected note counts as an update of the log.
  EXPECT_TRUE(cubit_->hasExtraInfoUpdate());
  clock_.runPending();
  settle();
}

TEST(ChartKit, ZoomAndPanStayOnTheXAxisWithinBounds) {
  auto spec = std::make_shared<ChartSpec>();
  spec->categoryCount = 3600;
  spec->series.push_back(
      {.name = QStringLiteral("s"), .color = Qt::red, .values = std::vector<double>(3600, 70.0)});
  ChartView view;
  view.resize(1000, 300);
  view.setSpec(spec);
  std::vector<std::pair<double, double>> zooms;
  std::vector<std::tuple<double, double, bool>> ranges;
  // The callbacks only record, so the number and the order of the reports can be checked as well
  // as their values.
  view.onZooming = [&](double f, double p) { zooms.emplace_back(f, p); };
  view.onRangeChanged = [&](double a, double b, bool x) { ranges.emplace_back(a, b, x); };

  view.zoomIn();
  ASSERT_EQ(zooms.size(), 1u);
  EXPECT_NEAR(zooms[0].first, 0.9, 1e-9);
  // The factor is the share of the axis that is shown and the position is where it starts. With
  // 0.9 shown, half of the remaining 0.1 lies to the left: (1 - 0.9) / 2 = 0.05.
  EXPECT_NEAR(zooms[0].second, 0.05, 1e-9);  // centred
  ASSERT_EQ(ranges.size(), 2u);              // time axis, then value axis
  EXPECT_TRUE(std::get<2>(ranges[0]));
  EXPECT_FALSE(std::get<2>(ranges[1]));
  // More steps than are needed to reach the limit, so the factor has to stop at 0.01 and must not
  // fall to zero or below.
  for (int i = 0; i < 20; ++i) view.zoomIn();
  EXPECT_NEAR(view.zoomFactor(), 0.01, 1e-9);  // the smallest factor
  // Far more steps than the way is long, so the window has to stop at the edge. The same goes for
  // the right side, where it ends at index 3599, the last of 3600 categories.
  for (int i = 0; i < 500; ++i) view.panLeft();
  EXPECT_DOUBLE_EQ(view.window().start, 0.0);
  for (int i = 0; i < 2000; ++i) view.panRight();
  EXPECT_DOUBLE_EQ(view.window().end, 3599.0);
  view.resetZoom();
  EXPECT_DOUBLE_EQ(view.zoomFactor(), 1.0);

  // A new spec with the same categories keeps the zoom; a different count starts unzoomed.
  view.zoomIn();
  // A new object with equal content, as when the state is redrawn. What counts for the zoom is the
  // number of categories, not the identity of the spec.
  view.setSpec(std::make_shared<ChartSpec>(*spec));
  EXPECT_NEAR(view.zoomFactor(), 0.9, 1e-9);
  auto shorter = std::make_shared<ChartSpec>(*spec);
  shorter->categoryCount = 400;
  view.setSpec(shorter);
  EXPECT_DOUBLE_EQ(view.zoomFactor(), 1.0);

  // The envelope keeps a lone spike of a long series visible.
  auto day = std::make_shared<ChartSpec>(*spec);
  // 86400 values on at most 1000 px are more than 86 to a pixel column. Drawing only every so many
  // values would most likely miss the single high one at 43210.
  day->categoryCount = 86400;
  day->series[0].values.assign(86400, 60.0);
  day->series[0].values[43210] = 130.0;
  day->yAxis.minimum = 0.0;
  const QImage image = ChartView::renderImage(*day, QSize(1000, 300));
  // The layout is computed for the same spec and size as the image, so its coordinates can be used
  // as pixel positions.
  const auto layout = ChartPainter::layout(*day, QRectF(0, 0, 1000, 300));
  const int spikeX = static_cast<int>(ChartPainter::xOf(*day, layout, ChartPainter::fullWindow(*day), 43210));
  // Looks at 125, a little below the tip at 130 and far above the other values at 60, where only
  // the line of the spike can be.
  const int spikeY = static_cast<int>(ChartPainter::yOf(layout, 125.0));
  bool red = false;
  // Two pixels to either side allow for rounding and for the width of the line.
  for (int dx = -2; dx <= 2; ++dx) red = red || image.pixelColor(spikeX + dx, spikeY).red() > 200;
  EXPECT_TRUE(red);
}

namespace {

// The direct child widgets of `w` that are shown, left to right.
QList<QWidget*> cellsOf(QWidget* w) {
  QList<QWidget*> out;
  for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (c->isVisibleTo(w)) out << c;
  std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
  return out;
}

}  // namespace

// At the program's first window size, in the instrument's frame and in both languages: every cell of
// an event table starts where its column title starts (the bare "see" button included), and the
// set-up rows wrap their labels instead of cutting them.
TEST_F(ChartViews, InfoTabCellsStandUnderTheirTitlesAndLabelsWrap) {
  KavelTestModel test = screenTest(3000);
  KavelChartCutLogModel cut;
  cut.id = 1;
  cut.end = std::chrono::seconds(60);
  test.generalInfo.cuts.push_back(cut);
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    const layout_check::UseLocale use(locale);
    auto* page = new KavelChartsPage(QStringLiteral("missing/test"), cubit_);
    std::unique_ptr<QWidget> window(layout_check::framed(page, {1280, 720}, 245));
    deliver(test);
    page->view()->tapTab(4);
    settle();
    auto* info = qobject_cast<KavelInfoChart*>(page->view()->currentPage());
    ASSERT_NE(info, nullptr);
    const auto& texts = t().views.kavelInfoChart;
    int tables = 0;
    for (auto* title : info->findChildren<QWidget*>()) {
      // Each event table has one column title with this text, so finding it finds the table: its
      // parent is the title row, and the parent of that is the table.
      if (textOf(title) != texts.actions || !title->isVisibleTo(info)) continue;
      QWidget* head = title->parentWidget();
      QWidget* table = head->parentWidget();
      const QList<QWidget*> heads = cellsOf(head);
      int rows = 0;
      for (QWidget* row : cellsOf(table)) {
        // Skips the title row itself and children without a layout, which are no rows of cells.
        if (row == head || !row->layout()) continue;
        const QList<QWidget*> cells = cellsOf(row);
        // A row may have fewer cells than there are titles but never more; this also keeps the
        // index into heads valid in the loop below.
        ASSERT_LE(cells.size(), heads.size());
        for (int i = 0; i < cells.size(); ++i)
          EXPECT_NEAR(cells[i]->x(), heads[i]->x(), 1)
              << "table " << tables << ", row " << rows << ", column " << i << " under \""
              << textOf(heads[i]).toStdString() << "\"";
        // The event buttons start at the left of their cell, under the title's first letter.
        int first = std::numeric_limits<int>::max();
        for (auto* b : row->findChildren<CustomHoverIconButton*>())
          if (b->toolTip() == texts.tooltipChart || b->toolTip() == texts.listenRecording)
            first = std::min(first, b->mapTo(row, QPoint(0, 0)).x());
        if (first != std::numeric_limits<int>::max()) {
          // The actions column is the last one, so the leftmost button is compared with the last
          // title.
          EXPECT_NEAR(first, heads.last()->x(), 1) << "table " << tables;
        }
        ++rows;
      }
      // A table without rows would have passed all checks above without any being made.
      EXPECT_GT(rows, 0);
      ++tables;
    }
    EXPECT_EQ(tables, 4) << "audio records, peaks, overloads and cuts";
    for (auto* l : info->findChildren<ElidedLabel*>()) {
      if (l->isVisibleTo(info)) {
        EXPECT_FALSE(l->isElided()) << "\"" << l->fullText().toStdString() << "\" is cut";
      }
    }
    QStringList wrapped;
    for (auto* b : info->findChildren<TextBlock*>()) {
      if (!b->isVisibleTo(info)) continue;
      // The longest Portuguese label beside its value leaves no room in three columns at this size.
      if (locale == AppLocale::en) {
        EXPECT_FALSE(b->isCut()) << "\"" << b->text().toStdString() << "\" is cut";
      }
      // A label that had to be cut must still be readable in full through the tooltip of the
      // widget around it.
      if (b->isCut()) {
        EXPECT_TRUE(b->parentWidget()->toolTip().contains(b->text())) << b->text().toStdString();
      }
      if (b->shownLines().size() > 1) wrapped << b->text();
    }
    // At this width the label needs more than one line in each of the languages. If it stood on
    // one line, the wrapping would not have been tested.
    EXPECT_TRUE(wrapped.contains(texts.frequencyWeighting))
        << wrapped.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(layout_check::faults(window.get()), "");
    const QString suffix = locale == AppLocale::en   ? QStringLiteral("en")
                           : locale == AppLocale::br ? QStringLiteral("br")
                                                     : QStringLiteral("es");
    layout_check::shoot(window.get(), QStringLiteral("chart_info_tables_%1").arg(suffix));
    // The dosimeter and calibration sections, scrolled into view.
    auto* outer = info->findChildren<QScrollArea*>().value(0);
    ASSERT_NE(outer, nullptr);
    outer->verticalScrollBar()->setValue(560);
    settle();
    layout_check::shoot(window.get(), QStringLiteral("chart_info_dosimeters_%1").arg(suffix));
    // The peak log's title row in view.
    for (auto* b : info->findChildren<TextBlock*>())
      if (b->text() == texts.peakRegisters && b->isVisibleTo(info)) {
        // The margin of 150 px above and below brings some of the rows into the picture together
        // with the title.
        outer->ensureWidgetVisible(b, 0, 150);
        break;
      }
    settle();
    layout_check::shoot(window.get(), QStringLiteral("chart_info_peaks_%1").arg(suffix));
    for (auto* area : info->findChildren<QScrollArea*>())
      area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    settle();
    layout_check::shoot(window.get(), QStringLiteral("chart_info_logs_%1").arg(suffix));
    window.reset();
    settle();
  }
}

// Each channel block of the metrics panel has its expand arrow at the right end of its heading; the
// heading opens and closes the block.
TEST_F(ChartViews, MetricsHeadingsCarryTheirExpandArrow) {
  openScreen(screenTest());
  auto* metrics = page_->findChild<KavelMetricsChart*>();
  ASSERT_NE(metrics, nullptr);
  // Finds the arrow as the other label in the same heading that carries a picture. It is called
  // again after each click, because the panel may have built new labels and an old pointer could
  // be invalid.
  const auto arrowOf = [&](const QString& title) -> QLabel* {
    for (auto* l : metrics->findChildren<QLabel*>()) {
      if (l->text() != title || !l->isVisibleTo(metrics)) continue;
      for (auto* a : l->parentWidget()->findChildren<QLabel*>())
        if (a != l && !a->pixmap().isNull()) return a;
    }
    return nullptr;
  };
  for (const QString& title : {QStringLiteral("MIC"), QStringLiteral("MIRE")}) {
    QLabel* arrow = arrowOf(title);
    ASSERT_NE(arrow, nullptr) << title.toStdString() << " has no arrow";
    // The direction is read from the object name, which spares a comparison of pixels.
    EXPECT_EQ(arrow->objectName(), "arrowDown");
    QWidget* heading = arrow->parentWidget();
    EXPECT_GT(arrow->mapTo(heading, QPoint(0, 0)).x(), heading->width() / 2) << "at the right end";
    QTest::mouseClick(heading, Qt::LeftButton);
    settle();
    ASSERT_NE(arrowOf(title), nullptr);
    EXPECT_EQ(arrowOf(title)->objectName(), "arrowUp");
    // The heading is looked up again for the second click, for the same reason as the arrow.
    QTest::mouseClick(arrowOf(title)->parentWidget(), Qt::LeftButton);
    settle();
    EXPECT_EQ(arrowOf(title)->objectName(), "arrowDown");
  }
  metrics->setExpanded(QStringLiteral("MIC"), true);
  snapshot(metrics, QStringLiteral("metrics_arrows"));
}

// Beside the side bar at the program's first window size, both column charts name the channel they
// show over the plot and keep a value label on every column, however narrow; the histogram names
// every band.
TEST_F(ChartViews, ColumnChartsNameTheirChannelAndLabelEveryColumn) {
  // Fixed to English because the button for the other channel is found by its tooltip "Next".
  const layout_check::UseLocale english(AppLocale::en);
  auto* page = new KavelChartsPage(QStringLiteral("missing/test"), cubit_);
  std::unique_ptr<QWidget> window(layout_check::framed(page, {1280, 720}, 245));
  deliver(screenTest());
  for (D d : D::values()) cubit_->handleDosimeterSettings(d, true);
  cubit_->handleSaveChartSettings();
  clock_.advanceBy(100);
  settle();
  for (const int tab : {2, 3}) {
    page->view()->tapTab(tab);
    settle();
    auto* chart = qobject_cast<KavelColumnsChart*>(page->view()->currentPage());
    ASSERT_NE(chart, nullptr);
    QImage band[2];
    for (int side = 0; side < 2; ++side) {
      if (side == 1) {
        // Clicks the button a user would click, instead of calling turnPage(), so the channel bar
        // is tested along with the chart.
        for (auto* b : chart->findChildren<CustomHoverIconButton*>())
          if (b->toolTip() == QStringLiteral("Next")) QTest::mouseClick(b, Qt::LeftButton);
        settle();
      }
      const ChartView* view = chart->chart();
      const std::string where = (tab == 2 ? "histogram " : "octaves ") + std::to_string(side);
      EXPECT_EQ(view->spec()->caption, side == 0 ? QStringLiteral("MIC") : QStringLiteral("MIRE")) << where;
      // Only finite values get a column; a gap in the data is no column and needs no label. The
      // sum is then the minimum number of value labels.
      int values = 0;
      for (const auto& s : view->spec()->series)
        for (double v : s.values) values += std::isfinite(v) ? 1 : 0;
      ASSERT_GT(values, 0) << where;
      // Every band of the histogram is named; the octave axis names at most two per 100 px.
      expectLabelsApart(view, where, tab == 2 ? view->spec()->categoryCount : 8, 3, values);
      // The caption is drawn in the free band above the plot.
      band[side] = const_cast<ChartView*>(view)->grab(QRect(0, 0, view->width(), 30)).toImage();
      // Counts the light pixels; more than 20 of them mean that something was drawn in the band,
      // without tying the test to a font.
      int light = 0;
      for (int y = 0; y < band[side].height(); ++y)
        for (int x = 0; x < band[side].width(); ++x) light += qGray(band[side].pixel(x, y)) > 150 ? 1 : 0;
      EXPECT_GT(light, 20) << where << ": nothing drawn above the plot";
      layout_check::shoot(
          window.get(),
          QStringLiteral("chart_%1_%2").arg(tab == 2 ? "histogram" : "octaves", side == 0 ? "mic" : "mire"));
    }
    // The caption in the spec could be right and still not be redrawn, so the two pictures have to
    // differ as well.
    EXPECT_NE(band[0], band[1]) << "both sides read the same";
  }
}

// The pointer choice "None" in the settings dialog agrees with its noun in every language.
TEST_F(ChartViews, SettingsPointerNoneReadsInTheFeminine) {
  openScreen(screenTest(600));
  const std::pair<AppLocale, QString> cases[] = {{AppLocale::en, QStringLiteral("None")},
                                                 {AppLocale::br, QStringLiteral("Nenhuma")},
                                                 {AppLocale::es, QStringLiteral("Ninguna")}};
  for (const auto& [locale, expected] : cases) {
    const layout_check::UseLocale use(locale);
    // Never shown: the titles of the buttons exist once the settings are built, and they are built
    // in the language set just above.
    auto settings = std::make_unique<KavelChartSettings>(cubit_);
    QStringList titles;
    for (auto* b : settings->findChildren<CustomButton*>()) titles << b->shownTitle();
    EXPECT_TRUE(titles.contains(expected))
        << expected.toStdString() << " among " << titles.join(", ").toStdString();
    settings.reset();
  }
}

// The edit bar's "Cut" is whole in every language; only a title longer than its 70 px widens it.
TEST_F(ChartViews, CutButtonShowsItsWholeTitleInEveryLanguage) {
  for (const AppLocale locale : {AppLocale::en, AppLocale::br, AppLocale::es}) {
    const layout_check::UseLocale use(locale);
    // The new page is built before the assignment deletes the previous one, so for a moment both
    // are attached to the same holder.
    openScreen(screenTest(600));
    cubit_->enableChartEdit();
    settle();
    auto* instant = qobject_cast<KavelInstantChart*>(view()->currentPage());
    ASSERT_NE(instant, nullptr);
    const auto* cut = instant->findChild<CustomButton*>(QStringLiteral("cut"));
    ASSERT_NE(cut, nullptr);
    const QString title = t().views.kavelInstantChart.cut;
    // Compared as standard strings, which the test output prints as readable text.
    EXPECT_EQ(cut->shownTitle().toStdString(), title.toStdString());
    EXPECT_EQ(cut->height(), 28);
    // The English title fits the normal 70 px, so the width has to be exact. In the other
    // languages the button may be wider.
    if (locale == AppLocale::en) {
      EXPECT_EQ(cut->width(), 70);
    }
    // The tooltip is there for a title that does not fit, so an empty one confirms that nothing
    // was cut.
    EXPECT_TRUE(cut->toolTip().isEmpty()) << title.toStdString() << " needed its tooltip";
    // The holder is shared by all rounds, so the edit mode has to end here for the next language
    // to start from the normal state.
    cubit_->cancelChartEdit();
    settle();
  }
}
