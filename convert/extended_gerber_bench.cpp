// The extended Gerber twin of the large board against its RS-274-D original: reading alone and
// the whole conversion, hits per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "convert/aperture_file.h"
#include "convert/aperture_table.h"
#include "convert/conversion.h"
#include "convert/extended_gerber.h"
#include "convert/gerber_reader.h"
#include "dosfile/file_names.h"
#include "options/option_set.h"
#include "testkit/board_gen.h"
#include "testkit/conversion_bench.h"
#include "testkit/extended_board.h"
#include "testkit/run_buffers.h"
#include "testkit/run_program.h"
#include "testkit/testkit.h"

namespace {

using namespace tavrin;

// One board, written once in both forms: board.gbr with holes.gap, and its
// twin twin.gbr in millimetres 4.6 (the longest numbers of the styles).
class Boards {
 public:
  explicit Boards(std::int64_t flashes) : dir_(true) {
    testkit::StartFreshRun();
    testkit::BoardRecipe recipe;
    recipe.flashes = flashes;
    testkit::WriteBoard(recipe, dir_.file("board.gbr"), dir_.file("holes.gap"));
    testkit::WriteExtendedBoard(recipe, {true, false}, dir_.file("twin.gbr"));
  }

  std::int64_t hits() const { return hits_.count; }
  const std::string& directory() const { return dir_.path(); }

  // The run's steps for one form; the apertures come from the file in use.
  void Read(bool extended) {
    Prepare(extended);
    hits_ = extended
                ? ReadExtendedGerber(board_.names.input, board_.names.hits, board_.apertures,
                                     settings_, 0)
                : ReadGerber(board_.names.input, board_.names.hits, board_.apertures, settings_, 0);
  }
  void Convert(bool extended) {
    Prepare(extended);
    hits_ = ConvertBoard(board_, settings_).hits;
  }

 private:
  // The board and the settings of one form, the work file of the run before gone.
  void Prepare(bool extended) {
    board_.kind = extended ? InputKind::ExtendedGerber : InputKind::Gerber;
    board_.apertures = Apertures{};
    if (!extended) {
      settings_.options.apertureFile = CompleteName("HOLES.GAP", "");
      if (!LoadApertureFile(settings_.options.apertureFile, board_.apertures, settings_).empty()) {
        throw std::runtime_error("aperture file rejected");
      }
      DeriveDiameters(board_.apertures);
      settings_.options.scaleDrill = drillScale_;
    } else {
      settings_.options.scaleDrill = kReal6One;
    }
    board_.names.input = CompleteName(extended ? "TWIN.GBR" : "BOARD.GBR", "");
    board_.names.hits = CompleteName("TAVRIN.TMP", "");
    board_.names.drillText = CompleteName("TAVRIN.TM2", "");
    std::filesystem::remove(dir_.file("tavrin.tmp"));
  }

  testkit::TempDir dir_;
  // The aperture file's sizes are mils: -D0.0254 makes them millimetres.
  Real6 drillScale_ = RoundToReal6(0.0254L).value;
  RunSettings settings_;
  Board board_;
  HitSummary hits_;  // what the last read recorded
};

void BM_ReadRs274d(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Read(false);
  testkit::CountHitRate(state, boards.hits());
}

void BM_ReadExtended(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Read(true);
  testkit::CountHitRate(state, boards.hits());
}

void BM_ConvertRs274d(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Convert(false);
  testkit::CountHitRate(state, boards.hits());
}

void BM_ConvertExtended(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Convert(true);
  testkit::CountHitRate(state, boards.hits());
}

// The built program on one form: "BOARD -AHOLES -C -D0.0254" or "TWIN -C";
// both write the same drill file.
void WholeRun(benchmark::State& state, bool extended) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  testkit::ProgramOptions options;
  options.directory = boards.directory();
  options.environment = {"LC_ALL=C", "TMP=" + boards.directory()};
  options.args = extended ? std::vector<std::string>{"TWIN", "-C"}
                          : std::vector<std::string>{"BOARD", "-AHOLES", "-C", "-D0.0254"};
  for (auto _ : state) {
    if (testkit::RunProgram(options).exitStatus != 0) throw std::runtime_error("the run failed");
  }
  testkit::CountHitRate(state, state.range(0));
}

void BM_WholeRunRs274d(benchmark::State& state) {
  WholeRun(state, false);
}

void BM_WholeRunExtended(benchmark::State& state) {
  WholeRun(state, true);
}

// A million flashes over a hundred apertures, in both forms.
BENCHMARK(BM_ReadRs274d)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadExtended)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertRs274d)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertExtended)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunRs274d)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRunExtended)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return testkit::RunConversionBenchmarks(argc, argv);
}
