// The Gerber reader on real files: which frames become hits, and the exact error reports.
#include "convert/gerber_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/errors.h"
#include "base/run_end.h"
#include "convert/aperture_table.h"
#include "convert/drill_hit.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "report/summary.h"
#include "testkit/conversion_fixture.h"
#include "testkit/test_values.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

using testkit::Hit;

class GerberReaderTest : public testkit::ConversionTest {
 protected:
  void SetUp() override {
    LoadApertures("3\r\n1 32 32\r\n1 40 40\r\n1 50 50\r\n");  // D10, D11, D12
    NameRun();
  }

  testkit::StepOutcome Read(std::string_view gerber) {
    Put("board.gbr", gerber);
    hits_ = HitSummary{};
    return testkit::RunStep([this] {
      hits_ = ReadGerber(board_.names.input, board_.names.hits, board_.apertures, settings_, 0);
    });
  }

  HitSummary hits_;  // what the last read recorded
};

struct AcceptedCase {
  const char* what;
  std::uint8_t mode;
  std::string gerber;
  std::vector<Hit> hits;
};

TEST_F(GerberReaderTest, FlashesAndZeroLengthDrawsBecomeHits) {
  const std::vector<AcceptedCase> cases = {
      // one selection, one flash
      {"flash", kAbsoluteMode, "G54D10*\r\nX100Y200D03*\r\n", {{10, 100, 200}}},
      // an omitted coordinate keeps its value
      {"modal axes",
       kAbsoluteMode,
       "G54D10*X50Y60D03*X100D03*Y70D03*",
       {{10, 50, 60}, {10, 100, 60}, {10, 100, 70}}},
      // D03 alone repeats the flash; an empty frame repeats it once more
      {"repeat", kAbsoluteMode, "G54D10*X5Y5D03*D03**", {{10, 5, 5}, {10, 5, 5}, {10, 5, 5}}},
      // a draw of non-zero length is dropped; the same draw again has zero length
      {"zero draw",
       kAbsoluteMode,
       "G54D11*X100Y100D01*X100Y100D01*D01*",
       {{11, 100, 100}, {11, 100, 100}}},
      // the D function is modal: a frame of coordinates flashes after D03
      {"modal flash", kAbsoluteMode, "G54D10*X1Y1D03*X2Y2*", {{10, 1, 1}, {10, 2, 2}}},
      // moves make nothing, and M02 leaves the move function in force
      {"moves", kAbsoluteMode, "G54D10*X1Y1D02*X3Y3D03*M02*X4Y4*", {{10, 3, 3}}},
      // files joined by copying: M02 does not stop the reading
      {"joined",
       kAbsoluteMode,
       "G54D10*X1Y1D03*M02*\x1a"
       "G54D12*X2Y2D03*M02*\x1a",
       {{10, 1, 1}, {12, 2, 2}}},
      // a selection frame alone makes no hit; a second "*" does
      {"selection frame",
       kAbsoluteMode,
       "G54D10*X7Y7D03*G54D11*G54D12**",
       {{10, 7, 7}, {12, 7, 7}}},
      // incremental mode adds each value to the running position
      {"incremental",
       kIncrementalMode,
       "G54D10*X10D03*X10D03*Y-5D03*",
       {{10, 10, 0}, {10, 20, 0}, {10, 20, -5}}},
      // blanks, Ctrl-Z and line breaks stand anywhere, even inside numbers and G54D
      {"blanks",
       kAbsoluteMode,
       "G 5\x1a"
       "4 D1\r\n0*X1 00Y\n\r2\r\r00D0 3*",
       {{10, 100, 200}}},
      // leading zeros are read as part of the integer
      {"leading zeros", kAbsoluteMode, "G54D010*X01225Y-0500D03*", {{10, 1225, -500}}},
      // a file that ends inside a frame of a selection only drops it quietly
      {"open selection", kAbsoluteMode, "G54D10*X1Y1D03*G54D11", {{10, 1, 1}}},
      // so does an open frame of G and M items, blanks and line ends
      {"open G and M", kAbsoluteMode, "G54D10*X1Y1D03*G5\r\n4D1 1M0 2\r\n \x1a", {{10, 1, 1}}},
      // and the line ends behind the last frame
      {"trailing line ends", kAbsoluteMode, "G54D10*X1Y1D03*\r\n\r\n", {{10, 1, 1}}},
      // a bare D-code selects its aperture as G54 does
      {"bare selection", kAbsoluteMode, "D12*X3Y3D03*D010*X4Y4D03*", {{12, 3, 3}, {10, 4, 4}}},
      // NUL bytes stand anywhere, as the padding behind M02 of a CAM tool's file
      {"NUL padding",
       kAbsoluteMode,
       std::string("G54D10*X1\0Y1D03*M02*\0\0\0\0", 24),
       {{10, 1, 1}}},
      // a D01 without coordinates after a move is a draw of no length: a hole
      {"draw in place", kAbsoluteMode, "G54D11*X1Y1D02*X5Y5D02*D01*", {{11, 5, 5}}},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.mode = c.mode;
    testkit::StepOutcome outcome = Read(c.gerber);
    EXPECT_FALSE(outcome.ended) << outcome.screen;
    EXPECT_EQ(outcome.screen, "");
    EXPECT_EQ(Hits(), c.hits);
    EXPECT_EQ(hits_.count, static_cast<std::int32_t>(c.hits.size()));
    RemoveWorkFile("TAVRIN.TMP");  // as the end of a run would
  }
}

