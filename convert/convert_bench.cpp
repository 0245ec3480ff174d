// Hits per second for reading, sorting and writing a large generated board, and the memory it
// takes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "base/errors.h"
#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "convert/gerber_reader.h"
#include "convert/hit_sorter.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "options/option_set.h"
#include "testkit/board_gen.h"
#include "testkit/conversion_bench.h"
#include "testkit/conversion_fixture.h"
#include "testkit/testkit.h"

namespace {

using namespace tavrin;

// One board per size, read once; the work files of each stage are kept so
// that every stage can be timed again from the same start.
class Board {
 public:
  explicit Board(std::int64_t flashes) : dir_(true) {
    testkit::PrepareConversionState();
    // The stages are restarted from copies of the work file: it needs a name.
    host::AllowUnnamedWorkFiles(false);
    testkit::BoardRecipe recipe;
    recipe.flashes = flashes;
    testkit::WriteBoard(recipe, dir_.file("board.gbr"), dir_.file("holes.gap"));
    liveOptions.apertureFile = CompleteName("HOLES.GAP", "");
    InputFileName = CompleteName("BOARD.GBR", "");
    if (!LoadApertureFile().empty()) throw std::runtime_error("aperture file rejected");
    DeriveDiameters();
    liveOptions.scaleX = liveOptions.scaleY = LongintToReal6(10);
    Read();
    std::filesystem::copy_file(dir_.file("tavrin.tmp"), dir_.file("read.hits"));
    Sort();
    std::filesystem::copy_file(dir_.file("tavrin.tmp"), dir_.file("sorted.hits"));
  }

  std::int64_t hits() const { return HitCount; }

  void Read() {
    Remove("tavrin.tmp");
    Name();
    ResetReaderStatistics();
    ReadGerber(InputFileName, WorkFileName, ReaderMode::CollectHits);
  }
  void Sort() {
    Name();
    for (ApertureEntry& entry : ApertureTable) entry.remaining = 0;
    CurrentTool = 0;
    ChainHead = 0;
    SortHits();
  }
  void Write() {
    Name();
    for (ApertureEntry& entry : ApertureTable) entry.written = 0;
    WriteDrillFile();
  }
  // The work file as the stage before left it.
  void Restore(const char* copy) {
    Remove("tavrin.tmp");
    std::filesystem::copy_file(dir_.file(copy), dir_.file("tavrin.tmp"));
  }

 private:
  static void Name() {
    WorkFileName = CompleteName("TAVRIN.TMP", "");
    SecondWorkFileName = CompleteName("TAVRIN.TM2", "");
  }
  // The work file is let go by the host as well, which holds it by what it created.
  void Remove(const char* name) {
    host::DosDelete(CompleteName(name, "").view());
    std::filesystem::remove(dir_.file(name));
  }

  testkit::TempDir dir_;
};

void Report(benchmark::State& state, const Board& board) {
  state.counters["hits"] = static_cast<double>(board.hits());
  testkit::CountHitRate(state, board.hits());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_kb"] = static_cast<double>(usage.ru_maxrss);
}

void BM_ReadGerber(benchmark::State& state) {
  Board& board = testkit::BoardsOfSize<Board>(state.range(0));
  for (auto _ : state) board.Read();
  Report(state, board);
}

// A later phase timed alone: the work file it starts from is put back,
// untimed, before every run.
void TimePhase(benchmark::State& state, const char* startingFrom, void (Board::*phase)()) {
  Board& board = testkit::BoardsOfSize<Board>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    board.Restore(startingFrom);
    state.ResumeTiming();
    (board.*phase)();
  }
  Report(state, board);
}

void BM_SortHits(benchmark::State& state) {
  TimePhase(state, "read.hits", &Board::Sort);
}

void BM_WriteDrillFile(benchmark::State& state) {
  TimePhase(state, "sorted.hits", &Board::Write);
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
