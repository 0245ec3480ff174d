#include "options/option_set.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "testkit/test_values.h"
#include "textnum/words.h"

namespace tavrin {
namespace {

using testkit::CaseName;
using testkit::Number;

// The whole record compared field by field, so that an option that also
// touches a field it should leave alone is caught.
void ExpectSameOptions(const OptionSet& got, const OptionSet& want, std::string_view line) {
  EXPECT_EQ(got.mode, want.mode) << line;
  EXPECT_EQ(got.configFile.view(), want.configFile.view()) << line;
  EXPECT_EQ(got.apertureFile.view(), want.apertureFile.view()) << line;
  EXPECT_EQ(got.logFile.view(), want.logFile.view()) << line;
  EXPECT_EQ(got.scaleX.bytes, want.scaleX.bytes) << line;
  EXPECT_EQ(got.scaleY.bytes, want.scaleY.bytes) << line;
  EXPECT_EQ(got.scaleDrill.bytes, want.scaleDrill.bytes) << line;
  EXPECT_EQ(got.metallize, want.metallize) << line;
  EXPECT_EQ(got.sortOrder, want.sortOrder) << line;
  EXPECT_EQ(got.dialogStart, want.dialogStart) << line;
  EXPECT_EQ(got.optimizePath, want.optimizePath) << line;
  EXPECT_EQ(got.drillMap, want.drillMap) << line;
  EXPECT_EQ(got.excellonCopy, want.excellonCopy) << line;
  EXPECT_EQ(got.rackFile.view(), want.rackFile.view()) << line;
  EXPECT_TRUE(got.excellonFormat == want.excellonFormat) << line;
  EXPECT_EQ(got.drillFile.view(), want.drillFile.view()) << line;
}

struct ParseCase {
  std::string_view line;
  bool commandLine;
  bool accepted;
  std::function<void(OptionSet&)> expect;  // applied to the defaults
  bool manual = false;
};

class ParseOptionsTest : public ::testing::TestWithParam<ParseCase> {
 protected:
  void SetUp() override { SetWordDelimiters(kRunDelimiters); }
};

TEST_P(ParseOptionsTest, FillsTheRecordWordByWord) {
  const ParseCase& c = GetParam();
  OptionSet options;
  bool manual = false;
  EXPECT_EQ(ParseOptions(c.line, options, c.commandLine, nullptr, &manual), c.accepted) << c.line;
  OptionSet want;
  if (c.expect) c.expect(want);
  ExpectSameOptions(options, want, c.line);
  EXPECT_EQ(manual, c.manual) << c.line;
}

auto Nothing = [](OptionSet&) {};

// The case's text in a failure report.
void PrintTo(const ParseCase& c, std::ostream* os) {
  *os << '"' << c.line << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseOptionsTest,
    ::testing::Values(
        // The typical run: the input name is skipped, both scales and the drill scale set.
        ParseCase{" BOARD -AHOLES -S10 -D0.025", true, true,
                  [](OptionSet& o) {
                    o.apertureFile = "HOLES";
                    o.scaleX = o.scaleY = Number("10");
                    o.scaleDrill = Number("0.025");
                  }},
        // A line without words is accepted at once.
        ParseCase{"   ", true, true, Nothing},
        // The dash is optional behind the file name.
        ParseCase{"BOARD AHOLES", true, true, [](OptionSet& o) { o.apertureFile = "HOLES"; }},
        // "/" separates words; the last of two modes wins.
        ParseCase{"B -MA/-SX2 -MA -MI", true, true,
                  [](OptionSet& o) {
                    o.scaleX = Number("2");
                    o.mode = kIncrementalMode;
                  }},
        // Each axis on its own.
        ParseCase{"B -SX2 -SY3", true, true,
                  [](OptionSet& o) {
                    o.scaleX = Number("2");
                    o.scaleY = Number("3");
                  }},
        // -S sets both, a later -SY only Y.
        ParseCase{"B -S2 -SY3", true, true,
                  [](OptionSet& o) {
                    o.scaleX = Number("2");
                    o.scaleY = Number("3");
                  }},
        // A later -S overrides an earlier -SY.
        ParseCase{"B -SY3 -S2", true, true,
                  [](OptionSet& o) { o.scaleX = o.scaleY = Number("2"); }},
        // A zero scale is accepted.
        ParseCase{"B -S0", true, true, [](OptionSet& o) { o.scaleX = o.scaleY = kReal6Zero; }},
        // A negative scale is refused and stays in scaleX only.
        ParseCase{"B -S-1", true, false, [](OptionSet& o) { o.scaleX = Number("-1"); }},
        // "-S" without a number is an error; the failed read leaves zero.
        ParseCase{"B -S", true, false, [](OptionSet& o) { o.scaleX = kReal6Zero; }},
        // "-SX" without a number likewise.
        ParseCase{"B -SX", true, false, [](OptionSet& o) { o.scaleX = kReal6Zero; }},
        // "-D" alone is an error, read as a number into the drill scale.
        ParseCase{"B -D", true, false, [](OptionSet& o) { o.scaleDrill = kReal6Zero; }},
        // The three sort orders; the last wins.
        ParseCase{"B -DD", true, true, [](OptionSet& o) { o.sortOrder = kDescendingOrder; }},
        ParseCase{"B -DD -DC", true, true, [](OptionSet& o) { o.sortOrder = kChaoticOrder; }},
        ParseCase{"B -DD -DA", true, true, [](OptionSet& o) { o.sortOrder = kAscendingOrder; }},
        // A drill scale.
        ParseCase{"B -D5", true, true, [](OptionSet& o) { o.scaleDrill = Number("5"); }},
        // "-DA5" is read as a number and fails.
        ParseCase{"B -DA5", true, false, [](OptionSet& o) { o.scaleDrill = kReal6Zero; }},
        // Unknown mode letters, a bare "-M", "-?" with an argument, a lone "-", unknown letters.
        ParseCase{"B -MX", true, false, Nothing}, ParseCase{"B -M", true, false, Nothing},
        ParseCase{"B -?X", true, false, Nothing}, ParseCase{"B -", true, false, Nothing},
        ParseCase{"B -Z", true, false, Nothing},
        // The words before a rejected one have taken effect.
        ParseCase{"B -MM -Q -MI", true, false, [](OptionSet& o) { o.metallize = true; }},
        // "-C" and "-G" alone empty their names; "-C -MM" as well.
        ParseCase{"B -C -G -MM", true, true,
                  [](OptionSet& o) {
                    o.configFile.clear();
                    o.logFile.clear();
                    o.metallize = true;
                  }},
        // Names as given (the line is upper-cased before).
        ParseCase{"B -CX.CFG -GRUN.LOG", true, true,
                  [](OptionSet& o) {
                    o.configFile = "X.CFG";
                    o.logFile = "RUN.LOG";
                  }},
        // Metallization off again, dialog start on.
        ParseCase{"B -MM -MN -?", true, true, [](OptionSet& o) { o.dialogStart = true; }},
        // Word 1 is an option: no input name, and "BOARD" is option B, an error.
        ParseCase{"-MA BOARD", true, false, Nothing},
        // "DOC" on the command line asks for the manual, with or without dash.
        ParseCase{"B -DOC", true, true, Nothing, true},
        ParseCase{"-DOC", true, true, Nothing, true}, ParseCase{"B DOC", true, true, Nothing, true},
        // A configuration line: keyword, file name and DOC skipped, -C taken.
        ParseCase{"OPTIONS BOARD -MM -DOC -CX.CFG", false, true,
                  [](OptionSet& o) {
                    o.metallize = true;
                    o.configFile = "X.CFG";
                  }},
        // Word 2 of a configuration line is read when it starts with "-".
        ParseCase{"OPTIONS -MI", false, true, [](OptionSet& o) { o.mode = kIncrementalMode; }},
        // Word 3 without a dash is an option there.
        ParseCase{"OPTIONS -MI AHOLES", false, true,
                  [](OptionSet& o) {
                    o.mode = kIncrementalMode;
                    o.apertureFile = "HOLES";
                  }},
        // A bad option in a configuration line.
        ParseCase{"OPTIONS -Q", false, false, Nothing},
        // The three switches on, each touching its own field only.
        ParseCase{"B -O", true, true, [](OptionSet& o) { o.optimizePath = true; }},
        ParseCase{"B -V", true, true, [](OptionSet& o) { o.drillMap = true; }},
        ParseCase{"B -E", true, true, [](OptionSet& o) { o.excellonCopy = true; }},
        // Off again behind on; the last word wins.
        ParseCase{"B -O -V -E -ON -VN -EN", true, true, Nothing},
        ParseCase{"B -ON -O", true, true, [](OptionSet& o) { o.optimizePath = true; }},
        // In a configuration line as on the command line.
        ParseCase{"OPTIONS -O -V -E", false, true,
                  [](OptionSet& o) { o.optimizePath = o.drillMap = o.excellonCopy = true; }},
        // Any other letter behind the switch is refused.
        ParseCase{"B -OX", true, false, Nothing}, ParseCase{"B -VNN", true, false, Nothing},
        ParseCase{"B -EY", true, false, Nothing},
        // The rack file's name as written; the extension is added later.
        ParseCase{"B -RSHOP", true, true, [](OptionSet& o) { o.rackFile = "SHOP"; }},
        // "-RN" behind a rack drops it again: the default, no rack.
        ParseCase{"B -RSHOP.RCK -RN", true, true, Nothing},
        // The configuration file's line names a rack as the command line does.
        ParseCase{"OPTIONS -RMILL", false, true, [](OptionSet& o) { o.rackFile = "MILL"; }},
        // The drill file's name as written; ".DRL" is added later.
        ParseCase{"B -WOUT\\TOP", true, true, [](OptionSet& o) { o.drillFile = "OUT\\TOP"; }},
        // "-W" alone gives the drill file the input's name again.
        ParseCase{"B -WTOP.DRL -W", true, true, Nothing},
        // The Excellon format in full: unit, the zeros the numbers keep, the digits.
        ParseCase{"B -XINCH,TZ,2.4", true, true,
                  [](OptionSet& o) {
                    o.excellonFormat = {true, ExcellonUnit::Inch, ExcellonZeros::Trailing, 2, 4};
                  }},
        // The unit alone, and the unit with the digits but no zeros.
        ParseCase{"B -XMETRIC", true, true,
                  [](OptionSet& o) {
                    o.excellonFormat = {true, ExcellonUnit::Metric, {}, 0, 0};
                  }},
        ParseCase{"B -XMETRIC,3.3", true, true,
                  [](OptionSet& o) {
                    o.excellonFormat = {true, ExcellonUnit::Metric, {}, 3, 3};
                  }},
        ParseCase{"B -XMETRIC,LZ", true, true,
                  [](OptionSet& o) {
                    o.excellonFormat = {true, ExcellonUnit::Metric, ExcellonZeros::Leading, 0, 0};
                  }},
        // Refused: no unit, a dangling comma, zeros behind the digits, seven
        // digits, a digit count without its point, more fields.
        ParseCase{"B -X", true, false, Nothing}, ParseCase{"B -XINCH,", true, false, Nothing},
        ParseCase{"B -XINCH,2.4,TZ", true, false, Nothing},
        ParseCase{"B -XINCH,TZ,7.3", true, false, Nothing},
        ParseCase{"B -XINCH,TZ,24", true, false, Nothing},
        ParseCase{"B -XINCH,TZ,2.4,X", true, false, Nothing}),
    [](const ::testing::TestParamInfo<ParseCase>& p) { return CaseName(p.param.line, p.index); });

TEST(OptionDefaults, AreThoseOfAPlainRun) {
  const OptionSet o;
  EXPECT_EQ(o.mode, kAbsoluteMode);
  EXPECT_EQ(o.configFile.view(), "TAVRIN.CFG");
  EXPECT_TRUE(o.apertureFile.empty());
  EXPECT_TRUE(o.logFile.empty());
  EXPECT_EQ(o.scaleX.bytes, kReal6One.bytes);
  EXPECT_EQ(o.scaleY.bytes, kReal6One.bytes);
  EXPECT_EQ(o.scaleDrill.bytes, kReal6One.bytes);
  EXPECT_FALSE(o.metallize);
  EXPECT_EQ(o.sortOrder, kAscendingOrder);
  EXPECT_FALSE(o.dialogStart);
  EXPECT_FALSE(o.optimizePath);
  EXPECT_FALSE(o.drillMap);
  EXPECT_FALSE(o.excellonCopy);
  EXPECT_FALSE(o.excellonFormat.given);
  const ConfigValueSet v;
  // 0.1 exactly as the six bytes of the format.
  EXPECT_EQ(v.metallization.bytes, (Real6::FromBytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C).bytes));
  EXPECT_EQ(v.logSizeLimit, 15000);
  EXPECT_EQ(v.defaultExtension.view(), ".GBR");
  EXPECT_TRUE(v.comment.empty());
  const RunSettings settings;
  EXPECT_FALSE(settings.manualRequested);
  EXPECT_EQ(settings.lineEnd, kLineEndCrLf);  // before any file was read
}

TEST(NormalizeExtension, PutsTheDotInFrontAndCutsToFour) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"drl", ".drl"},    // dot added, case kept
      {"TXT1", ".TXT"},   // dot added, then cut
      {".GERB", ".GER"},  // already dotted, cut
      {".X", ".X"},       // short and dotted
      {"", ""},           // empty stays empty
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeExtension(c.in).view(), c.out) << c.in;
}

TEST(TrimLeadingBlanks, RemovesBlanksAndTabsInFrontOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {" \t  A B ", "A B "},  // blanks and tabs mixed
      {"\t\t", ""},           // nothing but white space
      {"AB", "AB"},           // nothing to remove
  };
  for (const Case& c : cases) {
    ShortString<60> text(c.in);
    TrimLeadingBlanks(text);
    EXPECT_EQ(text.view(), c.out) << c.in;
  }
}

TEST(OptionList, HasTwentyNineLinesOfFiftyNineCharacters) {
  // Each line is 59 characters, then CR LF and the "$" that ends the message.
  for (std::string_view line : kOptionListLines) EXPECT_EQ(line.size(), 59u + 3u) << line;
  EXPECT_EQ(std::size(kOptionListLines), 29u);
}

}  // namespace
}  // namespace tavrin
