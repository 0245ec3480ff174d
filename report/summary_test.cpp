#include "report/summary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "dosfile/buffered_file.h"
#include "host/console.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"
#include "testkit/pty.h"
#include "testkit/screen_texts.h"
#include "testkit/test_values.h"
#include "testkit/testkit.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

namespace tavrin {
namespace {

using testkit::Number;
using testkit::Pair;
using testkit::Rule;

// What the code shows on standard output when that is a pipe, as code page
// 866 bytes (the box-drawing line piece is 0xC4).
std::string ConsoleText(const std::function<void()>& show) {
  testkit::PtyResult result = testkit::RunWithPipe(
      [&] {
        host::ConsoleReset();
        show();
        return 0;
      },
      {"LC_ALL=ru_RU.CP866"});
  EXPECT_EQ(result.exitStatus, 0);
  return result.output;
}

TEST(ShortNumber, DropsTrailingZerosAndPoint) {
  struct Case {
    std::string_view value, text;
  } cases[] = {
      {"10", "10"},        // an integer loses its point
      {"0.025", "0.025"},  // ten decimals, then the zeros go
      {"0", "0"},          // zero
      {"-0.05", "-0.05"},  // the sign stays
      {"2.5", "2.5"},      // one decimal
      {"100", "100"},      // zeros before the point stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShortNumber(Number(c.value)).view(), c.text) << c.value;
    EXPECT_EQ(NumberFormat.decimals, 255);
  }
}

TEST(ShowElapsedTime, SpellsHoursMinutesAndSeconds) {
  struct Case {
    std::int32_t seconds;
    std::string_view text;
  } cases[] = {
      {3725, "1 hour 2 minutes"},    // seconds are not shown once hours are
      {3600, "1 hour "},             // the blank after the hours stays
      {7322, "2 hours 2 minutes"},   // plurals
      {125, "2 minutes 5 seconds"},  // minutes and seconds
      {120, "2 minutes "},           // full minutes, no seconds
      {60, "1 minute "},             // one minute
      {61, "1 minute 1 second"},     // singular second
      {59, "59 seconds"},            // seconds alone
      {1, "1 second"},               // singular
      {0, "0 seconds"},              // nothing at all still says so
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleText([&] { ShowElapsedTime(LongintToReal6(c.seconds)); }), c.text)
        << c.seconds;
  }
}

// The options block on a pipe: a move to column 35 becomes blanks.
class ShowOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override { SetWordDelimiters(kRunDelimiters); }

  static std::string Block(const std::vector<std::string>& lines) {
    return testkit::Plain(testkit::OptionsBlock(lines), false);
  }
  // The block of settings_ for a Gerber input.
  std::string Shown() const {
    return ConsoleText([this] { ShowOptions(settings_, false); });
  }

  RunSettings settings_;
};

TEST_F(ShowOptionsTest, ShowsTwoItemsToALine) {
  settings_.config.comment = "MACHINE 2";
  settings_.options.apertureFile = "C:\\CAM\\HOLES.GAP";
  settings_.options.scaleX = settings_.options.scaleY = Number("10");
  settings_.options.scaleDrill = Number("0.025");
  EXPECT_EQ(Shown(), Block({Pair("Comment: MACHINE 2", "Absolute mode"),
                            Pair("Apertures: C:HOLES.GAP", "Scale coordinates: 10"),
                            Pair("Scale drills: 0.025", "Ascending D-code sort")}));
}

TEST_F(ShowOptionsTest, DefaultsShowModeAndSortOnly) {
  EXPECT_EQ(Shown(), Block({Pair("Absolute mode", "Ascending D-code sort")}));
}

TEST_F(ShowOptionsTest, ScalesOfTheAxesApartAndMetallization) {
  settings_.options.mode = kIncrementalMode;
  settings_.options.scaleX = Number("2");
  settings_.options.scaleY = Number("3");
  settings_.options.metallize = true;
  settings_.options.sortOrder = kChaoticOrder;
  settings_.config.metallization = kReal6Zero;
  // An odd number of items leaves the last line to be ended after the loop;
  // on a pipe the move to column 35 is written as blanks.
  EXPECT_EQ(Shown(),
            Block({Pair("Incremental mode", "Scale by X: 2"),
                   Pair("Scale by Y: 3", "Metallization: +0"), Pair("Chaotic D-code sort", "")}));
}

TEST_F(ShowOptionsTest, OnlyTheScaleThatDiffersAndANegativeCorrection) {
  settings_.options.scaleX = Number("2");
  settings_.options.metallize = true;
  settings_.config.metallization = Number("-0.05");
  settings_.options.sortOrder = kDescendingOrder;
  EXPECT_EQ(Shown(), Block({Pair("Absolute mode", "Scale by X: 2"),
                            Pair("Metallization: -0.05", "Descending D-code sort")}));
}

