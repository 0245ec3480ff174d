// The drill file writer through the whole conversion: exact DRL bytes, scaling, tools, and what a
// failure leaves.
#include "convert/drill_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "convert/aperture_table.h"
#include "convert/drill_hit.h"
#include "convert/drl_format.h"
#include "convert/gerber_reader.h"
#include "convert/hit_sorter.h"
#include "convert/hit_summary.h"
#include "host/files.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"
#include "testkit/test_values.h"

namespace tavrin {
namespace {

using testkit::Number;

const std::string kHeader = "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\n";

using DrillWriterTest = testkit::DrillFileTest;

// A tool of the writer's table as number, D-code and holes, to compare tables whole.
struct ToolRow {
  std::uint32_t number;
  int dcode;
  std::int32_t count;
  friend bool operator==(const ToolRow&, const ToolRow&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ToolRow& t) {
    return os << "T" << t.number << " D" << t.dcode << " x" << t.count;
  }
};

std::vector<ToolRow> Tools(const DrillResult& drill) {
  std::vector<ToolRow> rows;
  for (const DrillTool& tool : drill.tools) rows.push_back({tool.number, tool.dcode, tool.count});
  return rows;
}

TEST_F(DrillWriterTest, TheManualsExampleGivesSevenLines) {
  struct Case {
    const char* what;
    bool metallize;
    const char* tool;
  };
  const std::vector<Case> cases = {
      // aperture size 32 times the drill scale 0.025
      {"plain", false, "T1C0.800\r\n"},
      // with "-MM" the default correction of 0.1 is added
      {"metallized", true, "T1C0.900\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadApertures("1\r\n1 32 32\r\n");
    settings_.options.scaleX = settings_.options.scaleY = Number("10");
    settings_.options.scaleDrill = Number("0.025");
    settings_.options.metallize = c.metallize;
    EXPECT_EQ(Drill("G54D10*X1225Y500D03*X1250Y500D03*M02*"),
              kHeader + c.tool + "X012250Y005000\r\nX012500Y005000\r\nM30\r\n");
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
    EXPECT_EQ(made_.drill.tools.size(), 1u);
    EXPECT_EQ(made_.drill.holes, 2);
  }
}

TEST_F(DrillWriterTest, ToolGroupsFollowTheSortOrder) {
  LoadApertures("3\r\n1 20 20\r\n1 30 30\r\n1 40 40\r\n");  // D10 < D11 < D12
  const std::string gerber = "G54D12*X1Y1D03*G54D10*X2Y2D03*G54D12*X3Y3D03*G54D10*X4Y4D03*";
  struct Case {
    const char* what;
    std::uint8_t order;
    std::string drill;
  };
  const std::vector<Case> cases = {
      // D10 first, D12 resuming after record 4 at record 1
      {"ascending", kAscendingOrder,
       "T1C20.000\r\nX000002Y000002\r\nX000004Y000004\r\n"
       "T2C40.000\r\nX000001Y000001\r\nX000003Y000003\r\n"},
      // D12 first, D10 resuming after record 3 at record 4
      {"descending", kDescendingOrder,
       "T1C40.000\r\nX000001Y000001\r\nX000003Y000003\r\n"
       "T2C20.000\r\nX000004Y000004\r\nX000002Y000002\r\n"},
      // the input's own order: a D-code that returns gets a new tool number
      {"chaotic", kChaoticOrder,
       "T1C40.000\r\nX000001Y000001\r\nT2C20.000\r\nX000002Y000002\r\n"
       "T3C40.000\r\nX000003Y000003\r\nT4C20.000\r\nX000004Y000004\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.sortOrder = c.order;
    EXPECT_EQ(Drill(gerber), kHeader + c.drill + "M30\r\n");
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
    RemoveWorkFile("TAVRIN.TMP");  // as the end of a run would
  }
}

TEST_F(DrillWriterTest, ChaoticToolsAreListedInTheFilesOrder) {
  LoadApertures("2\r\n1 20 20\r\n1 30 30\r\n");
  settings_.options.sortOrder = kChaoticOrder;
  EXPECT_EQ(Drill("G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*"),
            kHeader + "T1C20.000\r\nX000001Y000001\r\nT2C30.000\r\nX000002Y000002\r\n" +
                "T3C20.000\r\nX000003Y000003\r\nM30\r\n");
  EXPECT_EQ(Tools(made_.drill), (std::vector<ToolRow>{{1, 10, 1}, {2, 11, 1}, {3, 10, 1}}));
  EXPECT_EQ(made_.drill.firstTool[10], 1u);
  EXPECT_EQ(made_.drill.firstTool[11], 2u);
  EXPECT_EQ(made_.drill.firstTool[12], 0u);  // never written
  EXPECT_EQ(made_.drill.diameterText[10].str(), "20.000");
  EXPECT_EQ(made_.drill.holes, 3);
}

TEST_F(DrillWriterTest, NoHitGivesTheHeaderAndTrailerOnly) {
  LoadApertures("1\r\n1 20 20\r\n");
  EXPECT_EQ(Drill("G54D10*X1Y1D02*M02*"), kHeader + "M30\r\n");
  EXPECT_TRUE(made_.drill.tools.empty());
  EXPECT_EQ(made_.drill.holes, 0);
}

TEST_F(DrillWriterTest, DrillDiameters) {
  // D10 a round aperture of 32, D11 a custom one whose shape file stays above zero.
  Put("pad.cap", "G54D10*X5Y5D03*");
  struct Case {
    const char* what;
    const char* scale;
    bool metallize;
    const char* metallization;
    const char* gerber;
    const char* tool;
  };
  const std::vector<Case> cases = {
      // a negative drill is written as zero
      {"negative", "-0.5", false, "0.1", "G54D10*X1Y1D03*", "T1C0.000\r\n"},
      // a negative scale of a zero size is a plain zero, not "-0.000"
      {"negative zero", "-0.5", false, "0.1", "G54D11*X1Y1D03*", "T1C0.000\r\n"},
      // a custom aperture of size 0 shows the correction alone
      {"custom", "0.025", true, "0.1", "G54D11*X1Y1D03*", "T1C0.100\r\n"},
      // a correction that makes a small drill negative still gives zero
      {"correction", "0.025", true, "-1", "G54D10*X1Y1D03*", "T1C0.000\r\n"},
      // three decimals, rounded
      {"rounded", "0.0123456", false, "0.1", "G54D10*X1Y1D03*", "T1C0.395\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.scaleDrill = kReal6One;
    LoadApertures("2\r\n1 32 32\r\n6 PAD\r\n");
    settings_.options.scaleDrill = Number(c.scale);
    settings_.options.metallize = c.metallize;
    settings_.config.metallization = Number(c.metallization);
    EXPECT_EQ(Drill(c.gerber), kHeader + c.tool + "X000001Y000001\r\nM30\r\n");
    RemoveWorkFile("TAVRIN.TMP");
  }
}

TEST_F(DrillWriterTest, CoordinatesAreScaledAndPadded) {
  struct Case {
    const char* what;
    const char* scale;
    std::int32_t coordinate;
    const char* text;  // nullptr: the run ends with an overflow after scale
  };
  const std::vector<Case> cases = {
      // zero is six zeros
      {"zero", "1", 0, "000000"},
      // scale 1.0 writes the coordinate as read
      {"as read", "1", 32767, "032767"},
      // the sign goes first, then six digits
      {"negative", "1", -123, "-000123"},
      // a longer text stays whole
      {"long negative", "10", -32768, "-327680"},
      // 2.5 rounds to the even 2, 7.5 to the even 8
      {"tie down", "2.5", 1, "000002"},
      {"tie up", "2.5", 3, "000008"},
      // the exact product decides: 32767 * 30.5 = 999393.5 goes to 999394
      {"exact tie", "30.5", 32767, "999394"},
      // the largest that fits
      {"limit", "99.9999", 10000, "999999"},
      // one more does not
      {"over", "100", 10000, nullptr},
      {"under", "100", -10000, nullptr},
      // a scale just off 1.0 rounds and is checked
      {"near one", "1.0000001", 32767, "032767"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.scaleX = Number(c.scale);
    std::string line;
    testkit::StepOutcome outcome = testkit::RunStep([&] {
      char out[kLongestHoleLine];
      const std::int32_t x = ScaleCoordinate(settings_.options.scaleX, c.coordinate, ReadPlace{});
      line.assign(out, FormatHoleLine(x, 0, out));
    });
    if (c.text != nullptr) {
      EXPECT_FALSE(outcome.ended) << outcome.screen;
      EXPECT_EQ(line, std::string("X") + c.text + "Y000000\r\n");
    } else {
      EXPECT_TRUE(outcome.ended);
      EXPECT_EQ(outcome.screen, "Error at frame: 1 (Number overflow after scale).\n");
    }
  }
}

TEST_F(DrillWriterTest, TheYAxisHasItsOwnScale) {
  LoadApertures("1\r\n1 20 20\r\n");
  settings_.options.scaleX = Number("2");
  settings_.options.scaleY = Number("3");
  EXPECT_EQ(Drill("G54D10*X10Y-10D03*"), kHeader + "T1C20.000\r\nX000020Y-000030\r\nM30\r\n");
}

TEST_F(DrillWriterTest, ASuccessfulRunReplacesAnOlderDrillFileAndLeavesNoWorkFile) {
  LoadApertures("1\r\n1 20 20\r\n");
  Put("Board.drl", "an older drill file");
  Drill("G54D10*X1Y1D03*");
  EXPECT_FALSE(outcome_.ended) << outcome_.screen;
  // One drill file, whichever case its name has on disk, with the new text.
  std::vector<std::string> drills;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    std::string name = entry.path().filename().string();
    if (name == "Board.drl" || name == "board.drl") drills.push_back(name);
  }
  ASSERT_EQ(drills.size(), 1u);
  EXPECT_EQ(Get(drills[0]), kHeader + "T1C20.000\r\nX000001Y000001\r\nM30\r\n");
  testkit::StepOutcome end = testkit::RunStep([] { EndRun(); });
  EXPECT_TRUE(end.ended);
  EXPECT_EQ(end.status, 0);
  EXPECT_FALSE(Exists("tavrin.tmp"));
  EXPECT_FALSE(Exists("tavrin.tm2"));
}

TEST_F(DrillWriterTest, AFailedRunLeavesTheOlderDrillFileAsItWas) {
  LoadApertures("1\r\n1 20 20\r\n");
  Put("board.drl", "an older drill file");
  settings_.options.scaleX = Number("40");
  // The overflow is found at the hit and names the frame that makes it.
  EXPECT_EQ(Drill("G54D10*X1Y1D03*\r\nX30000Y1D03*\r\nM02*"), "an older drill file");
  EXPECT_TRUE(outcome_.ended);
  EXPECT_EQ(outcome_.status, 1);
  EXPECT_EQ(outcome_.screen, "Error at line: 2 (Number overflow after scale).\n");
  EXPECT_FALSE(Exists("tavrin.tmp"));
  EXPECT_FALSE(Exists("tavrin.tm2"));
}

TEST_F(DrillWriterTest, AShortFirstWorkFileIsAReadErrorNotAShortDrillFile) {
  LoadApertures("2\r\n1 20 20\r\n1 30 30\r\n");
  struct Case {
    const char* what;
    std::uint8_t order;
    std::uintmax_t keep;  // bytes of the first work file left after the read
  };
  const std::vector<Case> cases = {
      // the sorter finds the file short
      {"sorted, one record gone", kAscendingOrder, 3 * kDrillHitSize},
      // in record order the writer does
      {"chaotic, one record gone", kChaoticOrder, 3 * kDrillHitSize},
      // a record cut in the middle
      {"chaotic, half a record", kChaoticOrder, 3 * kDrillHitSize + 4},
      // nothing left at all
      {"sorted, empty", kDescendingOrder, 0},
  };
  // Only a work file with a name can be reached by another process: the
  // way of file systems without unnamed files.
  host::AllowUnnamedWorkFiles(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.sortOrder = c.order;
    Put("board.gbr", "G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*X4Y4D03*");
    Put("board.drl", "an older drill file");
    testkit::StepOutcome outcome = testkit::RunStep([&] {
      const HitSummary hits =
          ReadGerber(board_.names.input, board_.names.hits, board_.apertures, settings_, 0);
      // Another process cuts the work file short.
      std::filesystem::resize_file(dir_.file("tavrin.tmp"), c.keep);
      const SortPlan plan = SortHits(hits, board_.names.hits, board_.apertures, settings_);
      WriteDrillFile(board_.names, hits, plan, board_.apertures, settings_);
    });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1);
    // The read fault of DOS, under the work file's short name.
    EXPECT_EQ(outcome.screen, testkit::Plain("Can't read C:TAVRIN.TMP. Error DOS: 30!\a\r\n"));
    EXPECT_EQ(Get("board.drl"), "an older drill file");
    EXPECT_FALSE(Exists("tavrin.tmp"));
    EXPECT_FALSE(Exists("tavrin.tm2"));
  }
}

TEST_F(DrillWriterTest, ATakenSecondWorkFileNameIsLeftAlone) {
  LoadApertures("1\r\n1 20 20\r\n");
  Put("tavrin.tm2", "another run's drill text");
  EXPECT_EQ(Drill("G54D10*X1Y1D03*"), kHeader + "T1C20.000\r\nX000001Y000001\r\nM30\r\n");
  testkit::RunStep([] { EndRun(); });
  EXPECT_EQ(Get("tavrin.tm2"), "another run's drill text");
  EXPECT_FALSE(Exists("tavrin1.tm2"));
}

}  // namespace
}  // namespace tavrin
