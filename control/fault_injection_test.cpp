// Every file call of a real conversion failed in turn: the run either succeeds exactly or fails
// cleanly, and never touches a file that is not its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/board_gen.h"
#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/testkit.h"

namespace {

using testkit::ProgramResult;
using testkit::ReadFileBytes;
using testkit::WriteFileBytes;

constexpr std::string_view kOlderDrill = "older drill file, not to be touched\r\n";
constexpr std::string_view kOlderLog = "an older run log\r\n";

constexpr auto kWritable = std::filesystem::perms::owner_read |
                           std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_read | std::filesystem::perms::others_read;
constexpr auto kReadOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                           std::filesystem::perms::others_read;

// The user's own files at the names the run works under or beside: every one
// must be there, byte for byte and with its mode, after every run, whatever
// call failed. A name the run finds taken it must leave alone and go on to
// another; a file it did not make it must never delete at the end.
struct Decoy {
  bool inTmp;  // in TMP, else beside the board
  const char* name;
  std::filesystem::perms mode;
};
const Decoy kDecoys[] = {
    // The drill writer's work file as the program spells it: the name that
    // the end of a run deletes once the run counts that file as its own.
    {false, "TAVRIN.TM2", kWritable},
    // The same names as the host spells a file it creates (lower case); the
    // DOS name reaches them too, though the exact spelling above wins.
    {false, "tavrin.tm2", kWritable},
    {false, "tavrin.tmp", kWritable},
    // The shape of the hidden name a finished work file is linked under
    // before it takes the drill file's name (".tavrin-PID-K"); process 1 is
    // never a run, so this shows that no clean-up goes by the pattern.
    {false, ".tavrin-1-1", kWritable},
    // The side files this run does not ask for, read-only, in both spellings
    // (beside BOARD.GBR a new map would be BOARD.SVG).
    {false, "board.svg", kReadOnly},
    {false, "board.xnc", kReadOnly},
    {false, "BOARD.SVG", kReadOnly},
    {false, "BOARD.XNC", kReadOnly},
    // The reader's work file in TMP, as the program and as the host spell it.
    {true, "TAVRIN.TMP", kWritable},
    {true, "tavrin.tmp", kWritable},
    {true, "tavrin.tm2", kWritable},
    {true, ".tavrin-1-1", kWritable},
};

// The faults each kind of call can meet: the first is tried at every point,
// the others in turn at every other point (all of them in the long mode).
const std::map<std::string, std::vector<std::string>> kFaults = {
    {"open", {"eio", "enospc"}}, {"read", {"eio", "short"}},  {"write", {"enospc", "eio", "short"}},
    {"lseek", {"eio"}},          {"close", {"eio"}},          {"rename", {"eio", "enospc"}},
    {"unlink", {"eio"}},         {"link", {"eio", "enospc"}}, {"opendir", {"eio"}},
    {"readdir", {"eio"}},
};

// TAVRIN_FAULT_FULL=1 runs every fault at every point of a larger board.
bool LongMode() {
  const char* full = std::getenv("TAVRIN_FAULT_FULL");
  return full != nullptr && std::string_view(full) == "1";
}

// The run printed one of the file error reports.
bool ReportsAFileError(const std::string& output) {
  for (const char* text : {"Error DOS", " full!", " not found!", " not ready!", "write-protected!",
                           "Sector not found!"}) {
    if (output.find(text) != std::string::npos) return true;
  }
  return false;
}

class FaultInjectionTest : public testkit::WorkFoldersTest {
 protected:
  void SetUp() override {
    testkit::BoardRecipe recipe;
#ifdef TAVRIN_SANITIZED
    recipe.flashes = LongMode() ? 20000 : 2500;
#else
    recipe.flashes = LongMode() ? 40000 : 6000;  // the work file spans two blocks
#endif
    recipe.apertures = 10;
    recipe.longestRun = 3;
    MakeFolders(recipe);
  }

  // The directory as it is before every run: an older drill file and run
  // log, and the decoys.
  void Reset() {
    ClearFolders();
    WriteFileBytes(work_ + "/BOARD.DRL", kOlderDrill);
    WriteFileBytes(work_ + "/TAVRIN.LOG", kOlderLog);
    for (const Decoy& decoy : kDecoys) {
      const std::string path = PathOf(decoy);
      WriteFileBytes(path, DecoyBytes(decoy));
      std::filesystem::permissions(path, decoy.mode);
    }
  }

  std::string PathOf(const Decoy& decoy) const {
    return (decoy.inTmp ? tmp_ : work_) + "/" + decoy.name;
  }

  // Bytes of the decoy's own, so that one decoy moved over another shows.
  std::string DecoyBytes(const Decoy& decoy) const {
    return std::string("a file of the user's, not the run's: ") + (decoy.inTmp ? "TMP/" : "") +
           decoy.name + "\r\n";
  }

