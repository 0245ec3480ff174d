// Hits per second for reading, sorting and writing a large generated board, and the memory it
// takes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/errors.h"
#include "convert/aperture_file.h"
#include "convert/aperture_table.h"
#include "convert/conversion.h"
#include "convert/drill_writer.h"
#include "convert/gerber_reader.h"
#include "convert/hit_sorter.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "options/option_set.h"
#include "testkit/board_gen.h"
#include "testkit/conversion_bench.h"
#include "testkit/run_buffers.h"
#include "testkit/testkit.h"

namespace {

using namespace tavrin;

// One board per size, read once; the work files of each stage are kept so
// that every stage can be timed again from the same start.
class StagedBoard {
 public:
  explicit StagedBoard(std::int64_t flashes) : dir_(true) {
    testkit::StartFreshRun();
    // The stages are restarted from copies of the work file: it needs a name.
    host::AllowUnnamedWorkFiles(false);
    testkit::BoardRecipe recipe;
    recipe.flashes = flashes;
    testkit::WriteBoard(recipe, dir_.file("board.gbr"), dir_.file("holes.gap"));
    settings_.options.apertureFile = CompleteName("HOLES.GAP", "");
    board_.names.input = CompleteName("BOARD.GBR", "");
    if (!LoadApertureFile(settings_.options.apertureFile, board_.apertures, settings_).empty()) {
      throw std::runtime_error("aperture file rejected");
    }
    DeriveDiameters(board_.apertures);
    settings_.options.scaleX = settings_.options.scaleY = LongintToReal6(10);
    Read();
    std::filesystem::copy_file(dir_.file("tavrin.tmp"), dir_.file("read.hits"));
    Sort();
    std::filesystem::copy_file(dir_.file("tavrin.tmp"), dir_.file("sorted.hits"));
  }

  std::int64_t hits() const { return hits_.count; }

  void Read() {
    Remove("tavrin.tmp");
    Name();
    hits_ = ReadGerber(board_.names.input, board_.names.hits, board_.apertures, settings_, 0);
  }
  void Sort() {
    Name();
    plan_ = SortHits(hits_, board_.names.hits, board_.apertures, settings_);
  }
  void Write() {
    Name();
    WriteDrillFile(board_.names, hits_, plan_, board_.apertures, settings_);
  }
  // The work file as the stage before left it.
  void Restore(const char* copy) {
    Remove("tavrin.tmp");
    std::filesystem::copy_file(dir_.file(copy), dir_.file("tavrin.tmp"));
  }

 private:
  void Name() {
    board_.names.hits = CompleteName("TAVRIN.TMP", "");
    board_.names.drillText = CompleteName("TAVRIN.TM2", "");
  }
  // The work file is let go by the host as well, which holds it by what it created.
  void Remove(const char* name) {
    host::DosDelete(CompleteName(name, "").view());
    std::filesystem::remove(dir_.file(name));
  }

  testkit::TempDir dir_;
  RunSettings settings_;
  Board board_;
  HitSummary hits_;  // what the read recorded, for the later stages
  SortPlan plan_;    // what the sort planned, for the writer
};

void Report(benchmark::State& state, const StagedBoard& board) {
  state.counters["hits"] = static_cast<double>(board.hits());
  testkit::CountHitRate(state, board.hits());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

void BM_ReadGerber(benchmark::State& state) {
  StagedBoard& board = testkit::BoardsOfSize<StagedBoard>(state.range(0));
  for (auto _ : state) board.Read();
  Report(state, board);
}

// A later phase timed alone: the work file it starts from is put back,
// untimed, before every run.
void TimePhase(benchmark::State& state, const char* startingFrom, void (StagedBoard::*phase)()) {
  StagedBoard& board = testkit::BoardsOfSize<StagedBoard>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    board.Restore(startingFrom);
    state.ResumeTiming();
    (board.*phase)();
  }
  Report(state, board);
}

void BM_SortHits(benchmark::State& state) {
  TimePhase(state, "read.hits", &StagedBoard::Sort);
}

void BM_WriteDrillFile(benchmark::State& state) {
  TimePhase(state, "sorted.hits", &StagedBoard::Write);
}

// A hundred thousand and a million flashes over a hundred apertures: the
// memory stays the same while the input grows tenfold.
BENCHMARK(BM_ReadGerber)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortHits)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDrillFile)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return testkit::RunConversionBenchmarks(argc, argv);
}
