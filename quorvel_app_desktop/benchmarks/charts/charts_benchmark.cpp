// Series building for a full-day test (86400 records on both channels) and the decimation the
// line charts draw from.

#include <benchmark/benchmark.h>

#include "../../tests/charts/chart_test_fixture.h"
#include "modules/kavel/core/helpers/kavel_test_helper.h"

namespace {

const KavelTestModel& dayTest() {
  static const KavelTestModel test = chart_fixture::makeTest(86400);
  return test;
}

void BM_InstantSeriesWholeDay(benchmark::State& state) {
  const auto& test = dayTest();
  KavelStandardModel s;
  for (auto _ : state) benchmark::DoNotOptimize(KavelTestHelper::handleInstantChartDataUpdate(s, test.micData));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(test.micData.size()));
}
BENCHMARK(BM_InstantSeriesWholeDay)->Unit(benchmark::kMillisecond);

void BM_HistogramSixDosimetersWholeDay(benchmark::State& state) {
  const auto& test = dayTest();
  KavelStandardModel s;
  for (auto _ : state) {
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

}  // namespace

BENCHMARK_MAIN();
