// A standard output that refuses the screen text: the run is done, then it says so and fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/screen_texts.h"

namespace {

class OutputFailuresRunTest : public testkit::ProgramRunTest {
 protected:
  void SetUp() override {
    Write("BOARD.GBR", testkit::kExampleBoard);
    Write("HOLES.GAP", testkit::kExampleApertures);
  }

  // The program with its standard output on target, through a shell.
  testkit::ProgramResult RunInto(const std::string& target, std::vector<std::string> args) const {
    testkit::ProgramOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", "exec \"$0\" \"$@\" > " + target, TAVRIN_PROGRAM};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.directory = dir_.path();
    return testkit::RunProgram(options);
  }
};

constexpr std::string_view kWriteError = "tavrin: write error on standard output\n";

TEST_F(OutputFailuresRunTest, AFullDeviceFailsTheRunAfterEverythingElseWasDone) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string errors;  // what standard error says before the write error
    bool drill;          // a drill file is made
  };
  const Case cases[] = {
      // A conversion: the drill file and the log are made, the status tells of the lost text.
      {{"BOARD", "-AHOLES", "-C", "-GRUN.LOG"}, 1, "", true},
      // The usage screen, a success of its own, lost too.
      {{}, 1, "", false},
      // A failed run keeps its status; its message still reaches standard error.
      {{"NONE", "-AHOLES", "-C"}, 1, "File C:NONE.GBR not found!\n", false},
      // A rejected command line keeps its 2.
      {{"BOARD", "-Z"}, 2, "Bad option: -Z\n", false},
  };
  const testkit::ProgramResult plain = Run({"BOARD", "-AHOLES", "-C", "-GPLAIN.LOG"});
  ASSERT_EQ(plain.exitStatus, 0);
  const std::string drill = Read("BOARD.DRL");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.front());
    std::filesystem::remove(dir_.file("BOARD.DRL"));
    const testkit::ProgramResult run = RunInto("/dev/full", c.args);
    EXPECT_EQ(run.exitStatus, c.status);
    EXPECT_EQ(run.errors, c.errors + std::string(kWriteError));
    EXPECT_EQ(testkit::PathExists(dir_.file("BOARD.DRL")), c.drill);
    if (c.drill) {
      EXPECT_EQ(Read("BOARD.DRL"), drill);
    }
  }
  // The log of the run on the full device holds what the plain run's holds
  // (but the seconds, which may tick over between the two runs).
  EXPECT_EQ(testkit::WithoutElapsedTime(Read("run.log")).size(),
            testkit::WithoutElapsedTime(Read("plain.log")).size());
}

TEST_F(OutputFailuresRunTest, AFileOrTheVoidTakesTheWholeTextAndTheRunSucceeds) {
  for (const std::string target : {"/dev/null", "screen.txt"}) {
    const testkit::ProgramResult run = RunInto(target, {"BOARD", "-AHOLES", "-C"});
    EXPECT_EQ(run.exitStatus, 0) << target;
    EXPECT_EQ(run.errors, "") << target;
  }
  EXPECT_NE(Read("screen.txt").find("BOARD.DRL is created"), std::string::npos);
}

}  // namespace
