// The Excellon reader: what it takes for a file of each kind, the number format rules with their
// sources and refusals, the tools it makes, and the line the options block shows.
#include "convert/excellon_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/conversion.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "report/summary.h"
#include "testkit/conversion_fixture.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

using testkit::Hit;

class ExcellonReaderTest : public testkit::ConversionTest {
 protected:
  void SetUp() override {
    NameRun();
    board_.kind = InputKind::Excellon;
  }

  // Reads board.gbr holding text; what the reader recorded is kept in hits_.
  testkit::StepOutcome Read(std::string_view text) {
    Put("board.gbr", text);
    board_.apertures = Apertures{};
    hits_ = HitSummary{};
    return testkit::RunStep([this] {
      hits_ = ReadExcellon(board_.names.input, board_.names.hits, board_.apertures, settings_, 0,
                           board_.toolList);
    });
  }

  // Reads, sorts and writes; the drill file's text, or the screen of the end.
  std::string Drill(std::string_view text) {
    Put("board.gbr", text);
    board_.apertures = Apertures{};
    const testkit::StepOutcome outcome = Convert();
    if (outcome.ended) return "ended: " + outcome.screen;
    RemoveWorkFile("TAVRIN.TMP");
    return Get("board.drl");
  }

  bool Detected(std::string_view text) {
    Put("board.gbr", text);
    return InputIsExcellon(board_.names.input);
  }

  HitSummary hits_;
};

// A metric header with trailing zeros kept (leading ones left out), 3.3.
constexpr std::string_view kMetricTz = "M48\nMETRIC,TZ\nT1C0.8\n%\n";
// An inch header with leading zeros kept, 2.4, two tools.
constexpr std::string_view kInchLz = "M48\nINCH,LZ\nT01C0.0320\nT02C0.040\n%\n";

