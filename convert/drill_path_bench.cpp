// The drilling path on random, clustered and grid boards: its travel as a share of the input
// order and against a reference path of an outside solver, and the time it takes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "convert/drill_path.h"
#include "testkit/path_boards.h"

namespace {

using tavrin::PathPoint;

void BM_ShortPath(benchmark::State& state) {
  const auto board = static_cast<testkit::PathBoard>(state.range(0));
  const std::vector<PathPoint> stops = testkit::MakePathBoard(board, state.range(1));
  std::vector<std::uint32_t> order;
  for (auto _ : state) {
    order = tavrin::ShortPathOrder(stops, tavrin::kPathWorkPerStop * (stops.size() - 1));
    benchmark::DoNotOptimize(order.data());
  }
  const double before = tavrin::PathLength(stops);
  const double after = tavrin::PathLength(stops, order);
  state.counters["holes"] = static_cast<double>(stops.size() - 1);
  state.counters["travel_share_pct"] = 100.0 * after / before;
  state.counters["travel_mm"] = after * 0.00254;
  // The path against the outside solver's for the same holes: 1.00 is as short.
  const double reference = testkit::ReferencePathLength(board, stops);
  if (reference > 0) state.counters["vs_reference"] = after / reference;
}

// Random, parts and grid boards (layouts 0, 1, 2) of 2,000, 20,000 and 200,000 holes.
BENCHMARK(BM_ShortPath)
    ->ArgNames({"layout", "holes"})
    ->ArgsProduct({{0, 1, 2}, {2000, 20000, 200000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
