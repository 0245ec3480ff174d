// Shared pieces of the in-process conversion benchmarks: one board at a time, the hit rate, and
// a main that reports a run that ended early.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/errors.h"

namespace testkit {

// The boards of the size last asked for, made on first use; another size
// replaces them, so that one size's files are on disk at a time. Boards is
// made from the number of flashes.
template <class Boards>
Boards& BoardsOfSize(std::int64_t flashes) {
  static std::unique_ptr<Boards> boards;
  static std::int64_t made = -1;
  if (made != flashes) {
    boards.reset();
    boards = std::make_unique<Boards>(flashes);
    made = flashes;
  }
  return *boards;
}

// The counter hits_per_second: hits a run, over the timed iterations.
inline void CountHitRate(benchmark::State& state, std::int64_t hits) {
  state.counters["hits_per_second"] =
      benchmark::Counter(static_cast<double>(hits) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

// The whole of a conversion benchmark's main. A conversion that ends the run
// (a rejected board) ends the program with status 1 and says so.
inline int RunConversionBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const tavrin::RunEnded& end) {
    std::fprintf(stderr, "the conversion ended early with status %d\n", end.status);
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace testkit
