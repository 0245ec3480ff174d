// The aperture file reader: the wheel's position to D-code map, the format rules and the failure
// texts.
#include "convert/aperture_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/aperture_table.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

struct Defined {
  int dcode, shape, size1, size2;
};

class ApertureFileTest : public testkit::ConversionTest {
 protected:
  // Loads text as HOLES.GAP; the failure text, or "" on success.
  std::string Load(std::string_view text) {
    apertures_ = Apertures{};
    Put("holes.gap", text);
    settings_.options.apertureFile = DosName("HOLES.GAP");
    String255 failure;
    outcome_ = testkit::RunStep(
        [&] { failure = LoadApertureFile(settings_.options.apertureFile, apertures_, settings_); });
    return failure.str();
  }

  // The D-codes with a shape, in D-code order.
  std::vector<int> DefinedDCodes() const {
    std::vector<int> codes;
    for (int d = kFirstDCode; d <= kLastDCode; ++d) {
      if (apertures_.For(d)->shape != 0) codes.push_back(d);
    }
    return codes;
  }

  Apertures apertures_;
  testkit::StepOutcome outcome_;
};

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int d = from; d <= to; ++d) r.push_back(d);
  return r;
}

std::string Lines(int count, const std::string& line) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line + "\r\n";
  return text;
}

TEST_F(ApertureFileTest, AcceptedFilesFillTheirDCodes) {
  std::vector<int> wheel24 = Range(10, 29);
  for (int d = 70; d <= 73; ++d) wheel24.push_back(d);
  std::vector<int> all = Range(10, 255);
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> defined;
    int highest;
  };
  const std::vector<Case> cases = {
      // an empty file defines nothing
      {"empty", "", {}, 9},
      // the count 0
      {"count 0", "0\r\n1 32 32\r\n", {}, 9},
      // fewer lines than counted: the rest stays undefined
      {"short", "5\r\n1 32 32\r\n1 40 40\r\n", {10, 11}, 14},
      // lines beyond the count are ignored, however malformed
      {"beyond", "1\r\n1 32 32\r\nnonsense here\r\n9 9 9 9\r\n", {10}, 10},
      // 24 positions: the wheel puts D70, D71 after D19 and D72, D73 after D29
      {"wheel", "24\r\n" + Lines(24, "1 32 32"), wheel24, 33},
      // words may be separated by slashes as well as blanks
      {"slashes", "1\n1/32/32\n", {10}, 10},
      // a count that passes position 255 fills every position up to it
      {"count 250", "250\r\n" + Lines(250, "2 10 20"), all, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.text), "");
    EXPECT_FALSE(outcome_.ended) << outcome_.screen;
    EXPECT_EQ(DefinedDCodes(), c.defined);
    EXPECT_EQ(apertures_.highestPosition, c.highest);
  }
}

TEST_F(ApertureFileTest, PositionsMapToTheWheelsDCodes) {
  // Every line carries its own position as the size, so each entry shows where it came from.
  std::string text = "246\r\n";
  for (int position = 10; position <= 255; ++position) {
    text += "1 " + std::to_string(position) + " 0\r\n";
  }
  ASSERT_EQ(Load(text), "");
  struct Case {
    int dcode, position;
  };
  const std::vector<Case> cases = {
      {10, 10}, {19, 19},    // the first ten are equal
      {70, 20}, {71, 21},    // two wheel slots after D19
      {20, 22}, {29, 31},    // then D20 to D29
      {72, 32}, {73, 33},    // two more
      {30, 34}, {69, 73},    // then D30 to D69
      {74, 74}, {255, 255},  // equal again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apertures_.For(c.dcode)->size1, c.position) << "D" << c.dcode;
  }
}

