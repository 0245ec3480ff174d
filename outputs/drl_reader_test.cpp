// The DRL reader: every line form decoded, and a written drill file read back hole by hole.
#include "outputs/drl_reader.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "base/run_names.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"
#include "testkit/test_values.h"

namespace tavrin {
namespace {

TEST(DecodeDrlLine, EveryLineForm) {
  struct Case {
    const char* text;
    DrlLineKind kind;
    std::uint32_t tool;
    std::int64_t thousandths;
    std::int32_t x;
    std::int32_t y;
  };
  const std::vector<Case> cases = {
      // the three header lines the writer puts first
      {"/DBGRID 1", DrlLineKind::Header, 5, 0, 0, 0},
      {"/DBUNIT 2", DrlLineKind::Header, 5, 0, 0, 0},
      {"M72", DrlLineKind::Header, 5, 0, 0, 0},
      // a tool line with its drill in thousandths
      {"T1C0.800", DrlLineKind::Tool, 1, 800, 0, 0},
      {"T12C12.345", DrlLineKind::Tool, 12, 12345, 0, 0},
      // the zero drill is a tool like any other
      {"T3C0.000", DrlLineKind::Tool, 3, 0, 0, 0},
      // fewer or more decimals than three: more are cut
      {"T2C1", DrlLineKind::Tool, 2, 1000, 0, 0},
      {"T2C1.23456", DrlLineKind::Tool, 2, 1234, 0, 0},
      // the padded coordinates, the sign in front of the padding or behind it
      {"X012250Y005000", DrlLineKind::Hole, 5, 0, 12250, 5000},
      {"X-000123Y000000", DrlLineKind::Hole, 5, 0, -123, 0},
      {"X00-123Y-999999", DrlLineKind::Hole, 5, 0, -123, -999999},
      {"X1234567Y1", DrlLineKind::Hole, 5, 0, 1234567, 1},
      {"M30", DrlLineKind::End, 5, 0, 0, 0},
      // what the writer never produces
      {"", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"T0C0.800", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"T1", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"T1C", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"T1C0.", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"T1C-0.100", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"X012250", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"X0122-50Y0", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"X-Y0", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"XY0", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"X1234567890Y0", DrlLineKind::Malformed, 5, 0, 0, 0},
      {"G05", DrlLineKind::Malformed, 5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::uint32_t current = 5;
    const DrlLine line = DecodeDrlLine(c.text, current);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.text.view(), c.text);
    EXPECT_EQ(current, c.tool);
    if (c.kind == DrlLineKind::Tool || c.kind == DrlLineKind::Hole) {
      EXPECT_EQ(line.tool, c.tool);
    }
    EXPECT_EQ(line.diameterThousandths, c.thousandths);
    EXPECT_EQ(line.x, c.x);
    EXPECT_EQ(line.y, c.y);
  }
}

TEST(DecodeDrlLine, AHoleBeforeAnyToolIsMalformed) {
  std::uint32_t current = 0;
  EXPECT_EQ(DecodeDrlLine("X000001Y000001", current).kind, DrlLineKind::Malformed);
}

TEST(DecodeDrlLine, TheDiameterTextIsKeptAsWritten) {
  std::uint32_t current = 0;
  EXPECT_EQ(DecodeDrlLine("T7C0.900", current).diameterText.view(), "0.900");
}

class DrlReaderTest : public testkit::ConversionTest {
 protected:
  // Every line of the file name, read through the reader.
  std::vector<DrlLine> ReadAll(std::string_view name) {
    DrlReader reader;
    OpenDrlReader(reader, ReadChannel, ReadChannelBlock, DosName(name).view());
    EXPECT_EQ(LastDosError, 0);
    std::vector<DrlLine> lines;
    for (;;) {
      DrlLine line = ReadDrlLine(reader);
      if (line.kind == DrlLineKind::EndOfFile) break;
      lines.push_back(line);
    }
    EXPECT_EQ(LastDosError, 0);
    CloseFile(ReadChannel);
    return lines;
  }
};

TEST_F(DrlReaderTest, ReadsTheWrittenDrillFileBack) {
  NameRun();
  LoadApertures("2\r\n1 32 32\r\n2 40 40\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  Put("board.gbr", "G54D10*X1225Y500D03*X-3Y-40D03*G54D11*X7Y8D03*M02*");
  ASSERT_FALSE(Convert().ended);
  const std::vector<DrlLine> lines = ReadAll("BOARD.DRL");
  ASSERT_EQ(lines.size(), 9U);
  const std::vector<DrlLineKind> kinds = {
      DrlLineKind::Header, DrlLineKind::Header, DrlLineKind::Header,
      DrlLineKind::Tool,   DrlLineKind::Hole,   DrlLineKind::Hole,
      DrlLineKind::Tool,   DrlLineKind::Hole,   DrlLineKind::End,
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].kind, kinds[i]) << i;
    EXPECT_EQ(lines[i].lineNumber, i + 1);
  }
  EXPECT_EQ(lines[3].diameterText.view(), "0.800");
  EXPECT_EQ(lines[4].x, 1225);
  EXPECT_EQ(lines[5].x, -3);
  EXPECT_EQ(lines[5].y, -40);
  EXPECT_EQ(lines[5].tool, 1U);
  EXPECT_EQ(lines[6].diameterThousandths, 1000);
  EXPECT_EQ(lines[7].tool, 2U);
}

TEST_F(DrlReaderTest, AnyLineEndAndALastLineWithoutOne) {
  Put("mixed.drl", "M72\nT1C0.800\rX1Y2\r\nX3Y4");
  const std::vector<DrlLine> lines = ReadAll("MIXED.DRL");
  ASSERT_EQ(lines.size(), 4U);
  EXPECT_EQ(lines[2].kind, DrlLineKind::Hole);
  EXPECT_EQ(lines[3].kind, DrlLineKind::Hole);
  EXPECT_EQ(lines[3].y, 4);
}

// Many blocks of text: lines cut at every place by a block's end, a CR LF
// split between two blocks, the writer's lines and the lenient ones.
TEST_F(DrlReaderTest, LinesAcrossBlockEndsComeWhole) {
  const std::vector<std::string> ends = {"\r\n", "\n", "\r", "\r\n", "\r\n"};
  std::string text = "M72\r\nT1C0.800\r\n";
  constexpr int kHoles = 20000;
  for (int i = 0; i < kHoles; ++i) {
    const int x = i % 3 == 0 ? -i : i;
    char line[32];
    // every seventh line in the lenient form, sign behind the padding
    if (i % 7 == 0 && x < 0) {
      std::snprintf(line, sizeof line, "X00-%dY%06d", -x, i);
    } else {
      std::snprintf(line, sizeof line, x < 0 ? "X-%06dY%06d" : "X%06dY%06d", x < 0 ? -x : x, i);
    }
    text += line + ends[static_cast<std::size_t>(i) % ends.size()];
  }
  text += "M30";
  Put("many.drl", text);
  const std::vector<DrlLine> lines = ReadAll("MANY.DRL");
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kHoles) + 3);
  for (int i = 0; i < kHoles; ++i) {
    const DrlLine& line = lines[static_cast<std::size_t>(i) + 2];
    ASSERT_EQ(line.kind, DrlLineKind::Hole) << i;
    EXPECT_EQ(line.x, i % 3 == 0 ? -i : i) << i;
    EXPECT_EQ(line.y, i) << i;
    EXPECT_EQ(line.lineNumber, static_cast<std::uint32_t>(i) + 3);
  }
  EXPECT_EQ(lines.back().kind, DrlLineKind::End);
}

