// The extended Gerber reader on real files: units, formats, apertures, hits, refusals and
// their locations, the drill files it leads to.
#include "convert/extended_gerber.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "convert/aperture_file.h"
#include "convert/aperture_table.h"
#include "convert/conversion.h"
#include "convert/hit_summary.h"
#include "dosfile/buffered_file.h"
#include "options/option_set.h"
#include "report/summary.h"
#include "testkit/board_gen.h"
#include "testkit/conversion_fixture.h"
#include "testkit/extended_board.h"
#include "testkit/run_buffers.h"
#include "testkit/testkit.h"
#include "textnum/number_text.h"

namespace tavrin {
namespace {

using testkit::Hit;

// Inch 2.4 with leading zeros omitted, D10 of 0.032 inch and D11 of 0.040 inch.
constexpr std::string_view kInchHead =
    "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0320*%\n%ADD11C,0.0400*%\n";
// Millimetre 4.6, D10 of 0.8 mm.
constexpr std::string_view kMillimetreHead = "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,0.800*%\n";

Real6 Real(std::string_view text) {
  Real6 value;
  EXPECT_EQ(ParseNumber(text, value), 0) << text;
  return value;
}

class ExtendedGerberTest : public testkit::ConversionTest {
 protected:
  void SetUp() override { ExtendedRun(); }

  // A fresh run on the extended Gerber file BOARD.GBR, with default settings.
  void ExtendedRun() {
    testkit::StartFreshRun();
    settings_ = RunSettings{};
    board_ = Board{};
    NameRun();
    board_.kind = InputKind::ExtendedGerber;
  }

  // Reads board.gbr holding gerber into the work file; what the reader
  // recorded is kept in hits_ and the file's apertures in the board's.
  testkit::StepOutcome Read(std::string_view gerber) {
    Put("board.gbr", gerber);
    board_.apertures = Apertures{};
    hits_ = HitSummary{};
    return testkit::RunStep([this] {
      hits_ =
          ReadExtendedGerber(board_.names.input, board_.names.hits, board_.apertures, settings_, 0);
    });
  }

  // Reads, sorts and writes; the drill file's text, or the screen of the end.
  std::string Drill(std::string_view gerber) {
    Put("board.gbr", gerber);
    return DrillOfInput();
  }
  // The same for the board.gbr in the working directory.
  std::string DrillOfInput() {
    board_.apertures = Apertures{};
    testkit::StepOutcome outcome = Convert();
    if (outcome.ended) return "ended: " + outcome.screen;
    RemoveWorkFile("TAVRIN.TMP");
    return Get("board.drl");
  }

