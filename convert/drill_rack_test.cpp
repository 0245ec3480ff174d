// The drill rack: the rack file's lines, the bit each policy chooses, and whole conversions on a
// rack.
#include "convert/drill_rack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "convert/drill_writer.h"
#include "testkit/conversion_fixture.h"
#include "testkit/test_values.h"

namespace tavrin {
namespace {

using testkit::Number;

struct LineCase {
  const char* line;
  bool good;
  int number;         // the bit the line adds (0: none)
  long double size;   // its diameter, mm
  long double minus;  // its tolerances, mm; -1: the file's
  long double plus;
};

TEST(RackLine, ReadsEachFormAndRefusesEverythingElse) {
  const std::vector<LineCase> cases = {
      // a bit with its diameter in millimetres, no unit written
      {"T03 0.80", true, 3, 0.8L, -1, -1},
      // its own tolerances below and above
      {"T07 1.0 -0.05 +0.10", true, 7, 1.0L, 0.05L, 0.10L},
      // only one side given: the other stays the file's
      {"T8 1.2 +0.02", true, 8, 1.2L, -1, 0.02L},
      // inches, the tolerances in inches too
      {"T9 0.04in -0.001", true, 9, 1.016L, 0.0254L, -1},
      // mils, lower case, a tab and a comment
      {"t10\t40mil ; via", true, 10, 1.016L, -1, -1},
      // an explicit millimetre unit
      {"T11 2.5MM", true, 11, 2.5L, -1, -1},
      // blank, comment-only and settings lines add no bit
      {"", true, 0, 0, 0, 0},
      {"   ; the shop's rack", true, 0, 0, 0, 0},
      {"TOLERANCE 0.1", true, 0, 0, 0, 0},
      {"ROUND UP", true, 0, 0, 0, 0},
      {"round down", true, 0, 0, 0, 0},
      // a diameter that is not a number
      {"T3 0.8x", false, 0, 0, 0, 0},
      // places outside 1..99
      {"T0 1.0", false, 0, 0, 0, 0},
      {"T100 1.0", false, 0, 0, 0, 0},
      // no diameter, a zero diameter
      {"T5", false, 0, 0, 0, 0},
      {"T5 0", false, 0, 0, 0, 0},
      // a tolerance without its sign, or given twice
      {"T5 1.0 0.05", false, 0, 0, 0, 0},
      {"T5 1.0 -0.05 -0.01", false, 0, 0, 0, 0},
      // a unit on a tolerance (it takes the diameter's)
      {"T5 1.0 -0.05mm", false, 0, 0, 0, 0},
      // too many words, a second point
      {"T5 1.0 -0.05 +0.05 +0.05", false, 0, 0, 0, 0},
      {"T5 1.0.0", false, 0, 0, 0, 0},
      // settings with a bad value, an unknown keyword
      {"ROUND SIDEWAYS", false, 0, 0, 0, 0},
      {"TOLERANCE", false, 0, 0, 0, 0},
      {"DRILL 1.0", false, 0, 0, 0, 0},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    Rack rack;
    EXPECT_EQ(ReadRackLine(c.line, rack), c.good);
    if (!c.good || c.number == 0) {
      EXPECT_TRUE(rack.bits.empty());
      continue;
    }
    ASSERT_EQ(rack.bits.size(), 1u);
    EXPECT_EQ(rack.bits[0].number, c.number);
    EXPECT_NEAR(static_cast<double>(rack.bits[0].diameter), static_cast<double>(c.size), 1e-12);
    EXPECT_NEAR(static_cast<double>(rack.bits[0].minus), static_cast<double>(c.minus), 1e-12);
    EXPECT_NEAR(static_cast<double>(rack.bits[0].plus), static_cast<double>(c.plus), 1e-12);
  }
}

TEST(RackLine, SettingsAndRepeatedPlaces) {
  Rack rack;
  EXPECT_TRUE(ReadRackLine("TOLERANCE 2mil", rack));
  EXPECT_NEAR(static_cast<double>(rack.tolerance), 0.0508, 1e-12);
  EXPECT_TRUE(ReadRackLine("ROUND DOWN", rack));
  EXPECT_EQ(rack.rounding, RackRounding::Down);
  EXPECT_TRUE(ReadRackLine("T07 1.0", rack));
  // a place holds one bit, however its number is written
  EXPECT_FALSE(ReadRackLine("T7 1.2", rack));
  EXPECT_EQ(rack.bits.size(), 1u);
}

// A rack of 0.8 (the file's tolerance), 1.0 (-0.05 +0.10) and 1.1 (+-0.02).
Rack ThreeBits(RackRounding rounding, long double tolerance = 0.05L) {
  Rack rack;
  rack.given = true;
  rack.rounding = rounding;
  rack.tolerance = tolerance;
  rack.bits = {{3, 0.8L, -1, -1}, {7, 1.0L, 0.05L, 0.10L}, {9, 1.1L, 0.02L, 0.02L}};
  return rack;
}

struct ChoiceCase {
  RackRounding rounding;
  long double drill;
  int bit;  // T number chosen, 0: none
};

TEST(ChooseBit, EachPolicyAtAndJustOutsideTheWindows) {
  using enum RackRounding;
  const std::vector<ChoiceCase> cases = {
      // exactly a bit's size
      {Nearest, 0.8L, 3},
      // the file's tolerance, at its edges and just outside them
      {Nearest, 0.75L, 3},
      {Nearest, 0.85L, 3},
      {Nearest, 0.7499L, 0},
      {Nearest, 0.8501L, 0},
      // the bit's own tolerance, below and above
      {Nearest, 0.95L, 7},
      {Nearest, 0.9499L, 0},
      {Nearest, 1.0017L, 7},
      // inside two windows: the nearer bit
      {Nearest, 1.06L, 7},
      {Nearest, 1.09L, 9},
      // as near to both (1.05 between 1.0 and 1.1): the smaller
      {Nearest, 1.05L, 7},
      // just above the 1.1 bit's window: 1.0's +0.10 no longer holds it either
      {Nearest, 1.1201L, 0},
      // UP never takes a smaller bit: 1.0017 and 0.81 lie above their only windows' bits
      {Up, 1.0017L, 0},
      {Up, 0.81L, 0},
      {Up, 0.8L, 3},
      {Up, 0.96L, 7},
      // DOWN never a larger one
      {Down, 0.96L, 0},
      {Down, 1.0017L, 7},
      {Down, 1.11L, 9},
      {Down, 1.09L, 7},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "rounding " << static_cast<int>(c.rounding) << " drill "
                                    << static_cast<double>(c.drill));
    const Rack rack = ThreeBits(c.rounding);
    const RackBit* bit = ChooseBit(rack, c.drill);
    EXPECT_EQ(bit == nullptr ? 0 : bit->number, c.bit);
  }
}

TEST(ChooseBit, TheFilesToleranceServesTheBitsWithoutTheirOwn) {
  // a wider file tolerance: 0.8 now takes 0.7, the bits with their own do not change
  const Rack rack = ThreeBits(RackRounding::Nearest, 0.1L);
  EXPECT_EQ(ChooseBit(rack, 0.7L)->number, 3);
  EXPECT_EQ(ChooseBit(rack, 0.94L), nullptr);
  // two bits of one size: the lower place
  Rack twins;
  twins.bits = {{12, 1.0L, -1, -1}, {4, 1.0L, -1, -1}};
  EXPECT_EQ(ChooseBit(twins, 1.0L)->number, 4);
}

// Whole conversions of small boards on a rack.
class RackConversionTest : public testkit::DrillFileTest {
 protected:
  // D10 0.800, D11 1.000, D12 1.025, D13 2.500, D14 0.000 with -D0.025.
  void SetUp() override {
    DrillFileTest::SetUp();
    LoadApertures("5\r\n1 32 32\r\n1 40 40\r\n1 41 41\r\n1 100 100\r\n1 0 0\r\n");
    settings_.options.scaleDrill = Number("0.025");
    board_.rack.given = true;
    board_.rack.bits = {{3, 0.8L, -1, -1}, {7, 1.0L, 0.05L, 0.10L}, {12, 2.5L, -1, -1}};
  }
};

// D11 and D12 go to T7; D10 returns after them.
constexpr std::string_view kBoard =
    "G54D10*X1Y1D03*G54D11*X2Y1D03*X3Y1D03*G54D12*X4Y1D03*G54D10*X5Y1D03*G54D13*X6Y1D03*M02*";

TEST_F(RackConversionTest, DrillsOfOneBitAreOneToolWithTheRacksNumber) {
  struct Case {
    const char* what;
    std::uint8_t order;
    std::string drill;
  };
  const std::vector<Case> cases = {
      // by the bits' sizes; D12 follows D11 inside T7
      {"ascending", kAscendingOrder,
       "T3C0.800\r\nX000001Y000001\r\nX000005Y000001\r\n"
       "T7C1.000\r\nX000002Y000001\r\nX000003Y000001\r\nX000004Y000001\r\n"
       "T12C2.500\r\nX000006Y000001\r\n"},
      // the larger bits first; inside T7 the larger D12 first, D11 wrapping behind it
      {"descending", kDescendingOrder,
       "T12C2.500\r\nX000006Y000001\r\n"
       "T7C1.000\r\nX000004Y000001\r\nX000002Y000001\r\nX000003Y000001\r\n"
       "T3C0.800\r\nX000005Y000001\r\nX000001Y000001\r\n"},
      // the input's order: a new tool line only where the bit changes
      {"chaotic", kChaoticOrder,
       "T3C0.800\r\nX000001Y000001\r\n"
       "T7C1.000\r\nX000002Y000001\r\nX000003Y000001\r\nX000004Y000001\r\n"
       "T3C0.800\r\nX000005Y000001\r\nT12C2.500\r\nX000006Y000001\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.sortOrder = c.order;
    EXPECT_EQ(Drill(kBoard), "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\n" + c.drill + "M30\r\n");
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
    EXPECT_EQ(made_.drill.holes, 6);
    EXPECT_EQ(made_.drill.firstTool[12], 7u);  // the merged D-code knows its tool
    RemoveWorkFile("TAVRIN.TMP");
  }
}

TEST_F(RackConversionTest, TheChangedSizesAreKeptForTheReport) {
  settings_.options.metallize = true;  // the rack holds what is drilled: 0.9, 1.1, 1.125, 2.6
  board_.rack.bits = {{3, 0.9L, -1, -1}, {7, 1.1L, -1, -1}, {12, 2.6L, -1, -1}};
  Drill(kBoard);
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  ASSERT_EQ(made_.drill.rackChanges.size(), 1u);  // only 1.125 changed
  const RackChange& change = made_.drill.rackChanges[0];
  EXPECT_NEAR(static_cast<double>(change.source), 1.125, 1e-9);
  EXPECT_EQ(change.number, 7);
  EXPECT_EQ(change.diameterText.str(), "1.100");
  EXPECT_EQ(change.holes, 1);
}

TEST_F(RackConversionTest, EveryDrillWithoutABitIsNamedAndNothingIsWritten) {
  board_.rack.bits = {{3, 0.8L, -1, -1}};
  Put("board.drl", "older");
  Put("board.gbr", kBoard);
  // one line per size, by size; the fitted 0.800 and the unsized 0.000 pass
  ExpectRefusal(Convert(),
                "No drill in the rack for 1.000 mm (D11, 2 holes)!\r\n"
                "No drill in the rack for 1.025 mm (D12, 1 hole)!\r\n"
                "No drill in the rack for 2.500 mm (D13, 1 hole)!\r\n");
  EXPECT_EQ(Get("board.drl"), "older");
}

TEST_F(RackConversionTest, DrillsOfOneSizeWithoutABitShareTheirLine) {
  board_.rack.bits = {{3, 0.8L, -1, -1}};
  LoadApertures("3\r\n1 100 100\r\n1 100 100\r\n1 32 32\r\n");
  Put("board.gbr", "G54D10*X1Y1D03*G54D11*X2Y1D03*X3Y1D03*G54D12*X4Y1D03*M02*");
  ExpectRefusal(Convert(), "No drill in the rack for 2.500 mm (D10, D11, 3 holes)!\r\n");
}

TEST_F(RackConversionTest, ADrillOfNoSizeKeepsItsWarningAndAFreePlace) {
  // D14 (0.000) is not fitted; it takes T1, the lowest place the rack leaves free
  EXPECT_EQ(Drill("G54D14*X1Y1D03*G54D10*X2Y1D03*M02*"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.000\r\nX000001Y000001\r\n"
            "T3C0.800\r\nX000002Y000001\r\nM30\r\n");
  EXPECT_FALSE(outcome_.ended) << outcome_.screen;
  EXPECT_EQ(made_.drill.firstTool[14], 1u);
}

}  // namespace
}  // namespace tavrin
