// Speed of the number conversions that run once per Gerber number and drill line.
#include <benchmark/benchmark.h>

#include "textnum/number_text.h"

namespace tavrin {
namespace {

void BM_ParseLongint(benchmark::State& state) {
  std::int32_t v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseNumber("-0012345", v));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseLongint);

void BM_ParseReal(benchmark::State& state) {
  Real6 v;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseNumber("0.0254", v));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_ParseReal);

void BM_FormatRealFixed(benchmark::State& state) {
  Real6 v;
  ParseNumber("123.4567", v);
  ScopedNumberFormat format(0, 3);
  for (auto _ : state) benchmark::DoNotOptimize(NumberText(v));
}
BENCHMARK(BM_FormatRealFixed);

void BM_FormatRealExponent(benchmark::State& state) {
  Real6 v;
  ParseNumber("1.5E-8", v);
  for (auto _ : state) benchmark::DoNotOptimize(NumberText(v));
}
BENCHMARK(BM_FormatRealExponent);

void BM_FormatLongint(benchmark::State& state) {
  std::int32_t v = -1234567;
  for (auto _ : state) benchmark::DoNotOptimize(NumberText(v));
}
BENCHMARK(BM_FormatLongint);

}  // namespace
}  // namespace tavrin

BENCHMARK_MAIN();