  HitSummary hits_;
};

struct AcceptedCase {
  const char* what;
  std::string gerber;
  std::vector<Hit> hits;
  int draws;  // draws that make no hole: slots and outlines
};

TEST_F(ExtendedGerberTest, EveryUnderstoodConstructGivesItsHits) {
  const std::string inch(kInchHead);
  const std::string mm(kMillimetreHead);
  // A block that starts three bytes before the end of the first 63,994-byte block.
  std::string spanning = inch + "D10*G04 ";
  spanning += std::string(63991 - 1 - spanning.size(), 'c') + "*X12345D03*";
  const std::vector<AcceptedCase> cases = {
      // a flash of a selected round aperture, inch 2.4: the digits are 0.0001 inch
      {"flash", inch + "D10*X10000Y5000D03*M02*", {{10, 10000, 5000}}, 0},
      // the deprecated G54 before the selection
      {"G54", inch + "G54D11*X1Y2D03*", {{11, 1, 2}}, 0},
      // trailing zeros omitted: the digits stand from the left of the 2.4 field
      {"trailing zeros",
       "%FSTAX24Y24*%%MOIN*%%ADD10C,0.032*%D10*X01Y005D03*X-01Y01D03*",
       {{10, 10000, 5000}, {10, -10000, 10000}},
       0},
      // millimetre 4.6: 25.4 mm is one inch
      {"millimetres", mm + "D10*X25400000Y-12700000D03*", {{10, 10000, -5000}}, 0},
      // a coordinate rounds once to the nearest 0.0001 inch, halves away from zero
      {"rounding", mm + "D10*X1270Y-1270D03*X1269Y3810D03*", {{10, 1, -1}, {10, 0, 2}}, 0},
      // incremental positions are summed exactly in the file's unit, converted once
      {"incremental",
       "%FSLIX46Y46*%%MOMM*%%ADD10C,0.8*%D10*X1270D03*X1270D03*Y2540D03*",
       {{10, 1, 0}, {10, 1, 0}, {10, 1, 1}},
       0},
      // G91 and G90 override the %FS mode when they come later
      {"G91 G90",
       inch + "D10*G91*X10D03*X10D03*G90*X5D03*",
       {{10, 10, 0}, {10, 20, 0}, {10, 5, 0}},
       0},
      // G71 and G70 override %MO
      {"G71 G70",
       "%FSLAX46Y46*%%MOIN*%%ADD10C,0.03*%D10*G71*X25400000D03*G70*X1000000D03*",
       {{10, 10000, 0}, {10, 10000, 0}},
       0},
      // the operation is modal; D03 alone flashes at the current point
      {"modal", inch + "D10*X1Y1D03*X2Y2*D03*", {{10, 1, 1}, {10, 2, 2}, {10, 2, 2}}, 0},
      // moves make nothing; an omitted coordinate keeps its value
      {"moves", inch + "D10*X7Y8D02*Y9D03*", {{10, 7, 9}}, 0},
      // a zero-length linear draw is a hit, a longer one an ignored slot
      {"draws", inch + "D10*G01*X5Y5D01*X5Y5D01*X6Y5D01*D01*", {{10, 5, 5}, {10, 6, 5}}, 2},
      // arcs are draws and never holes: a full circle in G75 counts, an arc
      // of no length (G74, or no centre offset) does not
      {"arcs",
       inch + "D10*G75*G02*X100Y0I50J0D01*G03X100Y0I-5J0D01*G74*X100Y0I5J0D01*G75*" +
           "X100Y0I0J0D01*G01*X100Y0D01*",
       {{10, 100, 0}},
       2},
      // region edges are draws; a zero-length edge and the region make no hole
      {"region",
       inch + "D10*G36*X0Y0D02*X100Y0D01*X100Y0D01*X0Y100D01*G37*X0Y100D03*",
       {{10, 0, 100}},
       2},
      // R, O and P flash as their inscribed circle; the oblong R and the O are
      // slots as well, not drilled without -L
      {"shapes",
       inch +
           "%ADD12R,0.060X0.040*%%ADD13O,0.05X0.07*%%ADD14P,0.1X6*%D12*X1D03*D13*X2D03*D14*X3D03*",
       {{12, 1, 0}, {13, 2, 0}, {14, 3, 0}},
       2},
      // a macro may be defined (its body spans frames and lines) and not flashed;
      // a D-code above 255 may be defined and not selected
      {"macro and D300",
       inch +
           "%AMTHERMAL*\n7,0,0,0.1,0.08,0.01,0*\n1,1,0.02,0,0*%\n%ADD20THERMAL,1X2*%%ADD300C,0.1*"
           "%" +
           "D10*X1D03*",
       {{10, 1, 0}},
       0},
      // attributes, comments and the deprecated parameters with no effect
      {"ignored",
       "G04 banner: 100% holes*\n%TF.GenerationSoftware,Hand,Written,1*%\n"
       "%TF.FileFunction,Plated,1,4,PTH*%\n%TF.Part,Single*%\n%INBOARD*%\n%IPPOS*%\n"
       "%ASAXBY*%\n%OFA-0B+0.0*%\n%SFA1.0B1*%\n%MIA0B0*%\n%LPD*%\n" +
           inch + "%TA.AperFunction,ViaDrill*%%ADD12C,0.01*%%TD.AperFunction*%" +
           "%TO.N,GND*%D12*X1D03*%TD*%G04 done*M02*",
       {{12, 1, 0}},
       0},
      // comments hold digits and "%" and may follow the items of a block
      {"comments",
       inch + "G04 12 holes, 50% plated*G4 note*D10*X1D03G04 tail 99*G04*X2D03*",
       {{10, 1, 0}, {10, 2, 0}},
       0},
      // comments and attributes of any length; blanks never make a block long
      {"long texts",
       inch + "G04 " + std::string(5000, 'c') + "*%TF.Part,Other," + std::string(5000, 'a') +
           "*%D10*" + std::string(5000, ' ') + "X1D03*",
       {{10, 1, 0}},
       0},
      // several parameters in one block, each its own frame
      {"one block", "%FSLAX24Y24*MOIN*ADD10C,0.02*%D10*X3D03*", {{10, 3, 0}}, 0},
      // a joined file: M02 starts a new section with its own format, unit and
      // apertures; D10 defined identically in both is one D-code
      {"joined",
       inch + "D10*X1D03*M02*\x1a\r\n%FSLAX46Y46*%%MOMM*%%ADD10C,0.8128*%%ADD12C,1*%" +
           "D12*X2540000D03*D10*X0Y0D03*M02*\x1a",
       {{10, 1, 0}, {12, 1000, 0}, {10, 0, 0}},
       0},
      // positions keep their full precision, beyond 16 bits
      {"large", inch + "D10*X500000Y-400000D03*", {{10, 500000, -400000}}, 0},
      // a block read across two blocks of the file
      {"across blocks", spanning, {{10, 12345, 0}}, 0},
      // blanks and line breaks inside a block
      {"blanks", inch + "D1\r\n0*X 1\nY 2 D03*", {{10, 1, 2}}, 0},
      // parameters that do not move a flash, several in one block, with
      // their 1.0 and 0.0 spellings
      {"no-effect parameters",
       "%FSLAX24Y24*MOIN*LNTOP COPPER*ICAS*IR0*IPPOS*OFA0B0*MIA0B0*SFA1B1*IJA0B0*IOA0B0*%"
       "%IPNEG*%%SFA1.0B1.0*%%OFA0.0B0*%%IR0.0*%%ADD10C,0.02*%D10*X1D03*",
       {{10, 1, 0}},
       0},
      // G55 prepares a flash; M00 and M01 end a section as M02 does
      {"G55 and M00",
       inch + "D10*G55X1D03*M00*" + inch + "D10*X2D03*M01*" + inch + "D10*X3D03*",
       {{10, 1, 0}, {10, 2, 0}, {10, 3, 0}},
       0},
      // %FS without L or T omits leading zeros, as the standard's default
      {"FS without zeros", "%FSAX24Y24*%%MOIN*%%ADD10C,0.02*%D10*X12Y5D03*", {{10, 12, 5}}, 0},
      // D-codes written with leading zeros
      {"leading zeros", "%FSLAX24Y24*%%MOIN*%%ADD010C,0.02*%D010*X4D03*", {{10, 4, 0}}, 0},
      // apertures defined before the unit take the unit of the %MO after them
      {"AD before MO", "%FSLAX24Y24*%%ADD10C,0.02*%%MOMM*%D10*X254D03*", {{10, 10, 0}}, 0},
      // without any %MO the unit is inch
      {"AD without MO", "%FSLAX24Y24*%%ADD10C,0.02*%D10*X1D03*", {{10, 1, 0}}, 0},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::StepOutcome outcome = Read(c.gerber);
    EXPECT_FALSE(outcome.ended) << outcome.screen;
    EXPECT_EQ(outcome.screen, "");
    EXPECT_EQ(Hits(), c.hits);
    EXPECT_EQ(hits_.count, static_cast<std::int32_t>(c.hits.size()));
    EXPECT_EQ(hits_.drawsIgnored + hits_.slots, c.draws);
    RemoveWorkFile("TAVRIN.TMP");
  }
}

TEST_F(ExtendedGerberTest, TheFileDecidesAbsoluteOrIncrementalNotTheOptions) {
  settings_.options.mode = kIncrementalMode;
  ASSERT_FALSE(Read(std::string(kInchHead) + "D10*X5D03*X5D03*").ended);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{10, 5, 0}, {10, 5, 0}}));
}

