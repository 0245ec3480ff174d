// Whole runs of the built program with a drill rack: merged tools, the report lines, the refusals,
// and runs without a rack as they always were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/screen_texts.h"
#include "testkit/testkit.h"

namespace {

using testkit::ProgramResult;
using testkit::WithoutElapsedTime;

// Inch footprints in a millimetre file: 1.0 and 1.0017, 0.6 and 0.59999,
// each a D-code of its own, their holes mixed.
constexpr std::string_view kInchFootprints =
    "%FSLAX46Y46*%\r\n%MOMM*%\r\n"
    "%ADD10C,1.0*%\r\n%ADD11C,1.0017*%\r\n%ADD12C,0.59999*%\r\n%ADD13C,0.6*%\r\n"
    "D11*\r\nX1000000Y1000000D03*\r\nX2000000Y1000000D03*\r\n"
    "D13*\r\nX3000000Y1000000D03*\r\n"
    "D10*\r\nX4000000Y1000000D03*\r\n"
    "D12*\r\nX5000000Y1000000D03*\r\nX6000000Y1000000D03*\r\n"
    "D11*\r\nX7000000Y1000000D03*\r\nM02*\r\n";

constexpr std::string_view kShopRack =
    "; the shop's magazine\r\nT03 0.60\r\nT07 1.0 -0.05 +0.10\r\nT12 2.5\r\n";

// The hole lines of a drill file, sorted: where the holes are, whatever their tools.
std::vector<std::string> HolePlaces(const std::string& drill) {
  std::vector<std::string> holes;
  std::size_t at = 0;
  while (at < drill.size()) {
    const std::size_t end = drill.find("\r\n", at);
    const std::string line = drill.substr(at, end - at);
    if (!line.empty() && line.front() == 'X') holes.push_back(line);
    at = end == std::string::npos ? drill.size() : end + 2;
  }
  std::sort(holes.begin(), holes.end());
  return holes;
}

std::vector<std::string> ToolLines(const std::string& drill) {
  std::vector<std::string> tools;
  std::size_t at = 0;
  while ((at = drill.find("\r\nT", at)) != std::string::npos) {
    at += 2;
    tools.push_back(drill.substr(at, drill.find("\r\n", at) - at));
  }
  return tools;
}

using RackRunTest = testkit::ProgramRunTest;

// A real board whose inch footprints ask for near-equal sizes: DesignSpark
// PCB's drill file of the HotPi board (convert/testdata/excellon/README.md),
// with 0.043 in (1.092 mm) beside 0.04331 in (1.100 mm).
TEST_F(RackRunTest, ARealBoardsNearEqualSizesGoToOneBitAndEveryHoleStays) {
  Write("HOTPI.DRX",
        testkit::ReadFileBytes(std::string(TAVRIN_SOURCE_DIR) +
                               "/convert/testdata/excellon/designspark8_hotpi_pth.drl"));
  Write("SHOP.RCK",
        "TOLERANCE 0.05\r\nT01 0.70\r\nT02 0.80\r\nT03 1.00\r\nT04 1.10\r\nT05 1.30\r\n"
        "T06 1.40\r\nT07 1.50\r\nT08 2.80\r\n");
  const std::vector<std::string> board = {"HOTPI.DRX", "-C", "-XINCH,TZ,3.5"};
  ASSERT_EQ(Run(board).exitStatus, 0);
  const std::string before = Read("HOTPI.DRL");
  std::vector<std::string> args = board;
  args.push_back("-RSHOP");
  const ProgramResult run = Run(args);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  const std::string after = Read("HOTPI.DRL");
  // Nine sizes on eight bits: the 1.092 and the 1.100 mm holes share T04.
  EXPECT_EQ(ToolLines(before).size(), 9u);
  EXPECT_EQ(ToolLines(after),
            (std::vector<std::string>{"T1C0.700", "T2C0.800", "T3C1.000", "T4C1.100", "T5C1.300",
                                      "T6C1.400", "T7C1.500", "T8C2.800"}));
  EXPECT_EQ(HolePlaces(after), HolePlaces(before));
  EXPECT_NE(testkit::Plain(run.output).find("Rack: 1.0922 mm -> T04 1.100 (+0.0078)"),
            std::string::npos)
      << run.output;
}

TEST_F(RackRunTest, WithoutARackOrWithRNARunIsAsItWas) {
  Write("BOARD.GBR", testkit::kExampleBoard);
  Write("HOLES.GAP", testkit::kExampleApertures);
  Write("SHOP.RCK", kShopRack);
  const ProgramResult plain = Run({"BOARD", "-AHOLES", "-S10", "-D0.025", "-C"});
  const std::string drill = Read("BOARD.DRL");
  // "-RN" is the default, and it drops a rack named before it
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"BOARD", "-AHOLES", "-S10", "-D0.025", "-C", "-RN"},
        std::vector<std::string>{"BOARD", "-RSHOP", "-AHOLES", "-S10", "-D0.025", "-C", "-RN"}}) {
    const ProgramResult run = Run(args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(WithoutElapsedTime(run.output), WithoutElapsedTime(plain.output));
    EXPECT_EQ(Read("BOARD.DRL"), drill);
  }
}

