// Every file call of a real conversion failed in turn: the run either succeeds exactly or fails
// cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

  // The directory as it is before every run: an older drill file and run log.
  void Reset() {
    ClearFolders();
    WriteFileBytes(work_ + "/BOARD.DRL", kOlderDrill);
    WriteFileBytes(work_ + "/TAVRIN.LOG", kOlderLog);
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

  // Files of the run that should not be there: work files, partial drill files.
  std::string Leftovers() const {
    std::string found;
    for (const std::string& path : testkit::EntriesExcept(
             {work_, tmp_}, {"BOARD.GBR", "HOLES.GAP", "BOARD.DRL", "TAVRIN.LOG", "tavrin.lo~"})) {
      found += " " + std::filesystem::path(path).filename().string();
    }
    return found;
  }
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
  std::vector<std::string> calls;
  {
    // One line a call: "N op path".
    std::ifstream in(callLog);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      long number = 0;
      std::string op;
      fields >> number >> op;
      calls.push_back(op);
    }
  }
  std::filesystem::remove(callLog);
  ASSERT_GT(calls.size(), 20u);

  std::map<std::string, int> tally;
  std::vector<std::string> faults;
  std::cout << "point  call     fault   outcome\n";
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const long point = static_cast<long>(i + 1);
    const auto known = kFaults.find(calls[i]);
    ASSERT_NE(known, kFaults.end()) << calls[i];
    const std::vector<std::string>& kinds = known->second;
    std::vector<std::string> tried = {kinds[0]};
    if (LongMode()) {
      tried = kinds;
    } else if (kinds.size() > 1 && i % 2 == 1) {
      tried = {kinds[1 + (i / 2) % (kinds.size() - 1)]};
    }
    for (const std::string& kind : tried) {
      Reset();
      const ProgramResult run = Run(point, kind);
      const std::string drill = ReadFileBytes(work_ + "/BOARD.DRL");
      const std::string left = Leftovers();
      std::string outcome;
      if (run.exitStatus == 0 && drill == expected && left.empty()) {
        outcome =
            ReportsAFileError(run.output) && run.output.find("is created") == std::string::npos
                ? "BAD: success without the drill file's report"
                : "exact drill file";
      } else if (run.exitStatus == 1 && drill == kOlderDrill && left.empty() &&
                 ReportsAFileError(run.output)) {
        outcome = "status 1, older drill file kept";
      } else if (run.exitStatus == 1 && drill == expected && left.empty() &&
                 ReportsAFileError(run.output) &&
                 run.output.find("is created") != std::string::npos) {
        // The log asked for is lost: the drill file is made, the status says so.
        outcome = "status 1, run log lost, drill file made";
      } else {
        std::ostringstream bad;
        bad << "BAD: status " << run.exitStatus << " signal " << run.termSignal
            << (drill == expected      ? ", new drill file"
                : drill == kOlderDrill ? ", older drill file"
                                       : ", damaged drill file")
            << (left.empty() ? "" : ", left:" + left);
        outcome = bad.str();
      }
      char line[120];
      std::snprintf(line, sizeof line, "%5ld  %-7s  %-6s  %s\n", point, calls[i].c_str(),
                    kind.c_str(), outcome.c_str());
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

}  // namespace
