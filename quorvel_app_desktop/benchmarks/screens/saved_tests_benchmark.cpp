// The instrument's saved tests ("/devices/kavel/test") over a year's library of that instrument on
// disk (500 and 2,000 tests): a navigation to the page until it is drawn, the first time in a process
// and again later. The page scans the instrument's folder each time it is built; each show is timed
// until the list is in and drawn, with the time until the page is shown ("shown_ms") and the interface
// thread's own processor time ("ui_" figures; the CPU column of the in-process runs).

#include "../fresh_process.h"
#include "../library_screens/library_bench_fixture.h"
#include "library_screens/cubits/test_cubit.h"
#include "screens/kavel/test_saved/kavel_test_saved_page.h"

#include <string>

namespace {

using namespace library_bench;

// The module's test holder over the disk library, with the instrument current.
class SavedTests {
 public:
  explicit SavedTests(int count)
      : disk_(count),
        tests_(std::make_shared<TestCubit>(
            TestLibraryPort::fromProcessServices(),
            LibraryDevicePort{.currentId = [] { return QString::fromLatin1(kDeviceId); }})) {}

  QWidget* make() { return new KavelTestSavedPage(nullptr, tests_); }
  std::size_t shown() const { return tests_->state().tests.size(); }
  bool listed() const { return !tests_->isLoading(); }

 private:
  DiskLibrary disk_;
  std::shared_ptr<TestCubit> tests_;
};

void BM_SavedTestsLaterShow(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  SavedTests saved(count);
  Shell shell;
  const auto make = [&] { return saved.make(); };
  const auto listed = [&] { return saved.listed(); };
  const bool allListed = shell.laterShows(state, make, listed);
  shell.shoot(QStringLiteral("saved_tests_%1").arg(count));
  if (!allListed || saved.shown() != static_cast<std::size_t>(count))
    state.SkipWithError("the list is not whole");
}
BENCHMARK(BM_SavedTestsLaterShow)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// The first navigation to the page in a new process (fonts, icons and styles not yet loaded).
void BM_SavedTestsFirstShow(benchmark::State& state) {
  fresh_process::measure(state, "saved:" + std::to_string(state.range(0)));
}
BENCHMARK(BM_SavedTestsFirstShow)
    ->Arg(500)
    ->Arg(2000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

double freshJob(const std::string& job) {
  if (job.rfind("saved:", 0) != 0) return -1;
  const int count = std::stoi(job.substr(6));
  SavedTests saved(count);
  Shell shell;
  const double processCpu = fresh_process::processCpuMilliseconds();
  const ShowTimes times = shell.showAndList([&] { return saved.make(); }, [&] { return saved.listed(); });
  fresh_process::lastCpuMilliseconds() = fresh_process::processCpuMilliseconds() - processCpu;
  fresh_process::extras() = {{"shown_ms", times.shownMs},
                             {"ui_cpu_shown_ms", times.shownCpuMs},
                             {"ui_cpu_ms", times.listedCpuMs},
                             {"all_cpu_ms", fresh_process::lastCpuMilliseconds()}};
  if (!times.listed || saved.shown() != static_cast<std::size_t>(count)) return -1;
  return times.listedMs;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (const auto code = fresh_process::childMain(argc, argv, freshJob)) return *code;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