  // The decoys that are gone or changed in bytes or mode.
  std::string SpoiledDecoys() const {
    std::string spoiled;
    for (const Decoy& decoy : kDecoys) {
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

  ProgramResult Run(long point, const std::string& kind, const std::string& log = {}) {
    testkit::ProgramOptions options;
    options.args = {"BOARD", "-AHOLES", "-C", "-GTAVRIN.LOG", "-S2"};
    options.directory = work_;
    options.environment = {
        "LC_ALL=C",
        "TMP=" + tmp_,
        "LD_PRELOAD=" TAVRIN_FAULT_SHIM,  // NOLINT(bugprone-suspicious-missing-comma)
        "ASAN_OPTIONS=verify_asan_link_order=0",
        "TAVRIN_FAULT_DIR=" + dir_.path(),
        "TAVRIN_FAULT_AT=" + std::to_string(point),
        "TAVRIN_FAULT_KIND=" + kind};
    if (!log.empty()) options.environment.push_back("TAVRIN_FAULT_LOG=" + log);
    return testkit::RunProgram(options);
  }

  // Files of the run that should not be there: work files, partial drill
  // files. A decoy is passed over only at its own place: the same name in the
  // other folder is a leftover.
  std::string Leftovers() const {
    std::string found;
    for (const std::string& path : testkit::EntriesExcept(
             {work_, tmp_}, {"BOARD.GBR", "HOLES.GAP", "BOARD.DRL", "TAVRIN.LOG", "tavrin.lo~"})) {
      const bool decoy = std::any_of(std::begin(kDecoys), std::end(kDecoys),
                                     [&](const Decoy& d) { return PathOf(d) == path; });
      if (!decoy) found += " " + std::filesystem::path(path).filename().string();
    }
    return found;
  }

  // One run with a fault at point, described as one of the clean outcomes
  // or as "BAD: ..." with what went wrong.
  std::string TryFault(long point, const std::string& kind, const std::string& expected,
                       ProgramResult& run) {
    Reset();
    run = Run(point, kind);
    const std::string drill = ReadFileBytes(work_ + "/BOARD.DRL");
    const std::string left = Leftovers();
    const std::string spoiled = SpoiledDecoys();
    const bool tidy = left.empty() && spoiled.empty();
    if (run.exitStatus == 0 && drill == expected && tidy) {
      return ReportsAFileError(run.output) && run.output.find("is created") == std::string::npos
                 ? "BAD: success without the drill file's report"
                 : "exact drill file";
    }
    if (run.exitStatus == 1 && drill == kOlderDrill && tidy && ReportsAFileError(run.output)) {
      return "status 1, older drill file kept";
    }
    if (run.exitStatus == 1 && drill == expected && tidy && ReportsAFileError(run.output) &&
        run.output.find("is created") != std::string::npos) {
      // The log asked for is lost: the drill file is made, the status says so.
      return "status 1, run log lost, drill file made";
    }
    std::ostringstream bad;
    bad << "BAD: status " << run.exitStatus << " signal " << run.termSignal
        << (drill == expected      ? ", new drill file"
            : drill == kOlderDrill ? ", older drill file"
                                   : ", damaged drill file")
        << (left.empty() ? "" : ", left:" + left) << (spoiled.empty() ? "" : ", decoys:" + spoiled);
    return bad.str();
  }
};

// One counted call of the clean run: what it did and on which path.
struct Call {
  std::string op;
  std::string path;
};

TEST_F(FaultInjectionTest, EveryFailedFileCallEndsInAnExactDrillFileOrACleanFailure) {
  // The run without a fault: the drill file to expect and the calls it makes.
  Reset();
  const std::string callLog = dir_.file("calls");
  const ProgramResult clean = Run(0, "eio", callLog);
  ASSERT_EQ(clean.exitStatus, 0) << clean.output;
  const std::string expected = ReadFileBytes(work_ + "/BOARD.DRL");
  ASSERT_NE(expected, kOlderDrill);
  ASSERT_EQ(Leftovers(), "");
  ASSERT_EQ(SpoiledDecoys(), "");
  // Leftovers passes over a decoy's place only: a decoy's name in the other
  // folder, or a sibling of a decoy, still counts.
  WriteFileBytes(tmp_ + "/TAVRIN.TM2", "stray");
  WriteFileBytes(work_ + "/tavrin1.tm2", "stray");
  ASSERT_EQ(Leftovers(), " TAVRIN.TM2 tavrin1.tm2");
  std::vector<Call> calls;
  {
    std::ifstream in(callLog);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      long number = 0;
      Call call;
      fields >> number >> call.op;
      std::getline(fields >> std::ws, call.path);
      calls.push_back(call);
    }
  }
  std::filesystem::remove(callLog);
  ASSERT_GT(calls.size(), 20u);

  // Moments of the run that meet every fault their call can meet, found in
  // the clean run's calls by the call and its path.
  const auto onWorkFile = [&](const std::string& path) {
    return path.rfind(tmp_ + "/", 0) == 0 || path.rfind("/proc/self/fd/", 0) == 0;
  };
  struct Moment {
    const char* name;
    const char* op;
    std::function<bool(const std::string& path)> on;
  };
  const Moment moments[] = {
      // The drill writer's work file is not made yet: a fault here must not
      // make the end of the run delete what stands at that file's name.
      {"the sort's first read of the work file", "read", onWorkFile},
      // Beside the board, its usual name taken by a decoy; unnamed, the call
      // names the folder.
      {"the creation of the drill writer's work file", "open",
       [&](const std::string& path) { return path == work_ || path.ends_with(".tm2"); }},
      // The finished drill file under a hidden name of its own.
      {"the link of the finished drill file", "link",
       [&](const std::string& path) { return path.rfind(work_ + "/.tavrin-", 0) == 0; }},
      // The finished drill file in place of the older one.
      {"the rename over the older drill file", "rename",
       [&](const std::string& path) { return path == work_ + "/BOARD.DRL"; }},
  };
  std::map<std::size_t, std::string> named;
  for (const Moment& moment : moments) {
    const auto at = std::find_if(calls.begin(), calls.end(), [&](const Call& call) {
      return call.op == moment.op && moment.on(call.path);
    });
    ASSERT_NE(at, calls.end()) << "no call is " << moment.name;
    named[static_cast<std::size_t>(at - calls.begin())] = moment.name;
  }

  std::map<std::string, int> tally;
  std::vector<std::string> faults;
  std::cout << "point  call     fault   outcome\n";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const long point = static_cast<long>(i + 1);
    const auto known = kFaults.find(calls[i].op);
    ASSERT_NE(known, kFaults.end()) << calls[i].op;
    const std::vector<std::string>& kinds = known->second;
    const auto moment = named.find(i);
    std::vector<std::string> tried = {kinds[0]};
    if (LongMode() || moment != named.end()) {
      tried = kinds;
    } else if (kinds.size() > 1 && i % 2 == 1) {
      tried = {kinds[1 + (i / 2) % (kinds.size() - 1)]};
    }
    for (const std::string& kind : tried) {
      ProgramResult run;
      const std::string outcome = TryFault(point, kind, expected, run);
      char columns[40];
      std::snprintf(columns, sizeof columns, "%5ld  %-7s  %-6s  ", point, calls[i].op.c_str(),
                    kind.c_str());
      const std::string line =
          columns + outcome + (moment == named.end() ? "" : "  (" + moment->second + ")") + "\n";
      std::cout << line;
      ++tally[outcome.substr(0, 3) == "BAD" ? "bad" : outcome];
      if (outcome.substr(0, 3) == "BAD") {
        faults.push_back(line +
                         run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0));
      }
    }
  }
  for (const auto& [outcome, count] : tally) std::cout << count << " runs: " << outcome << "\n";
  for (const std::string& fault : faults) ADD_FAILURE() << fault;
}

