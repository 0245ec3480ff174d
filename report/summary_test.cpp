#include "report/summary.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "dosfile/buffered_file.h"
#include "host/console.h"
#include "options/option_set.h"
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
};

TEST_F(ShowOptionsTest, ShowsTwoItemsToALine) {
  ConfigValues.comment = "MACHINE 2";
  liveOptions.apertureFile = "C:\\CAM\\HOLES.GAP";
  liveOptions.scaleX = liveOptions.scaleY = Number("10");
  liveOptions.scaleDrill = Number("0.025");
  EXPECT_EQ(ConsoleText(ShowOptions),
            Block({Pair("Comment: MACHINE 2", "Absolute mode"),
                   Pair("Apertures: C:HOLES.GAP", "Scale coordinates: 10"),
                   Pair("Scale drills: 0.025", "Ascending D-code sort")}));
}

TEST_F(ShowOptionsTest, DefaultsShowModeAndSortOnly) {
  EXPECT_EQ(ConsoleText(ShowOptions), Block({Pair("Absolute mode", "Ascending D-code sort")}));
}

TEST_F(ShowOptionsTest, ScalesOfTheAxesApartAndMetallization) {
  liveOptions.mode = kIncrementalMode;
  liveOptions.scaleX = Number("2");
  liveOptions.scaleY = Number("3");
  liveOptions.metallize = true;
  liveOptions.sortOrder = kChaoticOrder;
  ConfigValues.metallization = kReal6Zero;
  // An odd number of items leaves the last line to be ended after the loop;
  // on a pipe the move to column 35 is written as blanks.
  EXPECT_EQ(ConsoleText(ShowOptions),
            Block({Pair("Incremental mode", "Scale by X: 2"),
                   Pair("Scale by Y: 3", "Metallization: +0"), Pair("Chaotic D-code sort", "")}));
}

TEST_F(ShowOptionsTest, OnlyTheScaleThatDiffersAndANegativeCorrection) {
  liveOptions.scaleX = Number("2");
  liveOptions.metallize = true;
  ConfigValues.metallization = Number("-0.05");
  liveOptions.sortOrder = kDescendingOrder;
  EXPECT_EQ(ConsoleText(ShowOptions),
            Block({Pair("Absolute mode", "Scale by X: 2"),
                   Pair("Metallization: -0.05", "Descending D-code sort")}));
}

TEST_F(ShowOptionsTest, ALongItemTakesTheWholeLine) {
  liveOptions.apertureFile = "C:\\CAM\\APERTURES.GAP";
  ConfigValues.comment = "A COMMENT THAT RUNS PAST COLUMN 33";
  EXPECT_EQ(ConsoleText(ShowOptions), Block({"Comment: A COMMENT THAT RUNS PAST COLUMN 33",
                                             Pair("Absolute mode", "Apertures: C:APERTURES.GAP"),
                                             Pair("Ascending D-code sort", "")}));
}

// The tool table from the writer's counters.
class ShowToolTableTest : public ::testing::Test {
 protected:
  void SetUp() override { SetWordDelimiters(kRunDelimiters); }

  // A D-code of the given size with its tool number and count, as the writer leaves it.
  static void Tool(int dcode, std::int16_t size, std::uint32_t tool, std::int32_t written) {
    ApertureEntry& e = *ApertureFor(dcode);
    e.shape = 1;
    e.size1 = e.size2 = size;
    e.diameter = LongintToReal6(size);
    e.tool = tool;
    e.written = written;
  }

  static std::string Table(const std::string& rows, std::string_view total) {
    return testkit::Plain(Rule(26) + " File Information " + Rule(26) + "\r\n" +
                              "\t\t  N     DIAMETER           COUNT\r\n\r\n" + rows +
                              "\tTOTAL   \t\t\t" + std::string(total) + "\r\n" + Rule(70) + "\r\n",
                          false);
  }
};

TEST_F(ShowToolTableTest, OneRowPerToolLinedUpOnTabStops) {
  liveOptions.scaleDrill = Number("0.025");
  Tool(10, 32, 2, 5);
  Tool(11, 40, 1, 123);
  ToolCounter = 3;
  TotalWritten = 128;
  EXPECT_EQ(ConsoleText(ShowToolTable), Table("\t\t  1        1.000\t     123\r\n"
                                              "\t\t  2        0.800\t       5\r\n"
                                              "\r\n",
                                              "     128"));
}

TEST_F(ShowToolTableTest, MetallizationIsAddedAndANegativeDrillShownAsZero) {
  liveOptions.metallize = true;
  ConfigValues.metallization = Number("-50");
  Tool(10, 32, 1, 1);
  Tool(12, 60, 2, 1);
  ToolCounter = 3;
  TotalWritten = 2;
  EXPECT_EQ(ConsoleText(ShowToolTable), Table("\t\t  1        0.000\t       1\r\n"
                                              "\t\t  2       10.000\t       1\r\n"
                                              "\r\n",
                                              "       2"));
}

TEST_F(ShowToolTableTest, NoHitsNoRowsAndNoBlankLine) {
  EXPECT_EQ(ConsoleText(ShowToolTable), Table("", "       0"));
}

}  // namespace
}  // namespace tavrin
