// Signals at random moments of a large conversion, through a pipe and a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "testkit/board_gen.h"
#include "testkit/extended_board.h"
#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/testkit.h"

namespace {

using testkit::ReadFileBytes;
using testkit::WriteFileBytes;

constexpr std::string_view kOlderDrill = "older drill file, not to be touched\r\n";
constexpr std::string_view kBannerTitle = "Printed Circuit Board CAM Tools";

constexpr auto kWritable = std::filesystem::perms::owner_read |
                           std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_read | std::filesystem::perms::others_read;
constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                           std::filesystem::perms::others_read;

// The user's own files at the names a run works under or beside: whatever
// signal came when, each must be there after the run, byte for byte and with
// its mode.
struct Decoy {
  bool inTmp;     // in TMP, else beside the board
  bool sideFile;  // a map or copy of the board, the run's own when it asks for them
  const char* name;
  std::filesystem::perms mode;
};
const Decoy kDecoys[] = {
    // The drill writer's work file as the program and as the host spell it.
    {false, false, "TAVRIN.TM2", kWritable},
    {false, false, "tavrin.tm2", kWritable},
    {false, false, "tavrin.tmp", kWritable},
    // The shape of the hidden name a finished file is linked under before it
    // takes its place; process 1 is never a run.
    {false, false, ".tavrin-1-1", kWritable},
    // A foreign map and copy of the board, read-only, in both spellings: a
    // run that does not ask for side files has no business with them.
    {false, true, "board.svg", kReadOnly},
    {false, true, "board.xnc", kReadOnly},
    {false, true, "BOARD.SVG", kReadOnly},
    {false, true, "BOARD.XNC", kReadOnly},
    // The reader's work file in TMP, as the program and as the host spell it.
    {true, false, "TAVRIN.TMP", kWritable},
    {true, false, "tavrin.tmp", kWritable},
    {true, false, "tavrin.tm2", kWritable},
    {true, false, ".tavrin-1-1", kWritable},
};

// One kind of run the signals meet.
struct RunKind {
  const char* label;
  std::vector<std::string> args;
  bool sideFiles;  // -V -E: BOARD.SVG and BOARD.XNC are the run's to replace
};
// The board's inputs, all in the work folder from the start.
const std::vector<std::string> kInputs = {"BOARD.GBR", "HOLES.GAP", "BOARD.GEX", "BOARD.DRX"};
const RunKind kPlainRun = {"plain", {"BOARD", "-AHOLES", "-C"}, false};

// TAVRIN_SIGNAL_FULL=1 sends many more signals.
int Rounds() {
  const char* full = std::getenv("TAVRIN_SIGNAL_FULL");
  return full != nullptr && std::string_view(full) == "1" ? 100 : 8;
}

// One run: the signals, how far into the run the first came, and what was left.
struct Shot {
  int first = SIGINT;
  int second = 0;       // 0: no second signal
  int delayMicros = 0;  // from the start of the run to the first signal
  int gapMicros = 0;    // from the first to the second
};

// What a run ended with, on either kind of standard output.
struct Ending {
  int exitStatus = -1;
  int termSignal = 0;
  std::string output;
};

class SignalStressTest : public testkit::WorkFoldersTest {
 protected:
  void SetUp() override {
    testkit::BoardRecipe recipe;
#ifdef TAVRIN_SANITIZED
    recipe.flashes = 20000;
#else
    recipe.flashes = 150000;
#endif
    recipe.apertures = 20;
    MakeFolders(recipe);
    testkit::WriteExtendedBoard(recipe, testkit::ExtendedStyle{}, work_ + "/BOARD.GEX");
    WriteExcellonBoard(recipe.flashes, work_ + "/BOARD.DRX");
    Prepare(kPlainRun);
  }

  // An Excellon board of holes on a grid, four tools in turn.
  static void WriteExcellonBoard(std::int64_t holes, const std::string& path) {
    std::string text = "M48\r\nMETRIC\r\nT1C0.8\r\nT2C1.0\r\nT3C1.2\r\nT4C1.6\r\n%\r\n";
    char line[48];
    for (int tool = 1; tool <= 4; ++tool) {
      std::snprintf(line, sizeof line, "T%d\r\n", tool);
      text += line;
      for (std::int64_t i = tool - 1; i < holes; i += 4) {
        std::snprintf(line, sizeof line, "X%lld.%02lldY%lld.%02lld\r\n",
                      static_cast<long long>(i % 400), static_cast<long long>(i % 97),
                      static_cast<long long>(i / 400), static_cast<long long>(i % 89));
        text += line;
      }
    }
    text += "M30\r\n";
    WriteFileBytes(path, text);
  }

