/*
 * Times three ways of decoding a 4096-byte buffer: one 4-byte integer at a time, one
 * single-precision number at a time, and all the numbers in one list call. The buffer is filled
 * before the timed loop, so its construction is not measured, and the byte count reported at the
 * end turns the timings into throughput.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "byte_conversion.h"

// The test-log reader decodes every field of every one-second record of both channels this way.
namespace {

std::vector<std::uint8_t> record(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Repeatable content, so runs stay comparable. The cast keeps the low 8 bits: entry 7 is 7 * 37
  // + 11 = 270, stored as 14.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

void BM_IntFields(benchmark::State& state) {
  const auto bytes = record(4096);
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
      sum += ByteConversion::getIntFromByteList(std::span(bytes).subspan(i, 4));
    // Makes the sum count as used; otherwise the compiler could drop the decoding loop.
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_IntFields);

void BM_FloatFields(benchmark::State& state) {
  const auto bytes = record(4096);
  for (auto _ : state) {
    double sum = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
      sum += ByteConversion::getDoubleFromByteList(std::span(bytes).subspan(i, 4));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_FloatFields);

void BM_FloatList(benchmark::State& state) {
  const auto bytes = record(4096);
  for (auto _ : state) benchmark::DoNotOptimize(ByteConversion::getDoubleListFromByteList(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_FloatList);

}  // namespace

BENCHMARK_MAIN();