TEST_F(ExtendedGerberTest, ApertureDiametersAreMillimetres) {
  testkit::StepOutcome outcome = Read(
      "%FSLAX24Y24*%%MOIN*%%ADD10C,0.0315*%%ADD11R,0.05X0.02*%%ADD12O,0.5X0.6*%"
      "%ADD13P,1X4X45*%%ADD14P,1X3*%%ADD15C,0.02X0.01*%"
      "%MOMM*%%ADD16C,0.6*%%ADD17C,1.4*%%ADD18R,2X2X0.5*%%ADD20C,0.600000400000000004*%"
      "%ADD21O,2X1X0.3*%%ADD22P,2X6X0X0.4*%%ADD23C,0.0000005*%");
  ASSERT_FALSE(outcome.ended) << outcome.screen;
  // inch x 25.4 exactly, then the program's own reading of that decimal
  EXPECT_EQ(board_.apertures.For(10)->diameter, Real("0.8001"));
  // a rectangle's and an obround's drill is the smaller side
  EXPECT_EQ(board_.apertures.For(11)->diameter, Real("0.508"));
  EXPECT_EQ(board_.apertures.For(12)->diameter, Real("12.7"));
  // a polygon's is the outer diameter x cos(180 degrees / n)
  EXPECT_NEAR(Real6ToDouble(board_.apertures.For(13)->diameter), 25.4 * 0.70710678118654752, 1e-9);
  EXPECT_NEAR(Real6ToDouble(board_.apertures.For(14)->diameter), 25.4 * 0.5, 1e-9);
  // a pad with its hole is drilled as the hole
  EXPECT_EQ(board_.apertures.For(15)->diameter, Real("0.254"));
  EXPECT_EQ(board_.apertures.For(16)->diameter, Real("0.6"));
  EXPECT_EQ(board_.apertures.For(17)->diameter, Real("1.4"));
  EXPECT_EQ(board_.apertures.For(18)->diameter, Real("0.5"));
  EXPECT_EQ(board_.apertures.For(19)->shape, 0);
  // decimals beyond six are rounded half away from zero at the sixth
  EXPECT_EQ(board_.apertures.For(20)->diameter, Real("0.6"));
  EXPECT_EQ(board_.apertures.For(23)->diameter, Real("0.000001"));
  // an obround's and a polygon's hole are their drills too
  EXPECT_EQ(board_.apertures.For(21)->diameter, Real("0.3"));
  EXPECT_EQ(board_.apertures.For(22)->diameter, Real("0.4"));
}

