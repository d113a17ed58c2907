// The instrument's saved tests ("/devices/kavel/test") over a year's library of that instrument on
// disk (500 and 2,000 tests): a navigation to the page until it is drawn, the first time in a process
// and again later. The page scans the instrument's folder each time it is built.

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

 private:
  DiskLibrary disk_;
  std::shared_ptr<TestCubit> tests_;
};

void BM_SavedTestsLaterShow(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  SavedTests saved(count);
  Shell shell;
  shell.show([&] { return saved.make(); });
  for (auto _ : state) shell.show([&] { return saved.make(); });
  shell.shoot(QStringLiteral("saved_tests_%1").arg(count));
  if (saved.shown() != static_cast<std::size_t>(count)) state.SkipWithError("the list is not whole");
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
  SavedTests saved(std::stoi(job.substr(6)));
  Shell shell;
  return fresh_process::timed([&] { shell.show([&] { return saved.make(); }); });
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
