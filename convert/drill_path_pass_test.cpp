// The path pass over written drill texts: exact orders through the conversion, the sorted-run
// path of large tools, lines it must not touch, and the travel line.
#include "convert/drill_path_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "convert/drill_path.h"
#include "dosfile/buffered_file.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"

namespace tavrin {
namespace {

const std::string kHeader = "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\n";

class DrillPathPassTest : public testkit::DrillFileTest {
 protected:
  // Runs the pass alone over a drill text, with the first work file as scratch.
  std::string Pass(const std::string& text, PathLimits limits) {
    Put("tavrin.tm2", text);
    Put("tavrin.tmp", "");
    OpenOnBuffer(WriteChannel, WriteChannelBlock, kUpdateMode, board_.names.drillText.view());
    OpenOnBuffer(ReadChannel, ReadChannelBlock, kUpdateMode, board_.names.hits.view());
    travel_ = TravelFigures{};
    outcome_ =
        testkit::RunStep([&] { travel_ = ShortenDrillPath(WriteChannel, ReadChannel, limits); });
    CloseFile(ReadChannel);
    CloseFile(WriteChannel);
    return Get("tavrin.tm2");
  }

  TravelFigures travel_;  // what the last Pass measured
};

TEST_F(DrillPathPassTest, EachToolStartsWhereThePreviousEndedInEverySortOrder) {
  const std::string gerber =
      "G54D10*X3Y0D03*X1Y0D03*X2Y0D03*G54D11*X1Y1D03*X4Y1D03*G54D10*X9Y0D03*M02*";
  struct Case {
    const char* what;
    std::uint8_t order;
    std::string drill;
  };
  const std::vector<Case> cases = {
      // Along the row from the near end; the second tool begins at its hole nearest (9,0).
      {"ascending", kAscendingOrder,
       "T1C20.000\r\nX000001Y000000\r\nX000002Y000000\r\nX000003Y000000\r\nX000009Y000000\r\n"
       "T2C30.000\r\nX000004Y000001\r\nX000001Y000001\r\n"},
      // From (4,1), where the first tool ended, the row is shortest from its far end.
      {"descending", kDescendingOrder,
       "T1C30.000\r\nX000001Y000001\r\nX000004Y000001\r\n"
       "T2C20.000\r\nX000001Y000000\r\nX000002Y000000\r\nX000003Y000000\r\nX000009Y000000\r\n"},
      // Every run of the input is a group of its own and keeps its place.
      {"chaotic", kChaoticOrder,
       "T1C20.000\r\nX000001Y000000\r\nX000002Y000000\r\nX000003Y000000\r\n"
       "T2C30.000\r\nX000004Y000001\r\nX000001Y000001\r\nT3C20.000\r\nX000009Y000000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadApertures("2\r\n1 20 20\r\n1 30 30\r\n");  // D10 drills 20, D11 drills 30
    settings_.options.sortOrder = c.order;
    settings_.options.optimizePath = true;
    EXPECT_EQ(Drill(gerber), kHeader + c.drill + "M30\r\n");
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
    EXPECT_TRUE(made_.drill.pathShortened);
    EXPECT_LT(made_.drill.travel.after, made_.drill.travel.before);
    RemoveWorkFile("TAVRIN.TMP");  // as the end of a run would
  }
}

TEST_F(DrillPathPassTest, WithoutTheOptionTheWritersOrderStays) {
  LoadApertures("1\r\n1 20 20\r\n");
  settings_.options.optimizePath = false;
  EXPECT_EQ(Drill("G54D10*X3Y0D03*X1Y0D03*X2Y0D03*M02*"),
            kHeader + "T1C20.000\r\nX000003Y000000\r\nX000001Y000000\r\nX000002Y000000\r\nM30\r\n");
  EXPECT_FALSE(made_.drill.pathShortened);
}

// A drill text of one or more tools of random holes (negative ones too), as the writer makes it.
std::string DrillText(const std::vector<int>& toolHits, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(-40000, 40000);
  std::string text = kHeader;
  char line[32];
  for (std::size_t t = 0; t < toolHits.size(); ++t) {
    text += "T" + std::to_string(t + 1) + "C0.800\r\n";
    for (int i = 0; i < toolHits[t]; ++i) {
      const int x = coordinate(random), y = coordinate(random);
      std::snprintf(line, sizeof line, "X%s%06dY%s%06d\r\n", x < 0 ? "-" : "", std::abs(x),
                    y < 0 ? "-" : "", std::abs(y));
      text += line;
    }
  }
  return text + "M30\r\n";
}

// The lines of a text, and the lines of each tool group sorted, to compare contents.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
std::vector<std::string> GroupsSorted(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  auto from = lines.begin();
  for (auto at = lines.begin(); at != lines.end(); ++at) {
    if (at->front() != 'X') {
      std::sort(from, at);
      from = at + 1;
    }
  }
  return lines;
}

TEST_F(DrillPathPassTest, LargeToolsGoThroughSortedRunsAndWindows) {
  struct Case {
    const char* what;
    std::vector<int> hits;
    PathLimits limits;
  };
  const std::vector<Case> cases = {
      // in memory, the usual way
      {"in memory", {3000}, {4000, 1000}},
      // three runs merged, windows of 500
      {"three runs", {3000}, {1000, 500}},
      // a run of one hole at the end, a tool in memory behind
      {"runs then memory", {2001, 700}, {1000, 300}},
      // windows of one hole: the Hilbert order alone
      {"windows of one", {1500}, {400, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = DrillText(c.hits, 5);
    const std::string shortened = Pass(text, c.limits);
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
    ASSERT_EQ(shortened.size(), text.size());
    EXPECT_EQ(GroupsSorted(shortened), GroupsSorted(text));
    EXPECT_LT(travel_.after, travel_.before * 0.2);
    // The same text again gives the same bytes.
    EXPECT_EQ(Pass(text, c.limits), shortened);
  }
}

TEST_F(DrillPathPassTest, LeavesWhatTheWriterWouldNotHaveWritten) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      // a short coordinate keeps its whole group as it is
      {"short number", kHeader + "T1C0.800\r\nX000003Y000000\r\nX1Y0\r\nX000001Y000000\r\nM30\r\n"},
      // a minus sign before zero would be lost when written again
      {"minus zero",
       kHeader + "T1C0.800\r\nX000003Y-000000\r\nX000001Y000000\r\nX000002Y000000\r\nM30\r\n"},
      // a line end of LF alone
      {"LF", kHeader + "T1C0.800\r\nX000003Y000000\nX000001Y000000\r\nX000002Y000000\r\nM30\r\n"},
      // holes before any tool line
      {"no tool", kHeader + "X000003Y000000\r\nX000001Y000000\r\nX000002Y000000\r\nM30\r\n"},
      // a text without M30 and without a last line end
      {"cut short", kHeader + "T1C0.800\r\nX000001Y000000\r\nX000003Y000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Pass(c.text, PathLimits{}), c.text);
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
  }
  // The good group behind a spoilt one is still ordered.
  const std::string mixed =
      kHeader + "T1C0.800\r\nX000003Y000000\r\nX1Y0\r\n" +
      "T2C0.900\r\nX000009Y000000\r\nX000004Y000000\r\nX000005Y000000\r\nM30\r\n";
  EXPECT_EQ(Pass(mixed, PathLimits{}),
            kHeader + "T1C0.800\r\nX000003Y000000\r\nX1Y0\r\n" +
                "T2C0.900\r\nX000004Y000000\r\nX000005Y000000\r\nX000009Y000000\r\nM30\r\n");
  // The spoilt group counts as it stays: 3 to its hole, then 1 + 1 + 4 against 6 + 5 + 1.
  EXPECT_DOUBLE_EQ(travel_.before, 15.0);
  EXPECT_DOUBLE_EQ(travel_.after, 9.0);
  // A spoilt group beyond memory is left as well, its sorted runs unused.
  const std::string large = DrillText({600}, 3);
  const std::string spoilt = large.substr(0, large.size() - 5) + "X1Y0\r\nM30\r\n";
  EXPECT_EQ(Pass(spoilt, {100, 50}), spoilt);
}

}  // namespace
}  // namespace tavrin