TEST_F(ExcellonReaderTest, WhichFilesAreExcellon) {
  struct Case {
    const char* what;
    std::string_view text;
    bool excellon;
  };
  const std::vector<Case> cases = {
      {"a header", "M48\nINCH\nT1C0.03\n%\nT1\nX1.0Y1.0\nM30\n", true},
      // Allegro, PADS and older OrCAD: no M48, the unit or a tool first
      {"G90 M72 first", "G90 M72\nT1\nX010000Y010000\nM30\n", true},
      {"INCH,TZ first", "INCH,TZ\nT01C0.035\nX1000Y1000\nM30\n", true},
      {"a tool selection", "T01\nX010000Y010000\nM30\n", true},
      // a comment may hold a "*"; it is no frame
      {"comment with a star", "; ** drill file **\nM48\nMETRIC\n%\nM30\n", true},
      // Gerber always has a "*" in its first frame
      {"RS-274-D", "G54D10*\nX100Y100D03*\nM02*\n", false},
      {"extended Gerber", "%FSLAX24Y24*%\n%MOIN*%\n", false},
      // coordinates before any sign of Excellon
      {"bare coordinates", "X1000Y1000\nT1\nM30\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Detected(c.text), c.excellon) << c.what;
}

struct AcceptedCase {
  const char* what;
  std::string text;
  std::vector<Hit> hits;  // D-codes from 10 in the order the sizes were defined
};

TEST_F(ExcellonReaderTest, EveryConstructGivesItsHits) {
  const std::string mm(kMetricTz);
  const std::string inch(kInchLz);
  const std::vector<AcceptedCase> cases = {
      // trailing zeros kept, 3.3: the digits are 0.001 mm; 25.4 mm is 10000 units
      {"metric TZ", mm + "T1\nX25400Y-12700\nM30\n", {{10, 10000, -5000}}},
      // leading zeros kept, 2.4: the digits stand from the left of the field
      {"inch LZ",
       inch + "T01\nX01Y005\nT02\nX-0001Y+0002\nM30\n",
       {{10, 10000, 5000}, {11, -100, 200}}},
      // inch with trailing zeros kept: the digits are 0.0001 inch
      {"inch TZ", "M48\nINCH,TZ\nT1C0.03\n%\nT1\nX123Y-45\nM30\n", {{10, 123, -45}}},
      // metric with leading zeros kept and a digit pattern, 4.2
      {"metric LZ 4.2", "M48\nMETRIC,LZ,0000.00\nT1C1\n%\nT1\nX00254\nM30\n", {{10, 10000, 0}}},
      // the zeros word left out: a pattern alone; full-width numbers need no zeros fact
      {"pattern, full width",
       "M48\nMETRIC,000.000\nT1C1.0\n%\nT1\nX025400Y000000\nM30\n",
       {{10, 10000, 0}}},
      // decimal points are read as written, whatever the format says
      {"decimals", mm + "T1\nX25.4Y-2.54\nX.0254\nM30\n", {{10, 10000, -1000}, {10, 10, -1000}}},
      // a number of zeros only is 0 in any format, even without a unit
      {"zeros", "M48\nT1C0\n%\nT1\nX0Y000\nM30\n", {{10, 0, 0}}},
      // rounded once to 0.0001 inch, halves away from zero
      {"rounding", mm + "T1\nX0.00127Y-0.00127\nX0.001269\nM30\n", {{10, 1, -1}, {10, 0, -1}}},
      // coordinates are modal: an X alone keeps the last Y
      {"modal", mm + "T1\nX2.54Y5.08\nX5.08\nM30\n", {{10, 1000, 2000}, {10, 2000, 2000}}},
      // incremental: summed exactly in the file's unit, converted once (two
      // half units are one, not two rounded up)
      {"G91",
       mm + "G91\nT1\nX0.00127\nX0.00127\nY2.54\nM30\n",
       {{10, 1, 0}, {10, 1, 0}, {10, 1, 1000}}},
      {"ICI,ON",
       "M48\nMETRIC,TZ\nICI,ON\nT1C0.8\n%\nT1\nX2.54\nX2.54\nM30\n",
       {{10, 1000, 0}, {10, 2000, 0}}},
      // G93 sets the origin the later positions count from
      {"origin", mm + "G93X2.54Y2.54\nT1\nX2.54Y0\nM30\n", {{10, 2000, 1000}}},
      // a repeat: the last hole n times, each one step further
      {"repeat", mm + "T1\nX0Y0\nR2X2.54\nM30\n", {{10, 0, 0}, {10, 1000, 0}, {10, 2000, 0}}},
      // header words that change no position, M71 in the body before the first hole
      {"header words",
       "M48\nVER,1\nFMAT,2\nDETECT,ON\nATC,ON\nTCST,OFF\nMETRIC,TZ\nT1F00S00C0.8\nM95\nM71\n"
       "G90 G05\nT1\nX2540\nM30\n",
       {{10, 1000, 0}}},
      // slots and routed paths make no hole; a route's bare coordinates are moves
      {"slots and routes",
       mm + "T1\nX2.54Y0G85X5.08Y0\nG00X0Y0\nM15\nG01X2.54Y0\nM16\nX5.08Y5.08\nG05\nX0Y2.54\nM30\n",
       {{10, 0, 1000}}},
      // KiCad's end: T0 puts the tool away
      {"T0", mm + "T1\nX0Y0\nT0\nM30\n", {{10, 0, 0}}},
      // anything after the end code is ignored
      {"after M30", mm + "T1\nX0Y0\nM30\nX1Y1 garbage\n", {{10, 0, 0}}},
      // joined files: a later M48 has its own facts, tools keep their sizes
      {"joined",
       mm + "T1\nX2.54\nM30\nM48\nINCH,LZ\nT2C0.0315\n%\nT2\nX01\nT1\nX01\nM30\n",
       {{10, 1000, 0}, {11, 10000, 0}, {10, 10000, 0}}},
      // a tool defined in the body before its first hole; blanks and CR LF
      {"body definition",
       "M48\r\nMETRIC,TZ\r\n%\r\nT3C1.5 \r\n X 2540\r\nM30\r\n",
       {{10, 1000, 0}}},
  };
  for (const AcceptedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const testkit::StepOutcome outcome = Read(c.text);
    ASSERT_FALSE(outcome.ended) << outcome.screen;
    EXPECT_EQ(Hits(), c.hits);
    RemoveWorkFile("TAVRIN.TMP");
  }
}

TEST_F(ExcellonReaderTest, SlotsAreCountedWithTheFirstOnesPlace) {
  ASSERT_FALSE(Read(std::string(kMetricTz) +
                    "T1\nX2.54Y0G85X5.08Y0\nG00X0Y2.54\nM15\nG01X2.54Y0\nM16\nM30\n")
                   .ended);
  EXPECT_EQ(hits_.slots, 2);
  ASSERT_EQ(hits_.undrilledSlots.size(), 2u);
  // The G85 slot from end to end; the routed path by its first segment.
  const Slot& g85 = hits_.undrilledSlots[0];
  EXPECT_EQ(std::vector<int>({g85.x1, g85.y1, g85.x2, g85.y2}),
            std::vector<int>({1000, 0, 2000, 0}));
  const Slot& route = hits_.undrilledSlots[1];
  EXPECT_EQ(std::vector<int>({route.x1, route.y1, route.x2, route.y2}),
            std::vector<int>({0, 1000, 1000, 0}));
  EXPECT_EQ(hits_.count, 0);
  RemoveWorkFile("TAVRIN.TMP");
  // With -L the G85 slot and the straight route segment become holes.
  settings_.options.drillSlots = true;
  ASSERT_FALSE(Read(std::string(kMetricTz) +
                    "T1\nX2.54Y0G85X5.08Y0\nG00X0Y2.54\nM15\nG01X2.54Y0\nM16\nM30\n")
                   .ended);
  EXPECT_EQ(hits_.slots, 2);
  EXPECT_TRUE(hits_.undrilledSlots.empty());
  EXPECT_EQ(hits_.count, hits_.slotHoles);
  EXPECT_GT(hits_.count, 4);
  RemoveWorkFile("TAVRIN.TMP");
}

struct RefusedCase {
  const char* what;
  std::string text;
  std::string screen;
};

TEST_F(ExcellonReaderTest, EachRefusalAtItsLine) {
  const std::string mm(kMetricTz);
  const std::string format =
      " (Unknown number format).\a\r\nGive the format with -X, as in -XINCH,TZ,2.4\r\n";
  const std::vector<RefusedCase> cases = {
      // no unit: integer coordinates could be either
      {"no unit", "M48\nT1C0\n%\nT1\nX1000Y1000\nM30\n", "Error at line: 5" + format},
      // the zeros are unknown and a number is not of the full width
      {"no zeros", "M48\nINCH\nT1C0.03\n%\nT1\nX010000Y010000\nX1000\nM30\n",
       "Error at line: 7" + format},
      // more digits than the format holds
      {"too many digits", mm + "T1\nX1234567\nM30\n", "Error at line: 6" + format},
      // a header and a comment that disagree
      {"unit disagrees",
       "M48\n;FORMAT={3:3/ absolute / inch / suppress trailing zeros}\nMETRIC\n%\n",
       "Error at line: 3" + format},
      // two digit patterns
      {"digits disagree", "M48\n;FILE_FORMAT=2:5\nINCH,LZ,00.0000\n%\n",
       "Error at line: 3" + format},
      // a hole of a tool without a size, and after T0
      {"unknown tool", mm + "T5\nX0Y0\nM30\n", "Error at line: 6 (Unknown tool).\a\r\n"},
      {"after T0", mm + "T1\nX0Y0\nT0\nX0Y0\nM30\n", "Error at line: 8 (Unknown tool).\a\r\n"},
      // patterns and text would make holes the reader cannot place
      {"pattern", mm + "T1\nX0Y0\nM25\nM30\n", "Error at line: 7 (Unknown command).\a\r\n"},
      {"text", mm + "M97,HELLO\nM30\n", "Error at line: 5 (Unknown command).\a\r\n"},
      // cut off: no end code, or inside a number
      {"no end", mm + "T1\nX0Y0\n", "Error at line: 6 (Unexpected end of file).\a\r\n"},
      {"in a number", mm + "T1\nX0Y0\nM3", "Error at line: 7 (Unexpected end of file).\a\r\n"},
      // line 1 is named as a line, there are no frames
      {"line 1", "M48,X\n", "Error at line: 1 (Unknown sumbol).\a\r\n"},
      // a repeat of more holes than the work file can hold, refused before one is written
      {"huge repeat", mm + "T1\nX0Y0\nR2774444444\nM30\n",
       "Error at line: 7 (Number overflow).\a\r\n"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusal(Read(c.text), c.screen);
  }
}

TEST_F(ExcellonReaderTest, TheOptionOverridesTheHeaderAndReadsAHeaderlessFile) {
  ASSERT_TRUE(ParseExcellonFormat("INCH,TZ,2.4", settings_.options.excellonFormat));
  // The header says METRIC,LZ: -X wins for every fact it gives.
  ASSERT_FALSE(Read("M48\nMETRIC,LZ\nT1C0.0315\n%\nT1\nX100Y-5\nM30\n").ended);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{10, 100, -5}}));
  RemoveWorkFile("TAVRIN.TMP");
  ASSERT_FALSE(Read("T1C0.0315\nX100Y-5\nM30\n").ended);
  EXPECT_EQ(Hits(), (std::vector<Hit>{{10, 100, -5}}));
  RemoveWorkFile("TAVRIN.TMP");
}

