// The drill map and the Excellon copy in whole runs of the program: what they add and what a
// failure leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/files.h"
#include "testkit/board_gen.h"
#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/screen_texts.h"
#include "testkit/testkit.h"

namespace {

using testkit::ProgramResult;
using testkit::WithoutElapsedTime;

class SideFilesRunTest : public testkit::ProgramRunTest {
 protected:
  void SetUp() override {
    const std::string examples = testkit::SourceDir() + "/examples/";
    Write("BOARD.GBR", testkit::ReadFileBytes(examples + "BOARD.GBR"));
    Write("HOLES.GAP", testkit::ReadFileBytes(examples + "HOLES.GAP"));
  }
};

const std::vector<std::string> kBoardRun = {"BOARD", "-AHOLES", "-S10", "-D0.025", "-C"};

std::vector<std::string> With(std::vector<std::string> args, const std::string& more) {
  args.push_back(more);
  return args;
}

TEST_F(SideFilesRunTest, TheCopyAddsOneLineAndTheMapNone) {
  const ProgramResult plain = Run(kBoardRun);
  ASSERT_EQ(plain.exitStatus, 0);
  const std::string drill = Read("BOARD.DRL");
  const ProgramResult both = Run(With(With(kBoardRun, "-V"), "-E"));
  EXPECT_EQ(both.exitStatus, 0);
  EXPECT_EQ(
      WithoutElapsedTime(both.output),
      WithoutElapsedTime(plain.output) + testkit::Plain(Dos() + "\\BOARD.XNC is created\r\n"));
  EXPECT_EQ(Read("BOARD.DRL"), drill);
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "BOARD.SVG", "BOARD.XNC",
                                               "HOLES.GAP"}));
  EXPECT_EQ(Read("BOARD.XNC").substr(0, 5), "M48\r\n");
  EXPECT_EQ(Read("BOARD.SVG").substr(0, 5), "<?xml");
}

