// Drill files that CAD tools wrote for real boards, converted by the built program and held
// against gerbv's reading of the same file: every hole at its place and with its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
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

// The copy of a drill file that gerbv reads where it cannot read the file's
// own numbers: every X and Y number after the header widened on the right with
// zeros to the given count of digits. A file with leading zeros kept drops its
// trailing ones, and gerbv reads such a short number as if it ended at the
// last decimal; widened to the width the file states, it stands for the same
// place and gerbv reads it right.
std::string WidenedForGerbv(const std::string& drl, std::size_t digits) {
  std::string out;
  std::istringstream in(drl);
  std::string line;
  bool body = false;
  while (std::getline(in, line)) {
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    if (body) {
      std::string wide;
      for (std::size_t i = 0; i < line.size();) {
        wide += line[i];
        if (line[i] != 'X' && line[i] != 'Y') {
          ++i;
          continue;
        }
        ++i;
        if (i < line.size() && line[i] == '-') wide += line[i++];
        std::size_t n = 0;
        for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0; ++i, ++n)
          wide += line[i];
        if (n > 0 && n < digits) wide.append(digits - n, '0');
      }
      line = wide;
    }
    if (line == "%" || line == "M95") body = true;
    out += line;
    out += cr ? "\r\n" : "\n";
  }
  return out;
}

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
  // 0 where gerbv reads the file as it is; else the digits of a number in the
  // format the file states, to which the copy gerbv reads is widened.
  std::size_t gerbvDigits = 0;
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

  std::string seenInput = c.input;
  if (c.gerbvDigits != 0) {
    seenInput = "WIDE.TXT";
    Write(seenInput, WidenedForGerbv(Read(c.input), c.gerbvDigits));
  }
  const ProgramResult seen =
      testkit::RunTool(gerbv, {"-x", "rs274x", "-o", "SEEN.GBR", seenInput}, dir_.path());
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
                 3'548'310, 5'515'880},
        // EasyEDA 6: "METRIC,LZ,000.000" with ";FILE_FORMAT=3:3", every number with all six
        // digits, many of them negative.
        RealFile{"excellon/easyeda6_simplefocmini_pth.drl", "SFOCMINI.DRX", "", 70},
        // EAGLE 9: "METRIC,TZ,000.000", leading zeros dropped, tools defined from the
        // largest number down.
        RealFile{"excellon/eagle9_line_sensor.drl", "LINESENS.DRX", "", 127},
        // LibrePCB 0.1: "METRIC,TZ" with decimal points, up to five decimals.
        RealFile{"excellon/librepcb01_brushless_pth.drl", "BLDC.DRX", "", 71},
        // Altium Designer: digits only in the ";FILE_FORMAT=4:4" comment, "METRIC,LZ" with
        // trailing zeros dropped, X or Y alone where the other stays, CR LF, plated and
        // non-plated tools in one file. gerbv reads the short numbers as ending at the last
        // decimal, so it reads a copy widened to eight digits; the hole count is the one of
        // Altium's own drill report.
        RealFile{.file = "excellon/altium_pri_breakout_round.drl",
                 .input = "PRIBRK.DRX",
                 .format = "",
                 .holes = 724,
                 .gerbvDigits = 8},
        // Altium Designer: ";FILE_FORMAT=2:5" and "INCH,LZ"; gerbv reads a copy widened to
        // seven digits.
        RealFile{.file = "excellon/altium_debug_adapter.drl",
                 .input = "DEBUGADP.DRX",
                 .format = "",
                 .holes = 236,
                 .gerbvDigits = 7},
        // gEDA pcb 1.99z: bare "INCH", every number with six digits, tools defined from T48
        // down; inch numbers without digits given are 2.4, which these are.
        RealFile{"excellon/geda_pcb_tdcs_plated.drl", "TDCS.DRX", "", 41},
        // gEDA pcb 1.99z, an earlier run: bare "INCH" and seven digits to a number, which 2.4
        // cannot hold. The board is 1.5 x 1.0 inch by the outline Gerber of the same run
        // ("PCB-Dimensions (mil): 1500.00 1000.00"), so 3.4: holes up to 1.453 inch out.
        RealFile{"excellon/geda_pcb_tdcs_2012.drl", "TDCS2012.DRX", "-XINCH,TZ,3.4", 15},
        // Horizon EDA: "FMAT,2", "METRIC,TZ" with decimal points, CR LF, four G85 slots among
        // the holes, which neither reader drills (no -L).
        RealFile{"excellon/horizon_usbkvm.drl", "USBKVM.DRX", "", 189}),
    [](const ::testing::TestParamInfo<RealFile>& row) {
      std::string name = row.param.input;
      name.erase(name.find('.'));
      return name;
    });

}  // namespace