TEST_F(ExcellonReaderTest, ToolsOfOneDrillShareOneSortedByTheDrill) {
  // T2 is larger than T1, T4 smaller; T3 of 0.0315 inch is 0.8001 mm, drilled as T1 is.
  const std::string drl = Drill(
      "M48\nMETRIC,TZ\nT1C0.8\nT2C1.2\nT4C0.3\n%\nT2\nX1.0Y1.0\nT1\nX2.0Y2.0\n"
      "M30\nM48\nINCH,TZ\nT3C0.0315\n%\nT3\nX0.1Y0.1\nT4\nX0.2Y0.2\nM30\n");
  EXPECT_EQ(drl,
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.300\r\nX002000Y002000\r\nT2C0.800\r\n"
            "X000787Y000787\r\nX001000Y001000\r\nT3C1.200\r\nX000394Y000394\r\nM30\r\n");
  // 0.0315 inch is 0.8001 mm, drilled as 0.800 with T1: one tool of the file;
  // the file's names stand behind each internal drill.
  EXPECT_EQ(made_.hits.sourceTools[10].view(), "T1");
  EXPECT_EQ(made_.hits.sourceTools[13].view(), "T3");
}

TEST_F(ExcellonReaderTest, NonPlatedToolsGetNoMetallization) {
  settings_.options.metallize = true;
  // KiCad's file of both kinds joined: the second section is non-plated.
  const std::string drl = Drill(
      "M48\n; #@! TF.FileFunction,Plated,1,2,PTH\nMETRIC\nT1C0.8\n%\nT1\nX1.0Y1.0\nM30\n"
      "M48\n; #@! TF.FileFunction,NonPlated,1,2,NPTH\nMETRIC\nT1C3.0\n%\nT1\nX2.0Y2.0\nM30\n");
  EXPECT_NE(drl.find("T1C0.900\r\n"), std::string::npos) << drl;
  EXPECT_NE(drl.find("T2C3.000\r\n"), std::string::npos) << drl;
  EXPECT_NE(testkit::RunStep([this] {
              ShowReaderWarnings(made_.hits, settings_);
            }).screen.find("Warning: non-plated holes, no metallization added!"),
            std::string::npos);
}

