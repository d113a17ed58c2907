// What a user does with a week's test (604,800 s, both channels; a 271 MB log) on the chart screen:
// opening it to its chart (the decode and everything the chart needs), turning a page, applying a cut
// and saving it as a child version; and the program's peak memory (VmHWM) with the test open, and
// open, cut and saved, each in a new process of its own ("--fresh=<job>|<application folder>").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "../fresh_process.h"
#include "charts/kavel_chart_cubit.h"
#include "kavel_processing/services/kavel_test_decoder.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "long_test_log.h"
#include "navigation/controllers/notification_controller.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"

namespace {

constexpr int kWeek = 7 * 24 * 3600;

struct QuietSink : NotificationSink {
  void alert(const ResponseStatusModel& r, const AppAlertModel&) override { last = r; }
  void snackBar(const ResponseStatusModel&, const AppAlertModel&) override {}
  ResponseStatusModel last;
};

// An application folder holding the week's test, written once per process (or given).
class WeekFolder {
 public:
  explicit WeekFolder(QString root = {}) : root_(std::move(root)) {
    if (root_.isEmpty()) {
      root_ = dir_.path();
      FileService files(root_);
      files.initFolders();
      ok_ = long_test_log::write(testFolder(), kWeek);
    }
  }
  const QString& root() const { return root_; }
  QString testFolder() const {
    return FileService(root_)._testsFolder() + QLatin1Char('/') + long_test_log::kDeviceFolder +
           QLatin1Char('/') + long_test_log::kTestNumber;
  }
  bool ok() const { return ok_; }
  // Removes the child versions saves made.
  void removeChildren() const {
    const QDir device(QFileInfo(testFolder()).path());
    for (const QString& name :
         device.entryList({long_test_log::kTestNumber + QStringLiteral("_*")}, QDir::Dirs))
      QDir(device.filePath(name)).removeRecursively();
  }

 private:
  QTemporaryDir dir_;
  QString root_;
  bool ok_ = true;
};

// The chart screen's holder with the program's own services over an application folder.
class ChartScreen {
 public:
  explicit ChartScreen(const QString& root) {
    auto files = std::make_unique<FileService>(root);
    files->initFolders();
    files_ = files.get();
    previous_ = FileService::replaceInstance(std::move(files));
    library_ = std::make_unique<TestFileService>(*files_);
    decoder_ = std::make_unique<TestFileIsolateService>(*files_);
    service_ = std::make_unique<KavelTestFileService>(*files_, *library_, *decoder_);
    cubit_ = std::make_unique<KavelChartCubit>(*service_);
    delivered_ =
        service_->streamTestData().listen([this](const KavelTestFileService::Result&) { ++deliveries_; });
    NotificationController::setSink(&sink_);
  }
  ~ChartScreen() {
    NotificationController::setSink(nullptr);
    delivered_.cancel();
    cubit_.reset();
    service_.reset();
    decoder_.reset();
    library_.reset();
    FileService::replaceInstance(std::move(previous_));
  }