TEST_F(GerberReaderTest, DrawsOfALengthAreSlotsAndADrawingSaysSo) {
  // Two real draws and no hole: slots of their aperture's width, no hole, a drawing.
  ASSERT_FALSE(Read("G54D11*X1Y1D02*X5Y5D01*X9Y5D01*X9Y5D02*").ended);
  EXPECT_EQ(hits_.count, 0);
  EXPECT_EQ(hits_.slots, 2);
  EXPECT_EQ(testkit::RunStep([this] { ShowReaderWarnings(hits_, settings_); }).screen,
            testkit::Plain("Warning: no holes, 2 draws: is this a drill drawing?\r\n"));
  RemoveWorkFile("TAVRIN.TMP");
  // With a hole the slot is named instead, at its first end, in millimetres.
  ASSERT_FALSE(Read("G54D11*X-2000Y0D02*X5Y5D01*X6Y6D03*").ended);
  EXPECT_EQ(
      testkit::RunStep([this] { ShowReaderWarnings(hits_, settings_); }).screen,
      testkit::Plain("Warning: 1 slots not drilled (first at X-5.080 Y0.000 mm), use -L!\r\n"));
  RemoveWorkFile("TAVRIN.TMP");
}

TEST_F(GerberReaderTest, AnyOtherDrillScaleAcceptsUndefinedDCodes) {
  settings_.options.scaleDrill = LongintToReal6(2);
  testkit::StepOutcome outcome = Read("G54D99*X1Y2D03*");
  EXPECT_FALSE(outcome.ended) << outcome.screen;
  EXPECT_EQ(Hits(), (std::vector<Hit>{{99, 1, 2}}));
}

struct ErrorCase {
  const char* what;
  std::uint8_t mode;
  std::string gerber;
  const char* screen;
};