struct RefusedCase {
  const char* what;
  std::string gerber;
  const char* screen;
};

TEST_F(ExtendedGerberTest, RefusalsNameTheFrameThatHoldsThem) {
  // Four lines of head: the body starts on line 5, frame 1.
  const std::string inch(kInchHead);
  const std::vector<RefusedCase> cases = {
      // clear polarity would erase, which a drill cannot
      {"LPC", inch + "%LPC*%", "Error at line: 5 (Unknown command).\a\r\n"},
      // step and repeat
      {"SR", inch + "D10*%SRX2Y2I1J1*%", "Error at line: 5, frame: 2 (Unknown command).\a\r\n"},
      // a flash of a macro aperture, refused at the flash and not at the selection
      {"macro flash", inch + "%AMBOX*21,1,1,1,0,0,0*%\n%ADD20BOX*%\nD20*\nX1D02*X1D03*",
       "Error at line: 8, frame: 2 (Unknown D-code).\a\r\n"},
      // a D-code selected without %AD
      {"undefined", inch + "D12*", "Error at line: 5 (Unknown D-code).\a\r\n"},
      // a D-code above the table's 255, defined or not
      {"D300", inch + "%ADD300C,0.1*%D300*", "Error at line: 5, frame: 2 (Unknown D-code).\a\r\n"},
      // a flash before any selection
      {"no aperture", inch + "X1D03*", "Error at line: 5 (Unknown D-code).\a\r\n"},
      // after M02 the selection and the apertures start afresh
      {"after M02", inch + "D10*M02*%FSLAX24Y24*%%MOIN*%D10*",
       "Error at line: 5, frame: 5 (Unknown D-code).\a\r\n"},
      // one D-code defined differently in a later section
      {"redefined", inch + "M02*%FSLAX24Y24*%%MOIN*%%ADD10C,0.05*%",
       "Error at line: 5, frame: 4 (Unknown D-code).\a\r\n"},
      // G codes and M codes outside the understood set
      {"M03", inch + "M03*", "Error at line: 5 (Unknown command).\a\r\n"},
      // D functions other than D01, D02, D03, and D-codes below 10
      {"D05", inch + "D05*", "Error at line: 5 (Unknown command).\a\r\n"},
      {"ADD05", inch + "%ADD05C,0.1*%", "Error at line: 5 (Bad number).\a\r\n"},
      // deprecated parameters with an effect, and parameters not understood
      {"IR90", inch + "%IR90*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"ICEB", inch + "%ICEB*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"IJ offset", inch + "%IJA1B0*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"ASAYBX", inch + "%ASAYBX*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"OF", inch + "%OFA0.5B0*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"SF", inch + "%SFA2B1*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"SF mirror", inch + "%SFA1B-1*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"MI", inch + "%MIA1B0*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"SF 2", inch + "%SFA2B1*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"MO", inch + "%MOFT*%", "Error at line: 5 (Unknown command).\a\r\n"},
      // a format beyond 6.6 digits, and a format of another shape
      {"FS 7", "%FSLAX27Y27*%", "Error at frame: 1 (Unknown command).\a\r\n"},
      {"FS shape", "%FSLAX24*%", "Error at frame: 1 (Unknown command).\a\r\n"},
      // apertures: a wrong count of parameters, a bad size, a polygon of 2 sides
      {"C count", inch + "%ADD12C*%", "Error at line: 5 (Unknown command).\a\r\n"},
      {"R size", inch + "%ADD12R,1X-2*%", "Error at line: 5 (Bad number).\a\r\n"},
      {"P sides", inch + "%ADD12P,1X2*%", "Error at line: 5 (Unknown command).\a\r\n"},
      // a drawing of the holes is no drill data
      {"drill drawing", "%TF.FileFunction,Drillmap*%" + inch + "D10*X1D03*",
       "Error at frame: 1 (Drill drawing, not drill data).\a\r\n"},
      // a file cut off inside a block, or inside a parameter that holds something
      {"open block", inch + "D10*X1D03*X2D03",
       "Error at line: 5, frame: 3 (Unexpected end of file).\a\r\n"},
      {"open parameter", inch + "%ADD99C,0.02*",
       "Error at line: 5, frame: 2 (Unexpected end of file).\a\r\n"},
      // a coordinate before %FS, and before any unit
      {"no FS", "%MOIN*%%ADD10C,1*%D10*X1D03*", "Error at frame: 4 (Unknown command).\a\r\n"},
      {"no unit", "%FSLAX24Y24*%X1D02*", "Error at frame: 2 (Unknown command).\a\r\n"},
      // a coordinate with more digits than its format
      {"digits", inch + "D10*X1234567D03*", "Error at line: 5, frame: 2 (Number overflow).\a\r\n"},
      // 2540 mm is 1,000,000 units of 0.0001 inch: beyond the drill file, even unscaled
      {"range", std::string(kMillimetreHead) + "D10*X2540000000D03*",
       "Error at line: 4, frame: 2 (Number overflow after scale).\a\r\n"},
      // characters that start no item, a letter without its number
      {"point", inch + "D10*X1.5D03*", "Error at line: 5, frame: 2 (Unknown sumbol).\a\r\n"},
      {"lower case", inch + "x1D03*", "Error at line: 5 (Unknown sumbol).\a\r\n"},
      {"no number", inch + "D10*XD03*", "Error at line: 5, frame: 2 (Bad number).\a\r\n"},
      // coordinates before any D function
      {"no D yet", inch + "D10*X1Y1*", "Error at line: 5, frame: 2 (Unknown command).\a\r\n"},
      // a flash inside a region
      {"region flash", inch + "D10*G36*X1D03*",
       "Error at line: 5, frame: 3 (Unknown command).\a\r\n"},
      // a "%" before the "*" of its frame
      {"open parameter", inch + "%MOIN%", "Error at line: 5 (Unknown command).\a\r\n"},
      // a block longer than any the format defines
      {"long block", inch + "D10*X1" + std::string(5000, 'Y') + "*",
       "Error at line: 5, frame: 2 (Unknown command).\a\r\n"},
      // the refusal stands at the "*" that ends its frame, here on a later line
      {"frame on two lines", inch + "D10*\r\nX1\r\nD07*",
       "Error at line: 7 (Unknown command).\a\r\n"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusal(Read(c.gerber), c.screen);
  }
}

TEST_F(ExtendedGerberTest, TheFirstBlockDecidesTheReader) {
  Put("x2.gbr", "G04 no percent on this line*\r\n%FSLAX24Y24*%\r\n");
  Put("old.gbr", "G54D10*X1Y1D03*M02*\r\n");
  Put("empty.gbr", "");
  EXPECT_TRUE(InputIsExtendedGerber(DosName("X2.GBR")));
  EXPECT_FALSE(InputIsExtendedGerber(DosName("OLD.GBR")));
  EXPECT_FALSE(InputIsExtendedGerber(DosName("EMPTY.GBR")));
  // A missing file is left to the usual steps, which report it.
  EXPECT_FALSE(InputIsExtendedGerber(DosName("NOWHERE.GBR")));
  EXPECT_EQ(LastDosError, 0);
  // A FIFO is not opened to look: its bytes belong to the one read of it.
  ASSERT_EQ(mkfifo(dir_.file("pipe.gbr").c_str(), 0600), 0);
  EXPECT_FALSE(InputIsExtendedGerber(DosName("PIPE.GBR")));
  // A "%" behind the first block does not count.
  Put("late.gbr", std::string(70000, ' ') + "%");
  EXPECT_FALSE(InputIsExtendedGerber(DosName("LATE.GBR")));
}

TEST_F(ExtendedGerberTest, ToolsGoByTheDiameterItselfAndEqualOnesShareOne) {
  // 0.6 and 1.4 mm would both round to 1; D12 equals D10: one tool, D12's
  // holes first, as D12 appears first.
  const std::string gerber =
      "%FSLAX46Y46*%%MOMM*%%ADD10C,1.4*%%ADD11C,0.6*%%ADD12C,1.4*%"
      "D12*X5080D03*D11*X2540D03*D10*X0D03*M02*";
  EXPECT_EQ(Drill(gerber),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.600\r\nX000001Y000000\r\n"
            "T2C1.400\r\nX000002Y000000\r\nX000000Y000000\r\nM30\r\n");
  EXPECT_EQ(made_.drill.tools.size(), 2u);
  EXPECT_EQ(made_.drill.firstTool[10], 2u);  // both D-codes name the one tool
  EXPECT_EQ(made_.drill.firstTool[12], 2u);
  settings_.options.sortOrder = kDescendingOrder;
  EXPECT_EQ(Drill(gerber),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C1.400\r\nX000002Y000000\r\n"
            "X000000Y000000\r\nT2C0.600\r\nX000001Y000000\r\nM30\r\n");
  // In the input's own order a change between them needs no tool line either.
  settings_.options.sortOrder = kChaoticOrder;
  EXPECT_EQ(Drill(gerber),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C1.400\r\nX000002Y000000\r\n"
            "T2C0.600\r\nX000001Y000000\r\nT3C1.400\r\nX000000Y000000\r\nM30\r\n");
}

TEST_F(ExtendedGerberTest, ScalesAndTheRangeApplyToTheConvertedCoordinates) {
  const std::string gerber = std::string(kMillimetreHead) + "D10*X25400000Y2540000D03*";
  settings_.options.scaleX = Real("2.5");
  settings_.options.scaleDrill = Real("2");
  settings_.options.metallize = true;
  EXPECT_EQ(Drill(gerber),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C1.700\r\nX025000Y001000\r\nM30\r\n");
}

TEST_F(ExtendedGerberTest, ANonPlatedFileGetsNoCorrection) {
  settings_.options.metallize = true;
  const std::string head = "%TF.FileFunction,NonPlated,1,2,NPTH*%";
  EXPECT_EQ(Drill(head + std::string(kMillimetreHead) + "D10*X0Y0D03*"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.800\r\nX000000Y000000\r\nM30\r\n");
  EXPECT_TRUE(made_.hits.nonPlated);  // so the correction was dropped
  // A plated file, and one without the attribute, get the correction.
  settings_.options.metallize = true;
  EXPECT_EQ(
      Drill("%TF.FileFunction,Plated,1,2,PTH*%" + std::string(kMillimetreHead) + "D10*X0Y0D03*"),
      "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.900\r\nX000000Y000000\r\nM30\r\n");
  EXPECT_FALSE(made_.hits.nonPlated);
  EXPECT_EQ(Drill(std::string(kMillimetreHead) + "D10*X0Y0D03*"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.900\r\nX000000Y000000\r\nM30\r\n");
}

TEST_F(ExtendedGerberTest, WarningsFollowTheToolTable) {
  settings_.options.metallize = true;
  ASSERT_FALSE(Read("%TF.FileFunction,NonPlated,1,2,NPTH*%" + std::string(kInchHead) +
                    "%ADD12R,0.1X0.2*%%ADD13P,0.1X5*%%ADD14O,1X2*%"
                    "D13*X1D03*D12*X2D03*D01*X3D01*D13*X4D03*G02*X0Y0I1J0D01*")
                   .ended);
  testkit::StepOutcome outcome = testkit::RunStep([this] { ShowReaderWarnings(hits_, settings_); });
  EXPECT_EQ(outcome.screen,
            testkit::Plain("Warning: D12 is not round, drilled as its inscribed circle!\r\n"
                           "Warning: D13 is not round, drilled as its inscribed circle!\r\n"
                           "Warning: 3 slots not drilled (first at X0.005 Y-1.270 mm), use -L!\r\n"
                           "Warning: 1 draws ignored (slots are not drilled)!\r\n"
                           "Warning: non-plated holes, no metallization added!\r\n"));
  // Nothing to say: nothing shown.
  ASSERT_FALSE(Read(std::string(kInchHead) + "D10*X1D03*").ended);
  EXPECT_EQ(testkit::RunStep([this] { ShowReaderWarnings(hits_, settings_); }).screen, "");
  // Draws and no hole: a drawing, said in place of the draws line.
  ASSERT_FALSE(Read(std::string(kInchHead) + "D10*X1D02*X5D01*Y5D01*G02*X0Y0I1J0D01*").ended);
  EXPECT_EQ(testkit::RunStep([this] { ShowReaderWarnings(hits_, settings_); }).screen,
            testkit::Plain("Warning: no holes, 3 draws: is this a drill drawing?\r\n"));
}

// The same generated board as RS-274-D with its aperture file (-D0.0254, the
// sizes in mils) and as extended Gerber in both units and both zero styles
// (no options): the drill files are the same bytes.
// The hole lines of a drill file under the diameter text of their tool, each
// diameter's sorted.
std::map<std::string, std::vector<std::string>> HolesByDiameter(const std::string& drill) {
  std::map<std::string, std::vector<std::string>> holes;
  std::string diameter;
  std::istringstream lines(drill);
  for (std::string line; std::getline(lines, line);) {
    if (line.front() == 'T') diameter = line.substr(line.find('C') + 1);
    if (line.front() == 'X') holes[diameter].push_back(line);
  }
  for (auto& entry : holes) std::sort(entry.second.begin(), entry.second.end());
  return holes;
}

TEST_F(ExtendedGerberTest, AGeneratedBoardGivesTheSameDrillFileInEveryForm) {
  testkit::BoardRecipe recipe;
#ifdef TAVRIN_SANITIZED
  recipe.flashes = 500;
#else
  recipe.flashes = 5000;
#endif
  recipe.apertures = 60;
  board_.kind = InputKind::Gerber;
  testkit::WriteBoard(recipe, dir_.file("board.gbr"), dir_.file("holes.gap"));
  settings_.options.apertureFile = DosName("HOLES.GAP");
  ASSERT_EQ(
      testkit::RunStep([this] {
        ASSERT_EQ(
            LoadApertureFile(settings_.options.apertureFile, board_.apertures, settings_).str(),
            "");
      }).screen,
      "");
  DeriveDiameters(board_.apertures);
  settings_.options.scaleDrill = Real("0.0254");
  ASSERT_FALSE(Convert().ended);
  const std::string reference = Get("board.drl");
  ASSERT_GT(reference.size(), 1000u);
  std::string extendedReference;

  for (bool millimetres : {false, true}) {
    for (bool trailingZeros : {false, true}) {
      SCOPED_TRACE(std::string(millimetres ? "mm" : "inch") +
                   (trailingZeros ? " trailing" : " leading"));
      ExtendedRun();
      Remove("board.drl");
      RemoveWorkFile("TAVRIN.TMP");
      testkit::WriteExtendedBoard(recipe, {millimetres, trailingZeros}, dir_.file("board.gbr"));
      const std::string drill = DrillOfInput();
      ASSERT_NE(drill.rfind("ended: ", 0), 0u) << drill;
      // Every extended form gives the same bytes; the RS-274-D board the same
      // holes for every diameter, though its equal sizes are tools of their own.
      if (extendedReference.empty()) extendedReference = drill;
      EXPECT_TRUE(drill == extendedReference);
      EXPECT_EQ(HolesByDiameter(drill), HolesByDiameter(reference));
    }
  }
}

struct SampleCase {
  const char* file;
  bool metallize;
  const char* drill;
};

// Small drill files in the styles CAD tools write, made by hand from the
// format's description.
TEST_F(ExtendedGerberTest, HandWrittenSamplesConvert) {
  const std::vector<SampleCase> cases = {
      {"plated_mm46.gbr", true,
       "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.900\r\nX002000Y001000\r\nX004000Y001000\r\n"
       "T2C1.100\r\nX006000Y003000\r\nM30\r\n"},
      {"nonplated_mm46.gbr", true,
       "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C3.200\r\nX001181Y001181\r\nX038189Y001181\r\n"
       "M30\r\n"},
      {"inch24_trailing.gbr", false,
       "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.813\r\nX012500Y005000\r\nX012500Y007500\r\n"
       "T2C1.016\r\nX020000Y005000\r\nM30\r\n"},
      {"inch24_leading_banner.gbr", false,
       "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.711\r\nX001000Y001000\r\nX001000Y003000\r\n"
       "T2C1.524\r\nX003000Y002000\r\nM30\r\n"},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(c.file);
    ExtendedRun();
    settings_.options.metallize = c.metallize;
    EXPECT_EQ(Drill(testkit::ReadFileBytes(testkit::SourceDir() + "/convert/testdata/" + c.file)),
              c.drill);
  }
}

}  // namespace
}  // namespace tavrin
