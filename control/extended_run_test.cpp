// Whole runs of the built program on extended Gerber input: no aperture file, the options
// block, the warnings after the tool table, the run log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "control/run_driver.h"
#include "host/files.h"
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

// A plated board in millimetres: a round hole, a rectangular one and a slot.
constexpr std::string_view kPlated =
    "%TF.FileFunction,Plated,1,2,PTH*%\r\n%FSLAX46Y46*%\r\n%MOMM*%\r\n"
    "%ADD10C,0.8*%\r\n%ADD11R,1.2X0.9*%\r\n"
    "D10*\r\nX2540000Y2540000D03*\r\nD11*\r\nX5080000Y2540000D03*\r\n"
    "X5080000Y2540000D02*\r\nX7620000Y2540000D01*\r\nM02*\r\n";

using ExtendedRunTest = testkit::ProgramRunTest;

TEST_F(ExtendedRunTest, ConvertsWithoutAnApertureFileAndWarnsAfterTheToolTable) {
  Write("BOARD.GBR", kPlated);
  // -A names a file that does not exist: it is not read.
  ProgramResult run = Run({"BOARD", "-C", "-MM", "-ANOWHERE"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(WithoutElapsedTime(run.output),
            testkit::Plain(
                Banner() + Dos() + "\\BOARD.GBR" +
                OptionsBlock({Pair("Absolute mode", "Apertures: from input file"),
                              Pair("Metallization: +0.1", "Ascending D-code sort")}) +
                ToolTable("\t\t  1        0.900\t       1\r\n\t\t  2        1.000\t       1\r\n",
                          "       2") +
                "Warning: D11 is not round, drilled as its inscribed circle!\r\n"
                "Warning: 2 slots not drilled (first at X4.930 Y2.540 mm), use -L!\r\n" +
                Dos() + "\\BOARD.DRL is created\a\a within <time>\r\n"));
  EXPECT_EQ(Read("BOARD.DRL"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.900\r\nX001000Y001000\r\n"
            "T2C1.000\r\nX002000Y001000\r\nM30\r\n");
}

TEST_F(ExtendedRunTest, WithLTheSlotsAreDrilledAndTheWarningCountsTheirHoles) {
  Write("BOARD.GBR", kPlated);
  ProgramResult run = Run({"BOARD", "-C", "-L"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find("Warning: 2 slots drilled as 16 holes!"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("is not round"), std::string::npos) << run.output;
  // D10's hole, then D11's slots from end to end: the pad's, then the draw's.
  const std::string drill = Read("BOARD.DRL");
  EXPECT_EQ(drill.substr(0, 63),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.800\r\nX001000Y001000\r\nT2C0.900\r\n");
  EXPECT_NE(drill.find("X001941Y001000\r\n"), std::string::npos);         // the pad's first end
  EXPECT_NE(drill.find("X003000Y001000\r\nM30\r\n"), std::string::npos);  // the draw's last
}

TEST_F(ExtendedRunTest, ANonPlatedFileIsDrilledAsDrawnAndTheLogSaysSo) {
  Write("HOLES.GBR",
        "%TF.FileFunction,NonPlated,1,2,NPTH*%\n%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.125*%\n"
        "D10*\nX1000Y1000D03*\nM02*\n");
  ProgramResult run = Run({"HOLES", "-C", "-MM", "-GRUN.LOG"});
  EXPECT_EQ(run.exitStatus, 0);
  const std::string tail = ToolTable("\t\t  1        3.175\t       1\r\n", "       1") +
                           "Warning: non-plated holes, no metallization added!\r\n";
  EXPECT_NE(run.output.find(testkit::Plain(tail)), std::string::npos) << run.output;
  EXPECT_EQ(Read("HOLES.DRL"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C3.175\r\nX001000Y001000\r\nM30\r\n");
  // The run log has the warning too.
  EXPECT_NE(Read("run.log").find("Warning: non-plated holes, no metallization added!\r\n"),
            std::string::npos);
}

TEST_F(ExtendedRunTest, ARefusedConstructEndsTheRunWithItsLocation) {
  Write("BOARD.GBR", "%FSLAX24Y24*%\r\n%MOIN*%\r\n%ADD10C,0.03*%\r\n%SRX2Y1I1J0*%\r\n");
  ProgramResult run = Run({"BOARD", "-C"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("Error at line: 4 (Unknown command).\n"), std::string::npos)
      << run.output;
}

}  // namespace
