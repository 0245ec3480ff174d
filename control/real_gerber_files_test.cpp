// Gerber files that CAD tools wrote for real boards, converted by the built program and held
// against gerbv's reading of the same file: a hole at every flash, at its place, of its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "testkit/drill_holes.h"
#include "testkit/external_tools.h"
#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/testkit.h"

namespace {

using testkit::Hole;
using testkit::ProgramResult;

// A fixture of convert/testdata/gerber/ and how it is given to the program.
struct RealGerber {
  const char* file;     // under convert/testdata/gerber/
  const char* input;    // the name it has in the run
  std::size_t flashes;  // flashes in the file, a check that nothing went missing
};

// The fixture's name in a failure's report rather than the bytes of the row.
void PrintTo(const RealGerber& row, std::ostream* out) {
  *out << row.file;
}

class RealGerberFilesTest : public testkit::ProgramRunTest,
                            public ::testing::WithParamInterface<RealGerber> {};

TEST_P(RealGerberFilesTest, AHoleAtEveryFlashWhereGerbvSeesIt) {
  const RealGerber& c = GetParam();
  const std::string gerbv = testkit::FindTool("gerbv");
  ASSERT_FALSE(gerbv.empty()) << "install gerbv for its RS-274X reader";
  Write(c.input,
        testkit::ReadFileBytes(testkit::SourceDir() + "/convert/testdata/gerber/" + c.file));

  // No aperture file and no format option: the file says it is extended Gerber.
  const ProgramResult run = Run({c.input, "-C"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string base = std::string(c.input).substr(0, std::string(c.input).find('.'));
  std::vector<Hole> ours = testkit::DrlHoles(Read(base + ".DRL"));

  const ProgramResult seen =
      testkit::RunTool(gerbv, {"-x", "rs274x", "-o", "SEEN.GBR", c.input}, dir_.path());
  ASSERT_EQ(seen.exitStatus, 0) << seen.errors;
  std::vector<Hole> theirs = testkit::GerbvFlashes(Read("SEEN.GBR"));

  ASSERT_EQ(ours.size(), c.flashes);
  ASSERT_EQ(theirs.size(), ours.size());
  std::sort(ours.begin(), ours.end(), testkit::ByPlace);
  std::sort(theirs.begin(), theirs.end(), testkit::ByPlace);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    // The drill file holds 0.0001 inch; gerbv a millionth: at most half a
    // unit apart, and one millionth more for gerbv's own rounding.
    EXPECT_LE(std::llabs(ours[i].x - theirs[i].x), 51);
    EXPECT_LE(std::llabs(ours[i].y - theirs[i].y), 51);
    // gerbv writes sizes in inch with four decimals (0.00127 mm either way),
    // the drill file in mm with three.
    EXPECT_NEAR(ours[i].mm, theirs[i].mm, 0.0013 + 0.0005);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CadTools, RealGerberFilesTest,
    ::testing::Values(
        // KiCad 8: mm 4.6, X2 attributes as G04 #@! comments, TO/TD object attributes around
        // the pads, square pads (R) beside round ones, a chamfered pad as a region (G36/G37).
        RealGerber{"kicad8_oneinch_eye_b_mask.gbr", "EYE.GBS", 125},
        // Proteus 8.15: a drill Gerber (FileFunction Plated), every coordinate signed with
        // "+" or "-", TA/TD aperture attributes between the definitions.
        RealGerber{"proteus815_breath_drill_pth.gbr", "BREATH.GBR", 25},
        // LibrePCB 0.1.1: %FSLAX66Y66% (six decimals of mm), oblong pads as R and O, a
        // %TF.MD5% after the last flash.
        RealGerber{"librepcb011_desklift_mask_top.gbr", "DESK.GBR", 69},
        // gEDA pcb 20140316: inch 2.5, "G54D" before every selection on the flash's own
        // line, square pads as small regions drawn with a 0.0001 inch aperture.
        RealGerber{"gedapcb_stepper_driver_bottommask.gbr", "DRIVER.GBR", 52},
        // Xpedition Layout: inch 2.6, %ICAS%, %OFA0.0000B0.0000%, G74, the board outline
        // drawn with a 0.005 inch aperture, flashes with only the coordinate that changed.
        RealGerber{"xpedition_hw0004_nixie_soldermask1.gdo", "NIXIE.GDO", 99},
        // EAGLE 9.0.0: mm 3.4, X2 attributes inside G04 comments, octagonal pads as 8-vertex
        // polygons (P), an aperture macro defined and never used, oblong pads as draws.
        RealGerber{"eagle9_gyw_led_soldermask_top.gbr", "LEDMOD.GTS", 22},
        // DipTrace 2.4: the apertures before %FS%, %IN% with a dot, %LN%, three-digit
        // D-codes, flashes as "D3", oblong pads as O.
        RealGerber{"diptrace24_fd1_mainboard_bottommask.gbr", "FD1.GBS", 70},
        // CircuitMaker 2.2.1 (Altium): inch 2.5 after G70, every flash a move "X..Y..D02"
        // followed by a bare "D03", oblong pads as O and R.
        RealGerber{"circuitmaker221_yaduino.gbs", "YADUINO.GBS", 290}),
    [](const ::testing::TestParamInfo<RealGerber>& row) {
      std::string name = row.param.input;
      name.erase(name.find('.'));
      return name;
    });

}  // namespace