TEST_F(ApertureFileTest, FormatViolationsGiveTheFailureText) {
  const std::string name = DosName("HOLES.GAP").str();
  struct Case {
    const char* what;
    std::string text;
    std::string line;  // the offending line, exactly as read
  };
  const std::vector<Case> cases = {
      // a shape-1 line with four words
      {"four words", "1\r\n1 32 32 32\r\n", "1 32 32 32"},
      // a custom aperture without a name
      {"no name", "1\r\n6\r\n", "6"},
      // a custom aperture name of nine characters
      {"long name", "1\r\n6 PADPADPAD\r\n", "6 PADPADPAD"},
      // shape 9
      {"shape 9", "1\r\n9 1 1\r\n", "9 1 1"},
      // a negative shape
      {"shape -1", "1\r\n-1 1 1\r\n", "-1 1 1"},
      // a count line with a trailing blank
      {"count blank", "2 \r\n", "2 "},
      // a count beyond 8 bits
      {"count 300", "300\r\n", "300"},
      // a size beyond 16 bits
      {"size", "1\r\n1 40000 1\r\n", "1 40000 1"},
      // a size that is no number
      {"size text", "1\r\n1 3a 1\r\n", "1 3a 1"},
      // an empty line among the aperture lines
      {"empty line", "2\r\n1 1 1\r\n\r\n1 1 1\r\n", ""},
      // the line keeps its blanks
      {"blanks kept", "1\r\n  7  1  \r\n", "  7  1  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.text), name + " (" + c.line + ")!");
    EXPECT_FALSE(outcome_.ended);
  }
}

TEST_F(ApertureFileTest, MissingApertureFileEndsTheRun) {
  settings_.options.apertureFile = DosName("NONE.GAP");
  testkit::StepOutcome outcome = testkit::RunStep(
      [&] { LoadApertureFile(settings_.options.apertureFile, apertures_, settings_); });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.screen, "File C:NONE.GAP not found!\n");
}

TEST_F(ApertureFileTest, CustomAperturesAreSizedByTheirShapeFile) {
  // A pad drawn from (-25, -15) to (25, 15): the nearer lowest is -15, so 30 wide.
  Put("pad1.cap", "G54D10*X-25Y-15D02*X25Y15D01*M02*");
  // A shape that never goes below zero on one axis has no size.
  Put("pad2.cap", "G54D10*X-25Y0D02*X25Y15D01*M02*");
  ASSERT_EQ(Load("3\r\n1 32 32\r\n6 pad1\r\n6 PAD2\r\n"), "");
  DeriveDiameters(apertures_);
  EXPECT_EQ(apertures_.For(11)->shape, kCustomShape);
  EXPECT_EQ(apertures_.For(11)->diameter, LongintToReal6(30));
  EXPECT_EQ(apertures_.For(12)->diameter, kReal6Zero);
}

TEST_F(ApertureFileTest, ShapeFileErrorsEndTheRun) {
  struct Case {
    const char* what;
    const char* cap;  // nullptr: no shape file
    const char* screen;
  };
  const std::vector<Case> cases = {
      // a syntax error in the shape file is a Gerber error
      {"syntax", "G54D10*X1.5*", "Error at frame: 2 (Unknown sumbol).\a\r\n"},
      // a missing shape file is a file error; its name has no drive
      {"missing", nullptr, "File PAD9.CAP not found!\a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Remove("pad9.cap");
    if (c.cap != nullptr) Put("pad9.cap", c.cap);
    Load("2\r\n1 32 32\r\n6 PAD9\r\n");
    EXPECT_TRUE(outcome_.ended);
    EXPECT_EQ(outcome_.status, 1);
    EXPECT_EQ(outcome_.screen, testkit::Plain(c.screen));
  }
}

// A custom aperture named like a device names no shape file: reading CON or
// AUX would wait for a keyboard or a serial port. Its line fails, and no
// device is opened.
TEST_F(ApertureFileTest, ShapeNamesThatAreDevicesFailTheirLine) {
  const std::vector<std::string> names = {
      "CON",      "AUX", "COM1", "COM2", "PRN", "LPT1", "LPT2", "LPT3", "LPT4", "NUL",
      "nul",       // in any case
      "Con.X",     // with an extension of its own
      "SUB\\AUX",  // in any directory
      "AUX.=:",    // a colon that is no drive's
      "C:AUX",     // behind a drive
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string line = "6 " + name;
    EXPECT_EQ(Load("2\r\n1 32 32\r\n" + line + "\r\n"),
              DosName("HOLES.GAP").str() + " (" + line + ")!");
    EXPECT_FALSE(outcome_.ended);
    EXPECT_TRUE(apertures_.shapeFiles.empty());
  }
  // Names that only begin like a device are shape files as before.
  Put("console.cap", "X0Y0D02*");
  Put("com3.cap", "X0Y0D02*");
  EXPECT_EQ(Load("3\r\n6 CONSOLE\r\n6 com3\r\n6 console\r\n"), "");
  EXPECT_EQ(apertures_.shapeFiles, (std::vector<String255>{"CONSOLE.CAP", "COM3.CAP"}));
}

}  // namespace
}  // namespace tavrin
