// Drill files that CAD tools wrote for real boards, converted by the built program and held
// against gerbv's reading of the same file: every hole at its place and with its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// A fixture of convert/testdata/, how it is given to the program, and what
// gerbv is known to make of it.
struct RealFile {
  const char* file;    // under convert/testdata/
  const char* input;   // the name it has in the run (never .DRL: that is the output's)
  const char* format;  // the -X option the file needs, or "" when it says its own format
  std::size_t holes;   // holes in the drill file, a check that nothing went missing
  // 1 where gerbv reads the file right; 10 where its guess of the digits of a
  // file without them puts every hole ten times as far out.
  std::int64_t gerbvScale = 1;
  // Where gerbv misreads: the board's size in millionths of an inch, from the
  // outline the tool routed, which every hole must lie within.
  std::int64_t boardX = 0;
  std::int64_t boardY = 0;
};

class RealFilesTest : public testkit::ProgramRunTest,
                      public ::testing::WithParamInterface<RealFile> {};

TEST_P(RealFilesTest, EveryHoleWhereGerbvSeesIt) {
  const RealFile& c = GetParam();
  const std::string gerbv = testkit::FindTool("gerbv");
  ASSERT_FALSE(gerbv.empty()) << "install gerbv for its Excellon reader";
  Write(c.input, testkit::ReadFileBytes(testkit::SourceDir() + "/convert/testdata/" + c.file));

  std::vector<std::string> args = {c.input, "-C"};
  if (*c.format != '\0') args.emplace_back(c.format);
  const ProgramResult run = Run(args);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const std::string base = std::string(c.input).substr(0, std::string(c.input).find('.'));
  std::vector<Hole> ours = testkit::DrlHoles(Read(base + ".DRL"));

  const ProgramResult seen =
      testkit::RunTool(gerbv, {"-x", "rs274x", "-o", "SEEN.GBR", c.input}, dir_.path());
  ASSERT_EQ(seen.exitStatus, 0) << seen.errors;
  std::vector<Hole> theirs = testkit::GerbvFlashes(Read("SEEN.GBR"));

  ASSERT_EQ(ours.size(), c.holes);
  ASSERT_EQ(theirs.size(), ours.size());
  std::sort(ours.begin(), ours.end(), testkit::ByPlace);
  std::sort(theirs.begin(), theirs.end(), testkit::ByPlace);
  const std::int64_t k = c.gerbvScale;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(i);
    // The drill file holds 0.0001 inch; gerbv a millionth: at most half a
    // unit apart, and one millionth more for gerbv's own rounding.
    EXPECT_LE(std::llabs(ours[i].x * k - theirs[i].x), 51 * k);
    EXPECT_LE(std::llabs(ours[i].y * k - theirs[i].y), 51 * k);
    if (k != 1) {
      EXPECT_GE(ours[i].x, 0);
      EXPECT_GE(ours[i].y, 0);
      EXPECT_LE(ours[i].x, c.boardX);
      EXPECT_LE(ours[i].y, c.boardY);
    }
    // gerbv writes sizes in inch with four decimals (0.00127 mm either way),
    // the drill file in mm with three.
    EXPECT_NEAR(ours[i].mm, theirs[i].mm, 0.0013 + 0.0005);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CadTools, RealFilesTest,
    ::testing::Values(
        // KiCad 6: decimal millimetres, plated and non-plated tools in one file, T0 at the end.
        RealFile{"excellon/kicad6_herovco_switch.drl", "SWITCH.DRX", "", 14},
        // DesignSpark PCB 8: "INCH" without zeros or digits, "3.5, no zero suppression" by
        // its plot report, so -X. gerbv guesses its digits and reads every hole ten times as far
        // out; the holes must lie on the 3.55 x 5.52 inch board of the routed outline.
        RealFile{"excellon/designspark8_hotpi_pth.drl", "HOTPI.DRX", "-XINCH,TZ,3.5", 109, 10,
                 3'548'310, 5'515'880},
        // DesignSpark PCB 8, non-plated: four holes and that routed outline (M15..M17 with
        // arcs), one slot that neither reader drills.
        RealFile{"excellon/designspark8_hotpi_npth.drl", "HOTPIN.DRX", "-XINCH,TZ,3.5", 4, 10,
                 3'548'310, 5'515'880}),
    [](const ::testing::TestParamInfo<RealFile>& row) {
      std::string name = row.param.input;
      name.erase(name.find('.'));
      return name;
    });

}  // namespace
