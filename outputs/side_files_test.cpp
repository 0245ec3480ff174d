// The side files' shared pieces: the drill text read back and checked, the escaping of names.
#include "outputs/side_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/option_set.h"
#include "testkit/conversion_fixture.h"
#include "testkit/test_values.h"

namespace tavrin {
namespace {

class ReadDrillFileBackTest : public testkit::ConversionTest {
 protected:
  void SetUp() override {
    NameRun();
    LoadApertures("2\r\n1 32 32\r\n1 40 40\r\n");
    settings_.options.scaleDrill = testkit::Number("0.025");
    Put("board.gbr", "G54D10*X1Y2D03*X3Y4D03*G54D11*X5Y6D03*M02*");
    ASSERT_FALSE(Convert().ended);
    written_ = Get("board.drl");
  }

  // Reads text back in place of the drill file: the lines handed on, each
  // as its kind and numbers, and how the reading ended.
  testkit::StepOutcome ReadBack(const std::string& text, std::string& handed) {
    Put("board.drl", text);
    handed.clear();
    return testkit::RunStep([&] {
      const SideFileRun side = Side();
      ReadDrillFileBack(side, [&](const DrlLine& line) {
        if (line.kind == DrlLineKind::Tool) {
          handed += "T" + std::to_string(line.tool) + " ";
        } else {
          handed += std::to_string(line.x) + "," + std::to_string(line.y) + " ";
        }
      });
    });
  }

  std::string written_;
};

// The text as the writer wrote it comes through whole; any change the run
// could meet (another program writing the file meanwhile) ends it, whatever
// line it is in, before a consumer sees a line that breaks its tables.
TEST_F(ReadDrillFileBackTest, OnlyTheTextAsWrittenComesThrough) {
  ASSERT_EQ(written_,
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.800\r\nX000001Y000002\r\nX000003Y000004\r\n"
            "T2C1.000\r\nX000005Y000006\r\nM30\r\n");
  struct Case {
    const char* what;
    std::string from, to;  // the change to the written text
  };
  const std::vector<Case> changed = {
      {"a hole outside its tool's extent", "X000003Y000004", "X000009Y000004"},
      {"a hole too many", "X000003Y000004\r\n", "X000003Y000004\r\nX000002Y000003\r\n"},
      {"a hole too few", "X000003Y000004\r\n", ""},
      {"a hole before the first tool", "M72\r\n", "M72\r\nX000001Y000002\r\n"},
      {"a hole beyond the file's range", "X000005Y000006", "X1000005Y000006"},
      {"a line that is no drill line", "X000003Y000004", "X00000AY000004"},
      {"another tool number", "T2C", "T3C"},
      {"another drill", "T2C1.000", "T2C1.100"},
      {"a tool too many", "M30\r\n", "T3C1.200\r\nM30\r\n"},
      {"no end", "M30\r\n", ""},
      {"no end and a last hole too many", "M30\r\n", "X000005Y000006"},
  };
  std::string handed;
  testkit::StepOutcome outcome = ReadBack(written_, handed);
  EXPECT_FALSE(outcome.ended) << outcome.screen;
  EXPECT_EQ(handed, "T1 1,2 3,4 T2 5,6 ");
  // Line ends of another kind are read as the same lines.
  std::string lf = written_;
  for (std::size_t at = lf.find("\r\n"); at != std::string::npos; at = lf.find("\r\n", at)) {
    lf.erase(at, 1);
  }
  outcome = ReadBack(lf, handed);
  EXPECT_FALSE(outcome.ended) << outcome.screen;
  EXPECT_EQ(handed, "T1 1,2 3,4 T2 5,6 ");
  for (const Case& c : changed) {
    SCOPED_TRACE(c.what);
    std::string text = written_;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    outcome = ReadBack(text, handed);
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.screen, "Drill file changed while read back!\n");
  }
}

TEST(EscapeName, ControlCharactersBecomeQuestionMarksAndMarkupIsEscaped) {
  struct Case {
    std::string name;  // code page 866
    const char* plain;
    const char* xml;
  };
  const std::vector<Case> cases = {
      // a line feed would start a line of its own in the XNC header
      {"PCT\n%\n.GBR", "PCT?%?.GBR", "PCT?%?.GBR"},
      // ESC and 0x01 cannot stand in XML at all; neither can 127
      {"A\x1B[1mB\x01.GBR", "A?[1mB?.GBR", "A?[1mB?.GBR"},
      {std::string("C\x7F\r\t.GBR"), "C???.GBR", "C???.GBR"},
      // the characters XML reserves, escaped in markup only
      {"A&B<C>D\"E'F", "A&B<C>D\"E'F", "A&amp;B&lt;C&gt;D&quot;E&apos;F"},
      // code page 866 letters stay themselves: bytes, or UTF-8 in markup
      {"\x8F\xAB.GBR", "\x8F\xAB.GBR", "\xD0\x9F\xD0\xBB.GBR"},
      // a NUL is a control character too
      {std::string("N\0L", 3), "N?L", "N?L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(EscapeName(c.name, NameMarkup::Plain), c.plain);
    EXPECT_EQ(EscapeName(c.name, NameMarkup::Xml), c.xml);
  }
}

}  // namespace
}  // namespace tavrin
