// Whole runs of the program on a million-flash board, plain and with the drill map and the Excellon
// copy: time and peak memory of each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "testkit/board_gen.h"
#include "testkit/testkit.h"

namespace {

// The board is made once, in a directory of its own.
class Board {
 public:
  Board() {
    testkit::BoardRecipe recipe;  // a million flashes over a hundred apertures
    testkit::WriteBoard(recipe, dir_.file("BOARD.GBR"), dir_.file("HOLES.GAP"));
  }
  const std::string& directory() const { return dir_.path(); }

 private:
  testkit::TempDir dir_;
};

Board& TheBoard() {
  static Board board;
  return board;
}

// One run of the program in the board's directory; its peak resident size in
// kilobytes, or -1 when it failed.
long RunOnce(const std::vector<std::string>& options) {
  std::vector<std::string> args = {TAVRIN_PROGRAM, "BOARD", "-AHOLES", "-S10", "-D0.025", "-C"};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string here = TheBoard().directory();
  // The child starts in the board's directory by a shell-free chdir.
  posix_spawn_file_actions_addchdir_np(&actions, here.c_str());
  pid_t pid = -1;
  const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

void Runs(benchmark::State& state, const std::vector<std::string>& options) {
  TheBoard();
  long peak = 0;
  for (auto _ : state) {
    const long rss = RunOnce(options);
    if (rss < 0) {
      state.SkipWithError("the run failed");
      return;
    }
    peak = std::max(peak, rss);
  }
  state.counters["peak_rss_kb"] = static_cast<double>(peak);
}

void BM_PlainRun(benchmark::State& state) {
  Runs(state, {});
}
void BM_RunWithDrillMap(benchmark::State& state) {
  Runs(state, {"-V"});
}
void BM_RunWithExcellonCopy(benchmark::State& state) {
  Runs(state, {"-E"});
}
void BM_RunWithBoth(benchmark::State& state) {
  Runs(state, {"-V", "-E"});
}

// Real time: the work is the child's, the benchmark only waits for it.
BENCHMARK(BM_PlainRun)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunWithDrillMap)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunWithExcellonCopy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunWithBoth)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