  // Makes kind the run of the next signals: the files of an undisturbed
  // run, and how long such a run takes.
  void Prepare(const RunKind& kind) {
    kind_ = kind;
    Reset();
    const auto start = std::chrono::steady_clock::now();
    testkit::ProgramResult clean = testkit::RunProgram(Options());
    runMicros_ = static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
    ASSERT_EQ(clean.exitStatus, 0) << clean.output;
    expected_ = ReadFileBytes(work_ + "/BOARD.DRL");
    ASSERT_NE(expected_, kOlderDrill);
    ASSERT_EQ(SpoiledDecoys(), "");
    expectedMap_.clear();
    expectedCopy_.clear();
    if (kind_.sideFiles) {
      expectedMap_ = ReadFileBytes(work_ + "/BOARD.SVG");
      expectedCopy_ = ReadFileBytes(work_ + "/BOARD.XNC");
      ASSERT_EQ(expectedMap_.substr(0, 5), "<?xml");
      ASSERT_EQ(expectedCopy_.substr(0, 5), "M48\r\n");
    }
  }

  testkit::ProgramOptions Options() const {
    testkit::ProgramOptions options;
    options.args = kind_.args;
    options.directory = work_;
    options.environment = {"LC_ALL=C", "TMP=" + tmp_};
    return options;
  }

  // The decoys this kind of run must leave alone.
  std::vector<Decoy> Decoys() const {
    std::vector<Decoy> decoys;
    for (const Decoy& decoy : kDecoys) {
      if (!(decoy.sideFile && kind_.sideFiles)) decoys.push_back(decoy);
    }
    return decoys;
  }

  std::string PathOf(const Decoy& decoy) const {
    return (decoy.inTmp ? tmp_ : work_) + "/" + decoy.name;
  }

  // Bytes of the decoy's own, so that one decoy moved over another shows.
  static std::string DecoyBytes(const Decoy& decoy) {
    return std::string("a file of the user's, not the run's: ") + (decoy.inTmp ? "TMP/" : "") +
           decoy.name + "\r\n";
  }

  // The decoys that are gone or changed in bytes or mode.
  std::string SpoiledDecoys() const {
    std::string spoiled;
    for (const Decoy& decoy : Decoys()) {
      const std::string path = PathOf(decoy);
      const std::string label = std::string(" ") + (decoy.inTmp ? "TMP/" : "") + decoy.name;
      const std::filesystem::file_status status = std::filesystem::symlink_status(path);
      if (!std::filesystem::is_regular_file(status)) {
        spoiled += label + " gone";
      } else if (ReadFileBytes(path) != DecoyBytes(decoy)) {
        spoiled += label + " changed";
      } else if ((status.permissions() & std::filesystem::perms::mask) != decoy.mode) {
        spoiled += label + " mode changed";
      }
    }
    return spoiled;
  }

  // Both folders as before every run: the inputs, an older drill file and
  // the decoys.
  void Reset() {
    for (const std::string& path : testkit::EntriesExcept({work_, tmp_}, kInputs)) {
      std::filesystem::remove(path);
    }
    WriteFileBytes(work_ + "/BOARD.DRL", kOlderDrill);
    for (const Decoy& decoy : Decoys()) {
      const std::string path = PathOf(decoy);
      WriteFileBytes(path, DecoyBytes(decoy));
      std::filesystem::permissions(path, decoy.mode);
    }
  }

  std::vector<Shot> Shots(std::uint32_t seed) const {
    std::mt19937 random(seed);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::vector<Shot> shots;
    for (int i = 0; i < Rounds(); ++i) {
      Shot shot;
      shot.first = signals[random() % 3];
      // Half of them twice in quick succession, within half a millisecond.
      if (i % 2 == 1) shot.second = signals[random() % 3];
      shot.gapMicros = static_cast<int>(random() % 500);
      shot.delayMicros = static_cast<int>(random() % static_cast<std::uint32_t>(runMicros_ + 1));
      shots.push_back(shot);
    }
    return shots;
  }