TEST_F(GerberReaderTest, ErrorsNameTheirLineAndFrame) {
  const std::string prefix = "G54D10*X1Y1D03*\r\n";  // so the error stands on line 2
  const std::vector<ErrorCase> cases = {
      // a coordinate outside 16 bits
      {"overflow", kAbsoluteMode, "G54D10*X99999*", "Error at frame: 2 (Number overflow).\a\r\n"},
      // a number that is no longint
      {"bad number", kAbsoluteMode, "X99999999999*", "Error at frame: 1 (Bad number).\a\r\n"},
      // a decimal point cannot start an item
      {"point", kAbsoluteMode, "G54D10*X1.5*", "Error at frame: 2 (Unknown sumbol).\a\r\n"},
      // lower-case letters are no commands
      {"lower case", kAbsoluteMode, "x100*", "Error at frame: 1 (Unknown sumbol).\a\r\n"},
      // G other than 54
      {"G01", kAbsoluteMode, "G01*", "Error at frame: 1 (Unknown command).\a\r\n"},
      // a D-code below 10
      {"D5", kAbsoluteMode, "G54D5*", "Error at frame: 1 (Bad number).\a\r\n"},
      // the D function needs two digits
      {"D3", kAbsoluteMode, "G54D10*D3*", "Error at frame: 2 (Unknown command).\a\r\n"},
      // M other than 02
      {"M00", kAbsoluteMode, "M00*", "Error at frame: 1 (Unknown command).\a\r\n"},
      // a frame ends before any D function
      {"no D yet", kAbsoluteMode, "X100Y100*", "Error at frame: 1 (Unknown command).\a\r\n"},
      // a number text of 256 characters
      {"long text", kAbsoluteMode, "X" + std::string(256, '0') + "*",
       "Error at frame: 1 (Number overflow).\a\r\n"},
      // an undefined D-code at drill scale 1.0
      {"undefined", kAbsoluteMode, "G54D13*", "Error at frame: 1 (Unknown D-code).\a\r\n"},
      // a flash before any selection has no tool
      {"no aperture", kAbsoluteMode, "X1Y1D03*", "Error at frame: 1 (Unknown D-code).\a\r\n"},
      // nor a flash after M02 without a new selection
      {"after M02", kAbsoluteMode, prefix + "M02*X2Y2D03*",
       "Error at line: 2, frame: 2 (Unknown D-code).\a\r\n"},
      // an incremental position that leaves 16 bits
      {"running sum", kIncrementalMode, "G54D10*X30000D02*X30000D02*",
       "Error at frame: 3 (Number overflow).\a\r\n"},
      // the fourth frame of line 1
      {"frame 4", kAbsoluteMode, "G54D10*X1Y1D03*X2Y2D03*X3#",
       "Error at frame: 4 (Unknown sumbol).\a\r\n"},
      // the first frame of line 7; a run of line ends of any kind is one break
      {"line 7", kAbsoluteMode, "G54D10*\r\n\r\nD02*\r\nD02*\n\rD02*\r\rD02*\nD02*\r\n?",
       "Error at line: 7 (Unknown sumbol).\a\r\n"},
      // the third frame of line 5
      {"line 5 frame 3", kAbsoluteMode, prefix + "D02*\nD02*\nD02*\nX1*Y1*%",
       "Error at line: 5, frame: 3 (Unknown sumbol).\a\r\n"},
      // a file cut off inside a flash frame: the frame is named, not dropped
      {"cut-off flash", kAbsoluteMode, "G54D10*X1Y1D03*X2Y2D03",
       "Error at frame: 3 (Unexpected end of file).\a\r\n"},
      // the line end behind it does not move the place to a next line
      {"cut-off line", kAbsoluteMode, prefix + "X2Y2D03\r\n",
       "Error at line: 2 (Unexpected end of file).\a\r\n"},
      // a coordinate alone is enough
      {"cut-off X", kAbsoluteMode, "G54D10*X", "Error at frame: 2 (Unexpected end of file).\a\r\n"},
      // a D item and a selection behind it
      {"cut-off D", kAbsoluteMode, "G54D10*D02G54D11",
       "Error at frame: 2 (Unexpected end of file).\a\r\n"},
      // a number is tested by the byte after it, here on the next line
      {"next line", kAbsoluteMode, prefix + "X99999\r\n*",
       "Error at line: 3 (Number overflow).\a\r\n"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.mode = c.mode;
    ExpectRefusal(Read(c.gerber), c.screen);
  }
}

TEST_F(GerberReaderTest, AScaledOverflowNamesTheFrameOfItsHit) {
  struct Case {
    const char* what;
    const char* scaleX;
    const char* scaleY;
    const char* gerber;
    const char* screen;  // "" when the read is accepted
  };
  const std::vector<Case> cases = {
      // the flash on line 1 is the one out of range, not the last line read
      {"line 1", "40", "1", "G54D10*X30000Y1D03*\r\nX1Y1D03*\r\n\r\nD02*\r\nX2Y2D03*\r\nM02*",
       "Error at frame: 2 (Number overflow after scale).\a\r\n"},
      // the Y axis has its own scale; the third frame of line 2
      {"y axis", "1", "40", "G54D10*\r\nX1Y1D03*D02*Y-30000D03*\r\nX2Y2D03*",
       "Error at line: 2, frame: 3 (Number overflow after scale).\a\r\n"},
      // a draw of zero length is a hit and is checked
      {"zero draw", "40", "1", "G54D10*X30000D01*X30000D01*",
       "Error at frame: 3 (Number overflow after scale).\a\r\n"},
      // moves and real draws make no hit, so they are not checked
      {"no hit", "40", "1", "G54D10*X30000D02*X-30000D01*X1Y1D03*", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.scaleX = testkit::Number(c.scaleX);
    settings_.options.scaleY = testkit::Number(c.scaleY);
    testkit::StepOutcome outcome = Read(c.gerber);
    EXPECT_EQ(outcome.ended, *c.screen != 0);
    EXPECT_EQ(outcome.screen, testkit::Plain(c.screen));
    if (outcome.ended) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_FALSE(Exists("tavrin.tmp"));
    }
    RemoveWorkFile("TAVRIN.TMP");
    DisownRunFile(board_.names.hits);
  }
}

TEST_F(GerberReaderTest, MissingInputIsAFileError) {
  testkit::StepOutcome outcome = testkit::RunStep([this] {
    ReadGerber(DosName("NOWHERE.GBR"), board_.names.hits, board_.apertures, settings_, 0);
  });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.screen, "File C:NOWHERE.GBR not found!\n");
  EXPECT_FALSE(Exists("tavrin.tmp"));
}

TEST_F(GerberReaderTest, AShapeFileCheckWritesNothingAndTracksTheLowestPosition) {
  Put("pad.cap", "G54D10*X-30Y5D02*X10Y-20D01*X0Y0D03*");
  testkit::StepOutcome outcome = testkit::RunStep(
      [this] { hits_ = CheckShapeFile(DosName("PAD.CAP"), board_.apertures, settings_); });
  EXPECT_FALSE(outcome.ended) << outcome.screen;
  EXPECT_EQ(hits_.count, 0);
  EXPECT_EQ(hits_.lowestX, -30);
  EXPECT_EQ(hits_.lowestY, -20);
  EXPECT_FALSE(Exists("tavrin.tmp"));
}

TEST_F(GerberReaderTest, ATakenWorkFileNameIsLeftAloneAndAnotherTaken) {
  Put("tavrin.tmp", "another run's hits");
  testkit::StepOutcome outcome = Read("G54D10*X1Y1D03*");
  EXPECT_FALSE(outcome.ended) << outcome.screen;
  EXPECT_EQ(Get("tavrin.tmp"), "another run's hits");
  EXPECT_EQ(board_.names.hits, DosName("TAVRIN1.TMP"));
  EXPECT_EQ(GetWorkFile("TAVRIN1.TMP").size(), kDrillHitSize);
}

}  // namespace
}  // namespace tavrin