TEST_F(ExcellonReaderTest, AToolOfNoSizeIsNamedAsTheFileNamesIt) {
  Drill(std::string(kMetricTz) + "T05C0\nX0Y0\nM30\n");
  const std::string screen =
      testkit::RunStep([this] {
        ShowSizeWarnings(board_.apertures, made_.drill, &made_.hits.sourceTools);
      }).screen;
  EXPECT_NE(screen.find("Warning: T05 has no size (tool T1)!"), std::string::npos) << screen;
}

// A tool list sizes the tools that the file selects but never defines;
// the file's own sizes win, and a tool in neither is still refused.
TEST_F(ExcellonReaderTest, AToolListSizesTheToolsTheFileLeavesUndefined) {
  Put("tools.txt",
      "Drill sizes of board.drl\r\n"  // not a tool line: ignored
      "T1 0.8mm\r\n"
      "t2\t.0394 IN\r\n"     // any case, a tab, a blank before the unit
      "T3 35mil\r\n"         // 0.889 mm
      "T4 1.2\r\n"           // the drill file's unit
      "T1 9.9mm\r\n"         // a later line of a listed tool: the first counts
      "T5 0.8 mm holes\r\n"  // more behind the unit: ignored
      "T6 -1mm\r\n");        // a negative size: ignored
  ASSERT_FALSE(testkit::RunStep([this] {
                 board_.toolList = LoadExcellonToolList(DosName("TOOLS.TXT"));
               }).ended);
  ASSERT_EQ(board_.toolList.tools.size(), 4u);
  struct Case {
    const char* what;
    std::string text;
    std::string drill;  // the drill file's tool lines, or the refusal's screen
  };
  const std::string hole = "X0Y0\n";
  const std::vector<Case> cases = {
      {"mm, inch and mil units",
       "M48\nMETRIC\n%\nT1\n" + hole + "T2\n" + hole + "T3\n" + hole + "M30\n",
       "T1C0.800 T2C0.889 T3C1.001"},
      // a size without a unit is in the section's unit: inch here
      {"the file's unit", "M48\nINCH\n%\nT4\n" + hole + "M30\n", "T1C30.480"},
      // the file's own size wins over the list's
      {"defined in the file", "M48\nMETRIC\nT1C1.5\n%\nT1\n" + hole + "M30\n", "T1C1.500"},
      // listed without a unit in a file that gives none: no guess
      {"no unit anywhere", "T4\nX0Y0\nM30\n",
       "Error at line: 2 (Unknown number format).\a\r\nGive the format with -X, as in "
       "-XINCH,TZ,2.4\r\n"},
      // in neither the file nor the list
      {"not listed", "M48\nMETRIC\n%\nT5\n" + hole + "M30\n",
       "Error at line: 5 (Unknown tool).\a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.drill.starts_with("Error")) {
      ExpectRefusal(Read(c.text), c.drill);
      continue;
    }
    const std::string drl = Drill(c.text);
    std::string tools;
    for (std::size_t at = drl.find("\nT"); at != std::string::npos; at = drl.find("\nT", at + 1)) {
      if (!tools.empty()) tools += ' ';
      tools += drl.substr(at + 1, drl.find('\r', at) - at - 1);
    }
    EXPECT_EQ(tools, c.drill) << drl;
  }
  // A missing list sizes nothing: a board whose file sizes its tools is read as ever.
  ASSERT_FALSE(testkit::RunStep([this] {
                 board_.toolList = LoadExcellonToolList(DosName("NOLIST.GAP"));
               }).ended);
  EXPECT_TRUE(board_.toolList.tools.empty());
}

