// Series building for a full-day test (86400 records on both channels) and the decimation the
// line charts draw from.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "../../tests/charts/chart_test_fixture.h"
#include "../fresh_process.h"
#include "charts/kavel_chart_cubit.h"
#include "charts/views/kavel_chart_specs.h"
#include "charts/views/kit/chart_painter.h"
#include "kavel_processing/helpers/kavel_test_helper.h"
#include "kavel_processing/services/kavel_test_file_service.h"
#include "kavel_processing/services/test_file_isolate_service.h"
#include "kavel_processing/services/test_file_service.h"
#include "platform/services/file_service.h"
#include "quorvel_async/virtual_scheduler.h"

namespace {

// Built on the first call and shared by the benchmarks here. They call it ahead of their loops, so
// building the records is not timed.
const KavelTestModel& dayTest() {
  static const KavelTestModel test = chart_fixture::makeTest(86400);
  return test;
}

void BM_InstantSeriesWholeDay(benchmark::State& state) {
  const auto& test = dayTest();
  KavelStandardModel s;
  for (auto _ : state)
    benchmark::DoNotOptimize(KavelTestHelper::handleInstantChartDataUpdate(s, test.micData));
  // Counts one item per microphone record, so the report also gives records per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(test.micData.size()));
}
BENCHMARK(BM_InstantSeriesWholeDay)->Unit(benchmark::kMillisecond);

void BM_HistogramSixDosimetersWholeDay(benchmark::State& state) {
  const auto& test = dayTest();
  KavelStandardModel s;
  for (auto _ : state) {
    // Three passes over two channels make the six histograms.
    for (int k = 0; k < 3; ++k) {
      benchmark::DoNotOptimize(KavelTestHelper::handleHistogramChartDataUpdate(s, test.micData));
      benchmark::DoNotOptimize(KavelTestHelper::handleHistogramChartDataUpdate(s, test.mireData));
    }
  }
}
BENCHMARK(BM_HistogramSixDosimetersWholeDay)->Unit(benchmark::kMillisecond);

void BM_OctaveMeansWholeDay(benchmark::State& state) {
  const auto& test = dayTest();
  KavelCurrentTestDataModel data;
  for (auto _ : state) {
    KavelTestHelper::handleOctavesChartData(test, data);
    benchmark::DoNotOptimize(data.octavesMic.data());
  }
}
BENCHMARK(BM_OctaveMeansWholeDay)->Unit(benchmark::kMillisecond);

// The holder's whole pipeline for a full-day two-channel test: copy of the delivered test, pages,
// dose sampling, octave means, metrics, then the redraw's instant page and six histograms.
class HolderPipeline {
 public:
  // The folders are created in the body, after every member has been constructed, the cubit
  // included.
  HolderPipeline()
      : files_(dir_.path()), library_(files_), decoder_(files_), service_(files_, library_, decoder_) {
    files_.initFolders();
  }
  // One delivery of `test` to the holder, until its redraw is done.
  void deliver(const std::shared_ptr<const KavelTestModel>& test) {
    // Everything happens inside this call: the test goes into the service's stream, then the
    // virtual clock is moved on by hand so that the redraw's delay costs no real waiting.
    service_.streamTestData().add({ResponseStatusModel{}, test});
    clock_.advanceBy(100);
    benchmark::DoNotOptimize(cubit_.state().currentChartData.get());
  }

 private:
  // The order of these members matters. Each service is built from the ones above it, and the
  // virtual clock is installed before the cubit exists. Destruction runs backwards, so the cubit
  // goes first and the temporary folder is removed last.
  QTemporaryDir dir_;
  FileService files_;
  TestFileService library_;
  TestFileIsolateService decoder_;
  KavelTestFileService service_;
  quorvel::VirtualScheduler clock_;
  quorvel::ScopedSchedulerInstance use_{clock_};
  KavelChartCubit cubit_{service_};
};

void BM_HolderPipelineWholeDay(benchmark::State& state) {
  HolderPipeline holder;
  // The copy is made once, outside the loop; each iteration delivers the same shared test to the
  // same holder.
  const auto test = std::make_shared<const KavelTestModel>(dayTest());
  for (auto _ : state) holder.deliver(test);
}
BENCHMARK(BM_HolderPipelineWholeDay)->Unit(benchmark::kMillisecond);

// The same once in a new process, with that process's peak (which holds the day's test itself).
void BM_FreshHolderPipelineWholeDay(benchmark::State& state) {
  double peak = 0;
  for (auto _ : state) {
    // Starts a child process with the job name that the lambda in main answers.
    const auto r = fresh_process::run("holder");
    if (!r) {
      state.SkipWithError("the fresh process failed");
      return;
    }
    // The child reports milliseconds and the library expects seconds: 250 ms becomes 0.25. With
    // UseManualTime this figure is the one reported, so starting the process and building the test
    // stay out of it.
    state.SetIterationTime(r->milliseconds / 1000.0);
    // Keeps the highest peak of the three runs, not their mean.
    peak = std::max(peak, r->peakMiB);
  }
  state.counters["peak_rss_MiB"] = peak;
}
BENCHMARK(BM_FreshHolderPipelineWholeDay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One repaint of a full-day line (86400 points) into a report-sized image: the per-pixel envelope.
void BM_EnvelopePaintWholeDay(benchmark::State& state) {
  const auto& test = dayTest();
  KavelCurrentTestDataModel data;
  // Series and spec are prepared before the loop, which leaves clearing and painting as the timed
  // work. With 86400 points across 1200 pixels, about 72 points share each pixel column.
  data.instantMicOne = KavelTestHelper::handleInstantChartDataUpdate(KavelStandardModel{}, test.micData);
  const auto spec = KavelChartSpecs::reportImage(KavelChartImagesEnum::instantMicOne, data, test);
  QImage image(1200, 300, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    // Clears the last repaint, so that each iteration blends onto the same empty image.
    image.fill(Qt::transparent);
    QPainter p(&image);
    ChartPainter::paint(p, *spec, QRectF(0, 0, 1200, 300), ChartPainter::fullWindow(*spec));
  }
  state.SetItemsProcessed(state.iterations() * 86400);
}
BENCHMARK(BM_EnvelopePaintWholeDay)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, since that is when Qt picks its platform
  // plugin; offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Runs the job when this process was started as a child. An unknown job name yields -1.
  const auto code = fresh_process::childMain(argc, argv, [](const std::string& job) {
    if (job != "holder") return -1.0;
    HolderPipeline holder;
    // Built directly and not through dayTest(), whose static model would stay beside the shared
    // copy and put a second day of records into the measured peak.
    const auto test = std::make_shared<const KavelTestModel>(chart_fixture::makeTest(86400));
    return fresh_process::timed([&] { holder.deliver(test); });
  });
  // A child leaves here with its exit code; going on would make it run the whole benchmark suite
  // itself.
  if (code) return *code;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