  static void Wait(int micros) {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
  }

  // Checks what a run left; "" when all is well, else what is wrong.
  std::string Judge(const Shot& shot, const Ending& end) const {
    std::string wrong;
    std::vector<std::string> left;
    std::vector<std::string> kept = kInputs;
    kept.emplace_back("BOARD.DRL");
    if (kind_.sideFiles) kept.insert(kept.end(), {"BOARD.SVG", "BOARD.XNC"});
    const std::vector<Decoy> decoys = Decoys();
    for (const std::string& path : testkit::EntriesExcept({work_, tmp_}, kept)) {
      const bool decoy = std::any_of(decoys.begin(), decoys.end(),
                                     [&](const Decoy& d) { return PathOf(d) == path; });
      if (!decoy) left.push_back(std::filesystem::path(path).filename().string());
    }
    const std::string drill = ReadFileBytes(work_ + "/BOARD.DRL");
    wrong += SpoiledDecoys().empty() ? "" : " decoys:" + SpoiledDecoys() + ";";
    // A map or copy stands only beside the new drill file, and only as the
    // undisturbed run made it; once the run is over both stand.
    if (kind_.sideFiles) {
      const bool over = end.exitStatus == 0 && end.termSignal == 0;
      for (const auto& [name, bytes] :
           {std::pair{"BOARD.SVG", &expectedMap_}, std::pair{"BOARD.XNC", &expectedCopy_}}) {
        const std::string path = work_ + "/" + name;
        if (!testkit::PathExists(path)) {
          if (over) wrong += std::string(" no ") + name + ";";
        } else if (drill != expected_ || ReadFileBytes(path) != *bytes) {
          wrong += std::string(" wrong ") + name + ";";
        }
      }
    }
    // A SIGKILL between the link of the finished drill text under its hidden
    // name and the rename over the older drill file cannot be answered: the
    // hidden name stays, beside the older drill file still whole (see
    // "unnamed work files" in host/PLATFORM.md). Nothing else may stay.
    if (shot.first == SIGKILL && end.termSignal == SIGKILL && drill == kOlderDrill) {
      static const std::regex kHiddenName(R"(\.tavrin-[0-9]+-[0-9]+)");
      std::erase_if(left,
                    [](const std::string& name) { return std::regex_match(name, kHiddenName); });
    }
    // Two signals that arrive together are taken in the kernel's order, not
    // necessarily in the order sent: the first the program saw ends it.
    const bool bySignal =
        end.termSignal == shot.first || (shot.second != 0 && end.termSignal == shot.second);
    if (bySignal) {
      // Ended by the first signal: the older drill file, or the new one when
      // the signal came after the drill file took its place.
      if (drill != kOlderDrill && drill != expected_) wrong += " damaged drill file;";
      if (!left.empty()) wrong += " left " + left.front() + ";";
    } else if (end.exitStatus == 0 && end.termSignal == 0) {
      // The run was over before the signal came.
      if (!left.empty() && !(left.size() == 1 && left[0] == "BOARD.DRL")) {
        wrong += " left " + left.front() + ";";
      }
    } else {
      wrong += " ended by status " + std::to_string(end.exitStatus) + " signal " +
               std::to_string(end.termSignal) + ";";
    }
    // A run ended in order shows the cursor again after hiding it.
    const std::size_t hidden = end.output.rfind("\x1b[?25l");
    if (hidden != std::string::npos && end.output.find("\x1b[?25h", hidden) == std::string::npos) {
      wrong += " cursor left hidden;";
    }
    return wrong;
  }

  void Report(const char* channel, const Shot& shot, const Ending& end, const std::string& wrong) {
    char line[160];
    std::snprintf(line, sizeof line, "%-4s %2d+%-2d at %7d us (+%4d us): status %d signal %d %s\n",
                  channel, shot.first, shot.second, shot.delayMicros, shot.gapMicros,
                  end.exitStatus, end.termSignal, wrong.empty() ? "clean" : wrong.c_str());
    std::cout << line;
    if (!wrong.empty()) {
      ADD_FAILURE() << line
                    << end.output.substr(end.output.size() > 400 ? end.output.size() - 400 : 0);
    }
  }