TEST_F(SideFilesRunTest, TheCopyNamesTheBoardAsGivenAndABoardWithoutHolesHasNone) {
  // The name as typed; an X before a digit in lower case, which no viewer
  // takes for a coordinate.
  Write("X1Board.gbr", testkit::ReadFileBytes(dir_.file("BOARD.GBR")));
  ProgramResult run = Run({"X1Board", "-AHOLES", "-S10", "-D0.025", "-C", "-E"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(Read("X1Board.xnc").find(";Excellon copy by TAVRIN of x1Board\r\n"), std::string::npos);
  // No hole: no copy (a viewer does not take an empty one), and the run says so;
  // an older copy beside the new drill file is taken away.
  Write("EMPTY.GBR", "G54D10*M02*\r\n");
  Write("EMPTY.XNC", "older copy\r\n");
  run = Run({"EMPTY", "-AHOLES", "-C", "-E"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("Warning: no holes, no Excellon copy written!"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("EMPTY.XNC is created"), std::string::npos) << run.output;
  EXPECT_FALSE(testkit::PathExists(dir_.file("EMPTY.XNC")));
  EXPECT_TRUE(testkit::PathExists(dir_.file("EMPTY.DRL")));
}

TEST_F(SideFilesRunTest, TheReadmesMapIsTheExampleBoardsMapOfToday) {
  ASSERT_EQ(Run(With(kBoardRun, "-V")).exitStatus, 0);
  EXPECT_EQ(Read("BOARD.SVG"), testkit::ReadFileBytes(testkit::SourceDir() + "/docs/board_map.svg"))
      << "run examples/drill_map to draw docs/board_map.svg again";
}

TEST_F(SideFilesRunTest, WithPathOptimisationTheMapDrawsThePath) {
  ASSERT_EQ(Run(With(With(kBoardRun, "-V"), "-O")).exitStatus, 0);
  EXPECT_NE(Read("BOARD.SVG").find("<g id=\"path\""), std::string::npos);
  ASSERT_EQ(Run(With(kBoardRun, "-V")).exitStatus, 0);
  EXPECT_EQ(Read("BOARD.SVG").find("<g id=\"path\""), std::string::npos);
}

TEST_F(SideFilesRunTest, AReadOnlyMapOrCopyStopsTheRunBeforeAnythingChanges) {
  // Kept, it would stand older beside a new drill file: the run stops first.
  for (const auto& [name, other] :
       {std::pair{"BOARD.SVG", "BOARD.XNC"}, std::pair{"BOARD.XNC", "BOARD.SVG"}}) {
    SCOPED_TRACE(name);
    testkit::WriteFileBytes(dir_.file("BOARD.DRL"), "older drill file");
    testkit::WriteFileBytes(dir_.file(other), "older, writable");
    testkit::WriteFileBytes(dir_.file(name), "kept");
    std::filesystem::permissions(
        dir_.file(name), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const ProgramResult run = Run(With(With(kBoardRun, "-V"), "-E"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find(std::string("Can't write C:") + name + ". Error DOS: 5!"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(Read(name), "kept");
    EXPECT_EQ(Read(other), "older, writable");
    EXPECT_EQ(Read("BOARD.DRL"), "older drill file");
    std::filesystem::remove(dir_.file(name));
    std::filesystem::remove(dir_.file(other));
    EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "HOLES.GAP"}));
  }
}

TEST_F(SideFilesRunTest, EachAloneAndNeitherByDefault) {
  struct Case {
    const char* option;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      // the defaults written out
      {"-VN", {"BOARD.DRL", "BOARD.GBR", "HOLES.GAP"}},
      {"-EN", {"BOARD.DRL", "BOARD.GBR", "HOLES.GAP"}},
      {"-V", {"BOARD.DRL", "BOARD.GBR", "BOARD.SVG", "HOLES.GAP"}},
      {"-E", {"BOARD.DRL", "BOARD.GBR", "BOARD.XNC", "HOLES.GAP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    for (const std::string& name : Files()) {
      if (name != "BOARD.GBR" && name != "HOLES.GAP") std::filesystem::remove(dir_.file(name));
    }
    EXPECT_EQ(Run(With(kBoardRun, c.option)).exitStatus, 0);
    EXPECT_EQ(Files(), c.files);
  }
}

TEST_F(SideFilesRunTest, AnInputNamedLikeItsMapOrCopyIsRefused) {
  struct Case {
    const char* input;
    const char* option;
    int status;
  };
  const std::vector<Case> cases = {
      // the map or the copy would replace the input
      {"BOARD.SVG", "-V", 1},
      {"BOARD.XNC", "-E", 1},
      // without the option nothing is written under that name
      {"BOARD.SVG", "-E", 0},
      {"BOARD.XNC", "-V", 0},
  };
  const std::string board = Read("BOARD.GBR");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.option);
    testkit::WriteFileBytes(dir_.file(c.input), board);
    const ProgramResult run = Run({c.input, "-AHOLES", "-C", c.option});
    EXPECT_EQ(run.exitStatus, c.status);
    if (c.status == 1) {
      EXPECT_NE(run.output.find(std::string("Can't write C:") + c.input + ". Error DOS: 5!"),
                std::string::npos)
          << run.output;
    }
    EXPECT_EQ(Read(c.input), board);
    std::filesystem::remove(dir_.file(c.input));
  }
}

TEST_F(SideFilesRunTest, TooManyDiametersForTheCopyAreRefusedBeforeAnythingChanges) {
  // 100 apertures of 100 sizes, one flash each: one drill too many for XNC.
  std::string apertures = "100\r\n";
  std::string gerber;
  for (int i = 0; i < 100; ++i) {
    apertures += "1 " + std::to_string(10 + i) + " " + std::to_string(10 + i) + "\r\n";
  }
  testkit::WriteFileBytes(dir_.file("HOLES.GAP"), apertures);
  // D10 to D109, each of its own size.
  for (int d = 10; d <= 99; ++d) gerber += "G54D" + std::to_string(d) + "*X1Y1D03*";
  for (int d = 100; d <= 109; ++d) gerber += "G54D" + std::to_string(d) + "*X2Y2D03*";
  testkit::WriteFileBytes(dir_.file("BOARD.GBR"), gerber + "M02*");
  // The outputs of an earlier run, which stay as they are.
  testkit::WriteFileBytes(dir_.file("BOARD.DRL"), "old drill file");
  testkit::WriteFileBytes(dir_.file("BOARD.SVG"), "old map");
  testkit::WriteFileBytes(dir_.file("BOARD.XNC"), "old copy");
  for (const char* more : {"-DD", "-O"}) {
    SCOPED_TRACE(more);
    const ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-V", "-E", more});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string refusal = "\nMore than 99 drill diameters: no Excellon copy!\n";
    ASSERT_GE(run.output.size(), refusal.size());
    EXPECT_EQ(run.output.substr(run.output.size() - refusal.size()), refusal) << run.output;
    EXPECT_EQ(run.output.find("is created"), std::string::npos) << run.output;
    EXPECT_EQ(Read("BOARD.DRL"), "old drill file");
    EXPECT_EQ(Read("BOARD.SVG"), "old map");
    EXPECT_EQ(Read("BOARD.XNC"), "old copy");
    EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "BOARD.SVG", "BOARD.XNC",
                                                 "HOLES.GAP"}));
  }
}

// Two runs on one board at once, with other drills: each draws its side
// files from its own drill text, and the directory always holds one run's
// set, never a map or copy of the other run beside a drill file.
TEST_F(SideFilesRunTest, TwoRunsAtOnceLeaveADrillFileWithItsOwnSideFiles) {
  testkit::BoardRecipe recipe;
#ifdef TAVRIN_SANITIZED
  recipe.flashes = 4000;
#else
  recipe.flashes = 40000;
#endif
  recipe.apertures = 30;
  testkit::WriteBoard(recipe, dir_.file("BOARD.GBR"), dir_.file("HOLES.GAP"));
  const std::vector<std::string> base = {"BOARD", "-AHOLES", "-S10", "-D0.025", "-C", "-V", "-E"};
  const std::vector<std::vector<std::string>> runs = {base, With(With(base, "-D2"), "-DD")};
  // Each run's set alone, as the reference.
  struct Set {
    std::string drill, map, copy;
    bool operator==(const Set&) const = default;
  };
  std::vector<Set> alone;
  for (const std::vector<std::string>& args : runs) {
    ASSERT_EQ(Run(args).exitStatus, 0);
    alone.push_back({Read("BOARD.DRL"), Read("BOARD.SVG"), Read("BOARD.XNC")});
  }
  ASSERT_NE(alone[0].drill, alone[1].drill);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<testkit::RunningProgram>> running;
    for (const std::vector<std::string>& args : runs) {
      testkit::ProgramOptions options;
      options.args = args;
      options.directory = dir_.path();
      running.push_back(std::make_unique<testkit::RunningProgram>(options));
    }
    for (auto& program : running) {
      const ProgramResult result = program->Finish();
      EXPECT_EQ(result.exitStatus, 0) << result.output << result.errors;
      EXPECT_EQ(result.errors, "");
    }
    const Set left{Read("BOARD.DRL"), Read("BOARD.SVG"), Read("BOARD.XNC")};
    EXPECT_TRUE(left == alone[0] || left == alone[1]);
    EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "BOARD.SVG", "BOARD.XNC",
                                                 "HOLES.GAP"}));
    if (HasFailure()) break;
  }
}

}  // namespace
