// The library page ("/analysis/main") over tests on disk and cloud reports (500 to 10,000 of each, a
// year's library at 5,000): a navigation to it with its tests tab, and one with its reports tab brought
// forward, each the first time in a process and again later. Each is timed until both lists are in and
// drawn; "shown_ms" is the time until the page is shown and the interface thread free again, and the
// "ui_" figures are the interface thread's own processor time (the in-process runs give the rest of it
// in the CPU column, which is the interface thread's there).

#include "../fresh_process.h"
#include "library_bench_fixture.h"
#include "library_screens/cubits/analysis_cubit.h"
#include "library_screens/cubits/report_cubit.h"
#include "library_screens/cubits/test_cubit.h"
#include "library_screens/pages/analysis_page.h"

#include <string>

namespace {

using namespace library_bench;

// The page's three holders over the disk library and the reports, as the library module binds them.
class LibraryPage {
 public:
  explicit LibraryPage(int count)
      : disk_(count),
        reports_(library_bench::reports(count)),
        tests_(std::make_shared<TestCubit>(TestLibraryPort::fromProcessServices(), LibraryDevicePort{})),
        reportCubit_(std::make_shared<ReportCubit>(ReportLibraryPort{.reports = [this] { return reports_; }},
                                                   LibraryDevicePort{})),
        analysis_(std::make_shared<AnalysisCubit>(tests_, reportCubit_)) {}

  // The page, with its reports tab in front when `reportsTab`.
  QWidget* make(bool reportsTab) {
    auto* page = new AnalysisPage(analysis_, tests_, reportCubit_);
    if (reportsTab) page->view()->selectTab(1);
    return page;
  }
  // Whether neither list is still on its way.
  bool listed() const { return !tests_->isLoading() && !reportCubit_->isLoading(); }
  std::size_t shownTests() const { return tests_->state().tests.size(); }
  std::size_t shownReports() const { return reportCubit_->state().reports.size(); }

 private:
  DiskLibrary disk_;
  std::vector<ReportModel> reports_;
  std::shared_ptr<TestCubit> tests_;
  std::shared_ptr<ReportCubit> reportCubit_;
  std::shared_ptr<AnalysisCubit> analysis_;
};

// A later navigation to the page: the earlier one is shown when the timing starts.
void laterShow(benchmark::State& state, bool reportsTab) {
  const int count = static_cast<int>(state.range(0));
  LibraryPage library(count);
  Shell shell;
  const auto make = [&] { return library.make(reportsTab); };
  const auto listed = [&] { return library.listed(); };
  const bool allListed = shell.laterShows(state, make, listed);
  shell.shoot(QStringLiteral("library_%1_%2").arg(reportsTab ? "reports" : "tests").arg(count));
  if (!allListed ||
      (reportsTab ? library.shownReports() : library.shownTests()) < static_cast<std::size_t>(count) * 9 / 10)
    state.SkipWithError("the list is not whole");
}

void BM_LibraryTestsLaterShow(benchmark::State& state) { laterShow(state, false); }
BENCHMARK(BM_LibraryTestsLaterShow)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

void BM_LibraryReportsLaterShow(benchmark::State& state) { laterShow(state, true); }
BENCHMARK(BM_LibraryReportsLaterShow)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

// The scan of the instrument's folder alone, as each build of a test list starts it.
void BM_LibraryScan(benchmark::State& state) {
  DiskLibrary disk(static_cast<int>(state.range(0)));
  TestFileService& library = *TestFileService::instance();
  for (auto _ : state) benchmark::DoNotOptimize(library.getAllFromDevice(QString::fromLatin1(kDeviceId)));
  if (library.tests().size() != static_cast<std::size_t>(state.range(0)))
    state.SkipWithError("the list is not whole");
}
BENCHMARK(BM_LibraryScan)->Arg(500)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The holders' own work on a new list, without the scan or a page: the options, the full span, the filters
// and the order over every stored item.
void BM_ReportHolderList(benchmark::State& state) {
  const std::vector<ReportModel> stored = library_bench::reports(static_cast<int>(state.range(0)));
  ReportCubit cubit(ReportLibraryPort{.reports = [&stored] { return stored; }}, LibraryDevicePort{});
  for (auto _ : state) cubit.getAll();
  if (cubit.state().reports.size() != stored.size()) state.SkipWithError("the list is not whole");
}
BENCHMARK(BM_ReportHolderList)->Arg(500)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TestHolderList(benchmark::State& state) {
  DiskLibrary disk(static_cast<int>(state.range(0)));
  TestFileService::instance()->getAll();
  const std::vector<TestModel> stored = TestFileService::instance()->tests();
  quorvel::Broadcast<std::vector<TestModel>> published;
  TestLibraryPort port;
  port.getAll = [&]() -> QCoro::Task<ResponseStatusModel> {
    published.add(stored);
    co_return ResponseStatusModel{};
  };
  port.testsStream = &published;
  TestCubit cubit(std::move(port), LibraryDevicePort{});
  for (auto _ : state) (void)cubit.getAll();  // the fake is back at once
  if (cubit.state().tests.size() != stored.size()) state.SkipWithError("the list is not whole");
}
BENCHMARK(BM_TestHolderList)->Arg(500)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first navigation to the page in a new process (fonts, icons and styles not yet loaded).
void firstShow(benchmark::State& state, const char* tab) {
  fresh_process::measure(state, std::string(tab) + ":" + std::to_string(state.range(0)));
}

void BM_LibraryTestsFirstShow(benchmark::State& state) { firstShow(state, "tests"); }
BENCHMARK(BM_LibraryTestsFirstShow)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_LibraryReportsFirstShow(benchmark::State& state) { firstShow(state, "reports"); }
BENCHMARK(BM_LibraryReportsFirstShow)
    ->Arg(500)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

double freshJob(const std::string& job) {
  const auto colon = job.find(':');
  if (colon == std::string::npos) return -1;
  const std::string tab = job.substr(0, colon);
  if (tab != "tests" && tab != "reports") return -1;
  const int count = std::stoi(job.substr(colon + 1));
  LibraryPage library(count);
  Shell shell;
  const double processCpu = fresh_process::processCpuMilliseconds();
  const ShowTimes times =
      shell.showAndList([&] { return library.make(tab == "reports"); }, [&] { return library.listed(); });
  fresh_process::lastCpuMilliseconds() = fresh_process::processCpuMilliseconds() - processCpu;
  fresh_process::extras() = {{"shown_ms", times.shownMs},
                             {"ui_cpu_shown_ms", times.shownCpuMs},
                             {"ui_cpu_ms", times.listedCpuMs},
                             {"all_cpu_ms", fresh_process::lastCpuMilliseconds()}};
  const std::size_t shownItems = tab == "reports" ? library.shownReports() : library.shownTests();
  if (!times.listed || shownItems < static_cast<std::size_t>(count) * 9 / 10) return -1;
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