TEST_F(RackRunTest, NearEqualSizesBecomeOneToolAndEveryHoleKeepsItsPlace) {
  Write("BOARD.GBR", kInchFootprints);
  Write("SHOP.RCK", kShopRack);
  ASSERT_EQ(Run({"BOARD", "-C"}).exitStatus, 0);
  const std::string before = Read("BOARD.DRL");
  // Without a rack 0.59999 and 0.6 are one drill text, one tool already.
  EXPECT_EQ(ToolLines(before).size(), 3u);

  const ProgramResult run = Run({"BOARD", "-C", "-RSHOP", "-V", "-E"});
  EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
  const std::string after = Read("BOARD.DRL");
  EXPECT_EQ(ToolLines(after), (std::vector<std::string>{"T3C0.600", "T7C1.000"}));
  EXPECT_EQ(HolePlaces(after), HolePlaces(before));
  // the one size that changed, after the tool table; 0.59999 is 0.6000 already
  const std::string screen = testkit::Plain(run.output);
  const std::size_t table = screen.find("TOTAL");
  const std::size_t line = screen.find("Rack: 1.0017 mm -> T07 1.000 (-0.0017), 3 holes\n");
  EXPECT_NE(line, std::string::npos) << screen;
  EXPECT_LT(table, line);
  EXPECT_EQ(screen.find("Rack: 0."), std::string::npos) << screen;
  EXPECT_NE(Read("BOARD.XNC").find("T02C1.000"), std::string::npos);
}

TEST_F(RackRunTest, ABadRackFileAndAnUncoveredDrillEndTheRunBeforeTheDrillFile) {
  Write("BOARD.GBR", kInchFootprints);
  Write("BAD.RCK", "T03 0.60\r\n\r\n; next the bad one\r\nT3 0.8x\r\n");
  Write("SMALL.RCK", "T03 0.60\r\n");
  const std::string dos = Dos();
  const std::vector<std::pair<std::string, std::string>> cases = {
      // the rack file's line as read, with its number
      {"-RBAD", "Bad rack file " + dos + "\\BAD.RCK (line 4: T3 0.8x)!\n"},
      // every drill without a bit, each on its line
      {"-RSMALL",
       "No drill in the rack for 1.000 mm (D10, 1 hole)!\n"
       "No drill in the rack for 1.002 mm (D11, 3 holes)!\n"},
  };
  // standard error's copy of the messages, in plain text
  for (const auto& [option, error] : cases) {
    SCOPED_TRACE(option);
    const ProgramResult run = Run({"BOARD", "-C", option});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.errors, error);
    EXPECT_EQ(Files(), (std::vector<std::string>{"BAD.RCK", "BOARD.GBR", "SMALL.RCK"}));
  }
}

}  // namespace