  // As the screen opens a test: the request, the decoder's delivery, the processing and the redraw.
  bool open(const QString& folder) {
    const int before = deliveries_;
    cubit_->_testPath = folder;
    cubit_->init();
    while (deliveries_ == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    clock_.advanceBy(100);
    return cubit_->state().status == KavelChartStatus::initial && cubit_->state().test &&
           cubit_->state().test->length == kWeek;
  }
  // The delivery of a decoded test, its processing and redraw (no decode).
  void deliver(const std::shared_ptr<const KavelTestModel>& test) {
    service_->streamTestData().add({ResponseStatusModel{}, test});
    clock_.advanceBy(100);
  }
  void turnPage() {
    cubit_->handlePagination(cubit_->state().currentPagination < cubit_->state().maxPagination
                                 ? QStringLiteral("next")
                                 : QStringLiteral("previous"));
    clock_.advanceBy(100);
  }
  // Ten minutes cut out of the page shown, redrawn.
  void cut() {
    cubit_->enableChartEdit();
    cubit_->handleRangeSelectionChange({600, 1200});
    cubit_->handleCutDataRequest();
    clock_.advanceBy(100);
  }
  bool save() {
    cubit_->saveChartEdit();
    return sink_.last.isSuccess();
  }
  const KavelChartCubit& cubit() const { return *cubit_; }

 private:
  quorvel::VirtualScheduler clock_;
  quorvel::ScopedSchedulerInstance use_{clock_};
  FileService* files_ = nullptr;
  std::unique_ptr<FileService> previous_;
  std::unique_ptr<TestFileService> library_;
  std::unique_ptr<TestFileIsolateService> decoder_;
  std::unique_ptr<KavelTestFileService> service_;
  std::unique_ptr<KavelChartCubit> cubit_;
  quorvel::Subscription delivered_;
  int deliveries_ = 0;
  QuietSink sink_;
};

WeekFolder& week() {
  static WeekFolder folder;
  return folder;
}

void BM_WeekOpenedToChart(benchmark::State& state) {
  if (!week().ok()) return state.SkipWithError("the week's log could not be written");
  ChartScreen screen(week().root());
  for (auto _ : state) {
    if (!screen.open(week().testFolder())) return state.SkipWithError("the test did not open");
  }
}
BENCHMARK(BM_WeekOpenedToChart)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same with two other tests open beside it (each holding its log's bytes), as when a user
// compares tests: the open's memory is taken while theirs is held.
void BM_WeekOpenedToChartBesideOtherTests(benchmark::State& state) {
  if (!week().ok()) return state.SkipWithError("the week's log could not be written");
  const auto others = std::make_pair(KavelTestDecoder::decodeFolder(week().testFolder()),
                                     KavelTestDecoder::decodeFolder(week().testFolder()));
  ChartScreen screen(week().root());
  for (auto _ : state) {
    if (!screen.open(week().testFolder())) return state.SkipWithError("the test did not open");
  }
  benchmark::DoNotOptimize(others);
}
BENCHMARK(BM_WeekOpenedToChartBesideOtherTests)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WeekPageTurn(benchmark::State& state) {
  ChartScreen screen(week().root());
  if (!screen.open(week().testFolder())) return state.SkipWithError("the test did not open");
  for (auto _ : state) screen.turnPage();
}
BENCHMARK(BM_WeekPageTurn)->Unit(benchmark::kMillisecond);

void BM_WeekCutApplied(benchmark::State& state) {
  ChartScreen screen(week().root());
  const auto decoded =
      std::make_shared<const KavelTestModel>(KavelTestDecoder::decodeFolder(week().testFolder()));
  for (auto _ : state) {
    state.PauseTiming();
    screen.deliver(decoded);
    state.ResumeTiming();
    screen.cut();
  }
  if (screen.cubit().modifiedTestData()->length != kWeek - 600) state.SkipWithError("no cut");
}
BENCHMARK(BM_WeekCutApplied)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WeekCutSaved(benchmark::State& state) {
  ChartScreen screen(week().root());
  const auto decoded =
      std::make_shared<const KavelTestModel>(KavelTestDecoder::decodeFolder(week().testFolder()));
  for (auto _ : state) {
    state.PauseTiming();
    week().removeChildren();
    screen.deliver(decoded);
    screen.cut();
    state.ResumeTiming();
    if (!screen.save()) return state.SkipWithError("the save failed");
  }
  week().removeChildren();
}
BENCHMARK(BM_WeekCutSaved)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peak resident set of a new process that opens the week's test (and cuts and saves it).
void BM_FreshWeekPeakMemory(benchmark::State& state, const char* job, bool olderLog = false) {
  if (!week().ok()) return state.SkipWithError("the week's log could not be written");
  // A log changed in the last seconds is read twice at open (its times cannot tell a writer that got
  // in); a test on the disk since before is read once.
  if (olderLog) std::this_thread::sleep_for(std::chrono::seconds(4));
  double peak = 0;
  for (auto _ : state) {
    const auto r = fresh_process::run(std::string(job) + "|" + week().root().toStdString());
    if (!r) return state.SkipWithError("the fresh process failed");
    state.SetIterationTime(r->milliseconds / 1000.0);
    peak = std::max(peak, r->peakMiB);
  }
  week().removeChildren();
  state.counters["peak_rss_MiB"] = peak;
  state.counters["log_MiB"] = (320.0 + 2.0 * kWeek * 224) / (1024.0 * 1024.0);
}
BENCHMARK_CAPTURE(BM_FreshWeekPeakMemory, open, "open")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreshWeekPeakMemory, open_of_an_older_log, "open", true)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FreshWeekPeakMemory, open_cut_save, "open-cut-save")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto code = fresh_process::childMain(argc, argv, [](const std::string& job) {
    const auto bar = job.find('|');
    if (bar == std::string::npos) return -1.0;
    const std::string what = job.substr(0, bar);
    const WeekFolder folder(QString::fromStdString(job.substr(bar + 1)));
    ChartScreen screen(folder.root());
    return fresh_process::timed([&] {
      if (!screen.open(folder.testFolder())) std::exit(1);
      if (what == "open-cut-save") {
        screen.cut();
        if (!screen.save()) std::exit(1);
      }
    });
  });
  if (code) return *code;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