  // One run through a pipe with the shot's signals, and its verdict.
  void ShootThroughAPipe(const Shot& shot) {
    Reset();
    testkit::RunningProgram program(Options());
    // From the banner on the program records signals; before it, a signal
    // takes whatever action the test's own caller left in place.
    ASSERT_TRUE(program.WaitForOutput(kBannerTitle));
    Wait(shot.delayMicros);
    program.Signal(shot.first);
    if (shot.second != 0) {
      Wait(shot.gapMicros);
      program.Signal(shot.second);
    }
    testkit::ProgramResult run = program.Finish();
    const Ending end{run.exitStatus, run.termSignal, run.output};
    Report(kind_.label, shot, end, Judge(shot, end));
  }

  RunKind kind_;
  std::string expected_;
  std::string expectedMap_;   // with -V: the map of an undisturbed run
  std::string expectedCopy_;  // with -E: its Excellon copy
  int runMicros_ = 0;
};

TEST_F(SignalStressTest, SignalsThroughAPipeLeaveNothingBehind) {
  for (const Shot& shot : Shots(1)) ShootThroughAPipe(shot);
}

// The other inputs and the side files meet the signals too, and SIGKILL
// among them: every end leaves the decoys as they were.
TEST_F(SignalStressTest, EveryKindOfRunLeavesTheDecoysAlone) {
  const RunKind kinds[] = {
      // The shorter path, the map and the copy: the most files of a run.
      {"-OVE", {"BOARD", "-AHOLES", "-C", "-O", "-V", "-E"}, true},
      // The extended Gerber twin of the board, its apertures inside.
      {"ext", {"BOARD.GEX", "-C"}, false},
      // An Excellon board of the same number of holes.
      {"xnc", {"BOARD.DRX", "-C"}, false},
  };
  std::uint32_t seed = 4;
  for (const RunKind& kind : kinds) {
    SCOPED_TRACE(kind.label);
    Prepare(kind);
    if (HasFatalFailure()) return;
    std::vector<Shot> shots = Shots(seed++);
    shots.resize(std::max<std::size_t>(2, shots.size() / 2));
    shots.back().first = SIGKILL;  // the end no handler sees
    shots.back().second = 0;
    for (const Shot& shot : shots) ShootThroughAPipe(shot);
  }
}

// The program on a fresh pseudo-terminal: what it wrote, how it ended, and
// whether it left the terminal as it found it.
Ending RunOnTerminal(const testkit::ProgramOptions& options, const Shot& shot, bool& modeKept) {
  int master = -1;
  struct winsize size {};
  size.ws_col = 80;
  size.ws_row = 25;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(options.directory.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string program = TAVRIN_PROGRAM;
    argv.push_back(program.data());
    std::vector<std::string> args = options.args;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = options.environment;
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  struct termios before {};
  tcgetattr(master, &before);
  Ending end;
  auto start = std::chrono::steady_clock::now();
  bool started = false;  // the banner is out: signals are the program's from here on
  auto since = [&] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  bool firstSent = false;
  bool secondSent = shot.second == 0;
  std::int64_t firstAt = 0;
  for (;;) {
    if (!started && end.output.find(kBannerTitle) != std::string::npos) {
      started = true;
      start = std::chrono::steady_clock::now();
    }
    if (started && !firstSent && since() >= shot.delayMicros) {
      kill(pid, shot.first);
      firstSent = true;
      firstAt = since();
    }
    if (firstSent && !secondSent && since() >= firstAt + shot.gapMicros) {
      kill(pid, shot.second);
      secondSent = true;
    }
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, 0) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // the child closed the terminal
      end.output.append(buffer, static_cast<std::size_t>(n));
    }
    if (since() > 20'000'000) {  // a run that hangs fails instead of waiting for ever
      kill(pid, SIGKILL);
      break;
    }
  }
  struct termios after {};
  tcgetattr(master, &after);
  modeKept = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.termSignal = WTERMSIG(status);
  return end;
}