TEST_F(ExcellonReaderTest, TheLookTellsEachFactsSource) {
  struct Case {
    const char* what;
    std::string text;
    bool option;
    std::string line;
  };
  const std::vector<Case> cases = {
      // one line gives everything
      {"one line", "M48\nMETRIC,TZ,000.000\n%\nX1Y1\n", false,
       "Excellon: METRIC, trailing zeros kept, 3.3 (line 2)"},
      // KiCad: the comment gives the zeros and digits, the header line the unit
      {"KiCad", "M48\n;FORMAT={3:3/ absolute / metric / suppress trailing zeros}\nMETRIC\n%\n",
       false, "Excellon: METRIC (line 3), LZ (line 2), 3.3 (line 2)"},
      // no zeros and the unit's digits
      {"by unit", "M48\nINCH\n%\nX1.0\n", false,
       "Excellon: INCH (line 2), zeros not given, 2.4 (by unit)"},
      // -X for the unit, the file for the rest
      {"option", "M48\nMETRIC,LZ\n;FILE_FORMAT=2:5\n%\n", true,
       "Excellon: INCH (-X), LZ (line 2), 2.5 (line 3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.excellonFormat = ExcellonFormat{};
    if (c.option) {
      ASSERT_TRUE(ParseExcellonFormat("INCH", settings_.options.excellonFormat));
    }
    Put("board.gbr", c.text);
    EXPECT_EQ(ExcellonFormatLine(LookAtExcellonFormat(board_.names.input, settings_)).view(),
              c.line);
  }
}

}  // namespace
}  // namespace tavrin