// Hole lines in the writer's form with one byte of a digit changed, each
// between two good lines: whatever the byte, the reader's quick look at the
// six digits gives the line to the lenient decoder and its answer is that
// decoder's, and the good line after it is read as written.
TEST_F(DrlReaderTest, ADigitThatIsNotOneLeavesTheQuickPath) {
  const std::string good = "X012345Y-054321";
  // The bytes around '0' and '9', a letter, a blank, and bytes of the upper half.
  const std::string notDigits = std::string("/:a ") + '\xB0' + '\xB9' + '\xF9' + '\xFF';
  std::string text = "M72\r\nT1C0.800\r\n" + good + "\r\n";
  std::vector<std::string> changed;
  for (const std::size_t at : {1, 2, 4, 6, 9, 10, 12, 14}) {  // each digit's place, both numbers
    for (const char c : notDigits) {
      std::string line = good;
      line[at] = c;
      changed.push_back(line);
      text += line + "\r\n" + good + "\r\n";
    }
  }
  text += "M30\r\n";
  Put("bytes.drl", text);
  const std::vector<DrlLine> lines = ReadAll("BYTES.DRL");
  ASSERT_EQ(lines.size(), 4 + 2 * changed.size());
  for (std::size_t i = 0; i < changed.size(); ++i) {
    SCOPED_TRACE(changed[i]);
    const DrlLine& read = lines[3 + 2 * i];
    std::uint32_t tool = 1;
    const DrlLine decoded = DecodeDrlLine(changed[i], tool);
    EXPECT_EQ(read.kind, decoded.kind);
    EXPECT_EQ(read.x, decoded.x);
    EXPECT_EQ(read.y, decoded.y);
    const DrlLine& after = lines[4 + 2 * i];
    EXPECT_EQ(after.kind, DrlLineKind::Hole);
    EXPECT_EQ(after.x, 12345);
    EXPECT_EQ(after.y, -54321);
  }
}

TEST_F(DrlReaderTest, ALineLongerThanTheBlockIsMalformedAndTheLast) {
  Put("long.drl", "T1C0.800\r\nX" + std::string(200000, '1') + "Y1\r\nX000001Y000001\r\n");
  const std::vector<DrlLine> lines = ReadAll("LONG.DRL");
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[1].kind, DrlLineKind::Malformed);
}

TEST_F(DrlReaderTest, AnEmptyFileEndsAtOnce) {
  Put("empty.drl", "");
  EXPECT_TRUE(ReadAll("EMPTY.DRL").empty());
}

TEST_F(DrlReaderTest, AMissingFileLeavesItsCode) {
  DrlReader reader;
  OpenDrlReader(reader, ReadChannel, ReadChannelBlock, DosName("NONE.DRL").view());
  EXPECT_EQ(LastDosError, 2);
}

}  // namespace
}  // namespace tavrin
