// The Excellon twin of the large board against its RS-274-D original: reading alone, the whole
// conversion, and whole runs of the built program with their peak resident size.
//
// Counters: hits_per_second everywhere; peak_rss_kb for the whole runs (the
// largest resident size of any timed run of the program, started by
// posix_spawn so that the child inherits nothing of this process's memory).
// The Excellon figures are the ones to hold beside the RS-274-D ones of the
// same board: within 1.5 times the time and the same peak.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/errors.h"
#include "convert/aperture_file.h"
#include "convert/aperture_table.h"
#include "convert/conversion.h"
#include "convert/excellon_reader.h"
#include "convert/gerber_reader.h"
#include "dosfile/file_names.h"
#include "options/option_set.h"
#include "testkit/board_gen.h"
#include "testkit/conversion_bench.h"
#include "testkit/run_buffers.h"
#include "testkit/testkit.h"

namespace {

using namespace tavrin;

// Writes the twin of WriteBoard's Gerber file as Excellon: inch, trailing
// zeros kept (the digits are 0.0001 inch, as WriteBoard's coordinates), one
// tool per aperture of the same size in inches, the same holes in the same
// order.
void WriteExcellonBoard(const testkit::BoardRecipe& recipe, const std::string& path) {
  const std::vector<int> dcodes = testkit::WheelDCodes(recipe.apertures);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) throw std::runtime_error("cannot write " + path);
  std::fputs("M48\r\n; generated test board\r\nINCH,TZ\r\n", out);
  for (int i = 0; i < recipe.apertures; ++i) {
    // The sizes of ApertureFileText, position by position, mils as inches.
    std::fprintf(out, "T%dC0.%03d\r\n", i + 1, 20 + 2 * (i % 40));
  }
  std::fputs("%\r\nG90\r\nG05\r\n", out);
  // The random sequence of WriteBoard, step for step.
  std::uint64_t state = recipe.seed * 6364136223846793005ull + 1442695040888963407ull;
  auto next = [&state](std::uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>((state >> 33) % bound);
  };
  std::int64_t left = recipe.flashes;
  while (left > 0) {
    const std::size_t tool = next(static_cast<std::uint32_t>(dcodes.size()));
    std::int64_t run = 1 + next(static_cast<std::uint32_t>(recipe.longestRun));
    if (run > left) run = left;
    std::fprintf(out, "T%zu\r\n", tool + 1);
    for (std::int64_t i = 0; i < run; ++i) {
      const std::uint32_t x = next(30000);
      const std::uint32_t y = next(20000);
      std::fprintf(out, "X%uY%u\r\n", x, y);
    }
    left -= run;
  }
  std::fputs("M30\r\n", out);
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + path);
}

// One board, written once in both forms: board.gbr with holes.gap, and its
// twin twin.drx.
class Boards {
 public:
  explicit Boards(std::int64_t flashes) : dir_(true) {
    testkit::StartFreshRun();
    testkit::BoardRecipe recipe;
    recipe.flashes = flashes;
    testkit::WriteBoard(recipe, dir_.file("board.gbr"), dir_.file("holes.gap"));
    WriteExcellonBoard(recipe, dir_.file("twin.drx"));
  }

  std::int64_t hits() const { return hits_.count; }
  const std::string& directory() const { return dir_.path(); }

  void Read(bool excellon) {
    Prepare(excellon);
    hits_ =
        excellon
            ? ReadExcellon(board_.names.input, board_.names.hits, board_.apertures, settings_, 0)
            : ReadGerber(board_.names.input, board_.names.hits, board_.apertures, settings_, 0);
  }
  void Convert(bool excellon) {
    Prepare(excellon);
    hits_ = ConvertBoard(board_, settings_).hits;
  }

 private:
  void Prepare(bool excellon) {
    board_.kind = excellon ? InputKind::Excellon : InputKind::Gerber;
    board_.apertures = Apertures{};
    if (!excellon) {
      settings_.options.apertureFile = CompleteName("HOLES.GAP", "");
      if (!LoadApertureFile(settings_.options.apertureFile, board_.apertures, settings_).empty()) {
        throw std::runtime_error("aperture file rejected");
      }
      DeriveDiameters(board_.apertures);
      settings_.options.scaleDrill = drillScale_;
    } else {
      settings_.options.scaleDrill = kReal6One;
    }
    board_.names.input = CompleteName(excellon ? "TWIN.DRX" : "BOARD.GBR", "");
    board_.names.hits = CompleteName("TAVRIN.TMP", "");
    board_.names.drillText = CompleteName("TAVRIN.TM2", "");
    std::filesystem::remove(dir_.file("tavrin.tmp"));
  }

  testkit::TempDir dir_;
  // The aperture file's sizes are mils: -D0.0254 makes them millimetres.
  Real6 drillScale_ = RoundToReal6(0.0254L).value;
  RunSettings settings_;
  Board board_;
  HitSummary hits_;
};

void BM_ReadRs274d(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Read(false);
  testkit::CountHitRate(state, boards.hits());
}

void BM_ReadExcellon(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Read(true);
  testkit::CountHitRate(state, boards.hits());
}

void BM_ConvertRs274d(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Convert(false);
  testkit::CountHitRate(state, boards.hits());
}

void BM_ConvertExcellon(benchmark::State& state) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  for (auto _ : state) boards.Convert(true);
  testkit::CountHitRate(state, boards.hits());
}

// One run of the built program in directory, its output to /dev/null; the
// child's peak resident size in kB, or -1 when it failed.
long SpawnRun(const std::string& directory, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> words = {TAVRIN_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::string lcAll = "LC_ALL=C";
  std::string tmp = "TMP=" + directory;
  char* envp[] = {lcAll.data(), tmp.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// The built program on one form: "BOARD -AHOLES -C -D0.0254" or "TWIN.DRX -C";
// both drill the same holes.
void WholeRun(benchmark::State& state, bool excellon) {
  Boards& boards = testkit::BoardsOfSize<Boards>(state.range(0));
  const std::vector<std::string> args =
      excellon ? std::vector<std::string>{"TWIN.DRX", "-C"}
               : std::vector<std::string>{"BOARD", "-AHOLES", "-C", "-D0.0254"};
  long peak = 0;
  for (auto _ : state) {
    const long kb = SpawnRun(boards.directory(), args);
    if (kb < 0) throw std::runtime_error("the run failed");
    peak = std::max(peak, kb);
  }
  testkit::CountHitRate(state, state.range(0));
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
}

void BM_WholeRunRs274d(benchmark::State& state) {
  WholeRun(state, false);
}

void BM_WholeRunExcellon(benchmark::State& state) {
  WholeRun(state, true);
}

// A million holes over a hundred tools, in both forms.
BENCHMARK(BM_ReadRs274d)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadExcellon)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertRs274d)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertExcellon)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRunRs274d)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRunExcellon)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return testkit::RunConversionBenchmarks(argc, argv);
}