TEST_F(ShowOptionsTest, ALongItemTakesTheWholeLine) {
  settings_.options.apertureFile = "C:\\CAM\\APERTURES.GAP";
  settings_.config.comment = "A COMMENT THAT RUNS PAST COLUMN 33";
  EXPECT_EQ(Shown(), Block({"Comment: A COMMENT THAT RUNS PAST COLUMN 33",
                            Pair("Absolute mode", "Apertures: C:APERTURES.GAP"),
                            Pair("Ascending D-code sort", "")}));
}

// The tool table from what the drill writer wrote: its tools in the file's
// order, each with the diameter text of its tool line, and the holes.
class ShowToolTableTest : public testkit::DrillFileTest {
 protected:
  // The table of the board converted with the settings.
  std::string TableOf(std::string_view gerber) {
    Drill(gerber);
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
    return ConsoleText([this] { ShowToolTable(made_.drill); });
  }
  // count flashes of dcode, each at its own place.
  static std::string Flashes(int dcode, int count) {
    std::string gerber = "G54D" + std::to_string(dcode) + "*";
    for (int i = 1; i <= count; ++i)
      gerber += "X" + std::to_string(i) + "Y" + std::to_string(dcode) + "D03*";
    return gerber;
  }

  static std::string Table(const std::string& rows, std::string_view total) {
    return testkit::Plain(Rule(26) + " File Information " + Rule(26) + "\r\n" +
                              "\t\t  N     DIAMETER           COUNT\r\n\r\n" + rows +
                              "\tTOTAL   \t\t\t" + std::string(total) + "\r\n" + Rule(70) + "\r\n",
                          false);
  }
};

TEST_F(ShowToolTableTest, OneRowPerToolLinedUpOnTabStops) {
  LoadApertures("2\r\n1 32 32\r\n1 40 40\r\n");
  settings_.options.scaleDrill = Number("0.025");
  settings_.options.sortOrder = kDescendingOrder;  // D11 is tool 1, D10 tool 2
  EXPECT_EQ(TableOf(Flashes(10, 5) + Flashes(11, 123) + "M02*"),
            Table("\t\t  1        1.000\t     123\r\n"
                  "\t\t  2        0.800\t       5\r\n"
                  "\r\n",
                  "     128"));
}

TEST_F(ShowToolTableTest, MetallizationIsAddedAndANegativeDrillShownAsZero) {
  LoadApertures("3\r\n1 32 32\r\n1 40 40\r\n1 60 60\r\n");
  settings_.options.metallize = true;
  settings_.config.metallization = Number("-50");
  EXPECT_EQ(TableOf(Flashes(10, 1) + Flashes(12, 1) + "M02*"),
            Table("\t\t  1        0.000\t       1\r\n"
                  "\t\t  2       10.000\t       1\r\n"
                  "\r\n",
                  "       2"));
}

TEST_F(ShowToolTableTest, NoHitsNoRowsAndNoBlankLine) {
  const DrillResult nothing;
  EXPECT_EQ(ConsoleText([&] { ShowToolTable(nothing); }), Table("", "       0"));
}

TEST(TravelLine, GivesWholeMillimetresAndTheShareWithOneDecimal) {
  struct Case {
    double before, after;  // DRL units
    const char* line;
  } cases[] = {
      // 48812 mm and 5805 mm
      {19217323.0, 2285433.0, "Travel: 48812 mm, optimized 5805 mm (11.9%)"},
      // no travel at all: nothing was shortened
      {0.0, 0.0, "Travel: 0 mm, optimized 0 mm (100.0%)"},
      // 0.508 mm is 1 mm; the share to the nearest tenth
      {200.0, 200.0, "Travel: 1 mm, optimized 1 mm (100.0%)"},
      {100000.0, 333.0, "Travel: 254 mm, optimized 1 mm (0.3%)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TravelLine({c.before, c.after}).view(), c.line);
  }
}

TEST(RackChangeLine, TheSourceTheBitAndTheChange) {
  struct Case {
    RackChange change;
    const char* line;
  } cases[] = {
      // an inch footprint's 1.0017 onto the 1.000 bit in place 7
      {{1.0017L, 7, 1.0L, "1.000", 24}, "Rack: 1.0017 mm -> T07 1.000 (-0.0017), 24 holes"},
      // a larger bit: the change with its plus sign; one hole
      {{0.59L, 3, 0.6L, "0.600", 1}, "Rack: 0.5900 mm -> T03 0.600 (+0.0100), 1 hole"},
      // a two-digit place as it stands
      {{2.45L, 42, 2.5L, "2.500", 3}, "Rack: 2.4500 mm -> T42 2.500 (+0.0500), 3 holes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RackChangeLine(c.change).view(), c.line);
  }
}

}  // namespace
}  // namespace tavrin