TEST_F(SignalStressTest, SignalsOnATerminalRestoreItAndLeaveNothingBehind) {
  for (const Shot& shot : Shots(2)) {
    Reset();
    bool modeKept = false;
    const Ending end = RunOnTerminal(Options(), shot, modeKept);
    std::string wrong = Judge(shot, end);
    if (!modeKept) wrong += " terminal mode changed;";
    // Every end in order, also one after a signal, shows the cursor last.
    const std::size_t shown = end.output.rfind("\x1b[?25h");
    if (shown == std::string::npos || end.output.find("\x1b[?25l", shown) != std::string::npos) {
      wrong += " cursor not shown at the end;";
    }
    Report("pty", shot, end, wrong);
  }
}

TEST_F(SignalStressTest, AKilledRunLeavesNoWorkFiles) {
  std::mt19937 random(3);
  for (int i = 0; i < Rounds() / 2; ++i) {
    Reset();
    Shot shot;
    shot.first = SIGKILL;
    shot.delayMicros = static_cast<int>(random() % static_cast<std::uint32_t>(runMicros_ + 1));
    testkit::RunningProgram program(Options());
    ASSERT_TRUE(program.WaitForOutput(kBannerTitle));
    Wait(shot.delayMicros);
    program.Signal(SIGKILL);
    testkit::ProgramResult run = program.Finish();
    Report("kill", shot, Ending{run.exitStatus, run.termSignal, {}},
           Judge(shot, Ending{run.exitStatus, run.termSignal, {}}));
  }
}

// Whoever starts the run may have it ignore a signal: nohup a hang-up, a
// shell without job control Ctrl-C and Ctrl-\ for its background jobs. Such a
// signal, sent while the run is under way, leaves it to finish as usual.
TEST_F(SignalStressTest, SignalsIgnoredAtStartLeaveTheRunToFinish) {
  struct Case {
    const char* script;  // the shell line that starts the run in the background; null: nohup
    int signal;
  };
  const Case cases[] = {
      {nullptr, SIGHUP},                                   // nohup tavrin ...: a hang-up
      {R"("$0" "$@" & echo "job $!"; wait $!)", SIGINT},   // sh -c 'tavrin ... &': Ctrl-C
      {R"("$0" "$@" & echo "job $!"; wait $!)", SIGQUIT},  // the same job and Ctrl-\.
      // A job whose shell ignores the hang-up (trap '' HUP, as nohup does).
      {R"(trap '' HUP; "$0" "$@" & echo "job $!"; wait $!)", SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.script == nullptr ? "nohup" : c.script) + " signal " +
                 std::to_string(c.signal));
    Reset();
    testkit::ProgramOptions options = Options();
    const std::vector<std::string> run = options.args;
    if (c.script == nullptr) {
      options.program = "/usr/bin/nohup";
      options.args = {TAVRIN_PROGRAM};
    } else {
      // The shell names its job's process first, then waits for its status.
      options.program = "/bin/sh";
      options.args = {"-c", c.script, TAVRIN_PROGRAM};
    }
    options.args.insert(options.args.end(), run.begin(), run.end());
    testkit::RunningProgram program(options);
    ASSERT_TRUE(program.WaitForOutput(kBannerTitle));
    // The shell's line naming its job may come after the run's banner (both
    // write to the one pipe): the signal must go to the job, not the shell.
    if (c.script != nullptr) {
      ASSERT_TRUE(program.WaitForOutput("job "));
    }
    pid_t target = 0;
    const std::string& output = program.OutputSoFar();
    if (const std::size_t job = output.find("job "); job != std::string::npos) {
      target = static_cast<pid_t>(std::stoi(output.substr(job + 4)));
    }
    // Twice, within a millisecond: a second signal puts the handlers found
    // at start back, which must not undo the ignore either.
    for (int i = 0; i < 2; ++i) {
      if (target != 0) {
        kill(target, c.signal);
      } else {
        program.Signal(c.signal);
      }
      Wait(500);
    }
    const testkit::ProgramResult end = program.Finish();
    EXPECT_EQ(end.termSignal, 0);
    EXPECT_EQ(end.exitStatus, 0) << end.output << end.errors;
    EXPECT_EQ(end.output.find("Ctrl-Break"), std::string::npos) << end.output;
    EXPECT_TRUE(ReadFileBytes(work_ + "/BOARD.DRL") == expected_) << "drill file not the new one";
  }
}

}  // namespace