// The first open and the first read of the board are the look that tells
// extended Gerber from RS-274-D: failing there is a read error of the board,
// never a guess at its kind (nor an aperture file it then seems to need).
TEST_F(FaultInjectionTest, AFailureWhileTheBoardsKindIsTestedIsAReadErrorOfTheBoard) {
  Reset();
  const std::string callLog = dir_.file("calls");
  ASSERT_EQ(Run(0, "eio", callLog).exitStatus, 0);
  std::vector<long> firsts;  // the first open, then the first read of the board
  for (const char* kind : {"open", "read"}) {
    std::ifstream in(callLog);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      long number = 0;
      std::string call;
      std::string path;
      fields >> number >> call >> path;
      if (call == kind && path.ends_with("/BOARD.GBR")) {
        firsts.push_back(number);
        break;
      }
    }
  }
  ASSERT_EQ(firsts.size(), 2U);
  for (long point : firsts) {
    Reset();
    const ProgramResult run = Run(point, "eio");
    EXPECT_EQ(run.exitStatus, 1) << point;
    EXPECT_NE(run.output.find("Can't read C:BOARD.GBR. Error DOS:"), std::string::npos)
        << point << run.output;
    EXPECT_EQ(ReadFileBytes(work_ + "/BOARD.DRL"), kOlderDrill);
    EXPECT_EQ(Leftovers(), "");
  }
}

}  // namespace
