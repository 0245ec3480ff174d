// Whole runs of the built program on Excellon input: the options block's format line, the
// refusal of an unknown number format and its -X cure, the round trip through the copy, a tool
// list, a .drl input named on with -W.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/screen_texts.h"
#include "testkit/testkit.h"

namespace {

using testkit::Banner;
using testkit::OptionsBlock;
using testkit::Pair;
using testkit::ProgramResult;
using testkit::ToolTable;
using testkit::WithoutElapsedTime;

// KiCad's default: decimal inch, the format in a comment, a PTH file ending with T0.
constexpr std::string_view kKiCad =
    "M48\r\n; DRILL file {KiCad 7.0.1} date 2023-03-01\r\n"
    "; FORMAT={-:-/ absolute / inch / decimal}\r\n; #@! TF.FileFunction,Plated,1,2,PTH\r\n"
    "FMAT,2\r\nINCH\r\n; #@! TA.AperFunction,Plated,PTH,ViaDrill\r\nT1C0.0157\r\n"
    "; #@! TA.AperFunction,Plated,PTH,ComponentDrill\r\nT2C0.0394\r\n%\r\nG90\r\nG05\r\n"
    "T1\r\nX1.1Y-1.2\r\nX1.3Y-1.2\r\nT2\r\nX1.5Y-1.5\r\nT0\r\nM30\r\n";

// Integer numbers whose zeros no source tells.
constexpr std::string_view kNoZeros = "M48\r\nINCH\r\nT1C0.035\r\n%\r\nT1\r\nX1000Y2500\r\nM30\r\n";

using ExcellonRunTest = testkit::ProgramRunTest;

TEST_F(ExcellonRunTest, KiCadsDrillFileConvertsAndTheBlockSaysHowItWasRead) {
  Write("BOARD.DRX", kKiCad);
  ProgramResult run = Run({"BOARD.DRX", "-C"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(WithoutElapsedTime(run.output),
            testkit::Plain(
                Banner() + Dos() + "\\BOARD.DRX" +
                OptionsBlock({Pair("Absolute mode", ""),
                              "Excellon: INCH (line 6), zeros not given, 2.4 (by unit)",
                              Pair("Ascending D-code sort", "")}) +
                ToolTable("\t\t  1        0.399\t       2\r\n\t\t  2        1.001\t       1\r\n",
                          "       3") +
                Dos() + "\\BOARD.DRL is created\a\a within <time>\r\n"));
  EXPECT_EQ(Read("BOARD.DRL"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.399\r\nX011000Y-012000\r\nX013000Y-012000\r\n"
            "T2C1.001\r\nX015000Y-015000\r\nM30\r\n");
}

TEST_F(ExcellonRunTest, AnUnknownFormatIsRefusedAndMinusXReadsIt) {
  Write("BOARD.DRX", kNoZeros);
  ProgramResult refused = Run({"BOARD.DRX", "-C"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.output.find(testkit::Plain("Error at line: 6 (Unknown number format).\a\r\n"
                                               "Give the format with -X, as in -XINCH,TZ,2.4\r\n")),
            std::string::npos)
      << refused.output;
  EXPECT_EQ(Files(), std::vector<std::string>{"BOARD.DRX"});  // nothing written
  // The user who knows the zeros says them; the unit stays the file's own.
  ProgramResult cured = Run({"BOARD.DRX", "-C", "-XINCH,TZ"});
  EXPECT_EQ(cured.exitStatus, 0) << cured.output;
  EXPECT_EQ(Read("BOARD.DRL"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.889\r\nX001000Y002500\r\nM30\r\n");
}

TEST_F(ExcellonRunTest, TheCopyReadBackGivesTheSameDrillFile) {
  Write("BOARD.DRX", kKiCad);
  ASSERT_EQ(Run({"BOARD.DRX", "-C", "-E", "-DD"}).exitStatus, 0);
  const std::string drill = Read("BOARD.DRL");
  // Its drill file named with -W, so that it does not replace the first.
  ProgramResult back = Run({"BOARD.XNC", "-C", "-DD", "-WCOPY"});
  ASSERT_EQ(back.exitStatus, 0) << back.output;
  EXPECT_EQ(Read("BOARD.DRL"), drill);
  EXPECT_EQ(Read("copy.drl"), drill);  // a new name: lower case
}

// A drill file whose sizes stand in a file of their own: -A names it.
TEST_F(ExcellonRunTest, AToolListNamedWithMinusAGivesTheSizes) {
  Write("BOARD.DRX", "M48\r\nMETRIC,TZ\r\n%\r\nT1\r\nX1000Y2000\r\nT2\r\nX3000Y2000\r\nM30\r\n");
  Write("TOOLS.TXT", "; tools\r\nT1 0.8\r\nT2 40mil\r\n");
  ProgramResult unsized = Run({"BOARD.DRX", "-C"});
  EXPECT_EQ(unsized.exitStatus, 1);
  EXPECT_NE(unsized.output.find(testkit::Plain("Error at line: 5 (Unknown tool).\a\r\n")),
            std::string::npos)
      << unsized.output;
  ProgramResult run = Run({"BOARD.DRX", "-C", "-ATOOLS.TXT"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(Read("BOARD.DRL"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.800\r\nX000394Y000787\r\nT2C1.016\r\n"
            "X001181Y000787\r\nM30\r\n");
}

// KiCad names its drill file board.drl: the drill file would take the
// input's own name, so the run asks for -W, and with it converts.
TEST_F(ExcellonRunTest, ADrlInputIsConvertedWhenMinusWNamesTheDrillFile) {
  Write("board.drl", kKiCad);
  ProgramResult refused = Run({"board.drl", "-C"});
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_EQ(refused.output, testkit::Plain(Banner() + "Can't write C:BOARD.DRL. Error DOS: 5!\a\r\n"
                                                      "Use option -W to name the drill file.\r\n"));
  EXPECT_EQ(Files(), std::vector<std::string>{"board.drl"});
  ProgramResult run = Run({"board.drl", "-C", "-Wboard-pth"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(Read("board.drl"), kKiCad);
  EXPECT_EQ(Read("board-pth.drl"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.399\r\nX011000Y-012000\r\nX013000Y-012000\r\n"
            "T2C1.001\r\nX015000Y-015000\r\nM30\r\n");
}

}  // namespace
