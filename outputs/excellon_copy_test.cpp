// The Excellon copy read back by a reader of its own: the drill file's holes, tools and order.
#include "outputs/excellon_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "options/option_set.h"
#include "outputs/side_files.h"
#include "testkit/board_gen.h"
#include "testkit/conversion_fixture.h"
#include "testkit/external_tools.h"
#include "testkit/test_values.h"

namespace tavrin {
namespace {

// One hole as both files should hold it: position in 0.0001 inch, drill text.
struct Hole {
  std::int32_t x;
  std::int32_t y;
  std::string drill;
  bool operator==(const Hole&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Hole& h) {
  return out << "(" << h.x << "," << h.y << " " << h.drill << ")";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every line ends in CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The drill file's holes, each with the diameter of its tool line.
std::vector<Hole> DrillHoles(const std::string& drl) {
  std::vector<Hole> holes;
  std::string drill;
  for (const std::string& line : Lines(drl)) {
    if (line[0] == 'T') drill = line.substr(line.find('C') + 1);
    if (line[0] != 'X') continue;
    const std::size_t y = line.find('Y');
    holes.push_back({std::stoi(line.substr(1, y - 1)), std::stoi(line.substr(y + 1)), drill});
  }
  return holes;
}

// An XNC coordinate back in 0.0001 inch; fails unless it is exact.
std::int32_t XncUnits(const std::string& text) {
  const std::size_t point = text.find('.');
  EXPECT_EQ(text.size() - point, 6U) << text << ": five decimals";
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  const std::int64_t hundredThousandths = std::stoll(digits);
  EXPECT_EQ(hundredThousandths % 254, 0) << text << " is not a whole 0.0001 inch";
  return static_cast<std::int32_t>(hundredThousandths / 254);
}

// What the small XNC reader finds: the header's tools and the holes, with the
// format's rules checked on the way.
struct Xnc {
  std::map<std::string, std::string> tools;  // "01" -> "0.800"
  std::vector<Hole> holes;
  std::vector<std::string> selections;  // the tool selections in the body
};

Xnc ReadXnc(const std::string& text) {
  Xnc xnc;
  const std::vector<std::string> lines = Lines(text);
  EXPECT_GE(lines.size(), 7U);
  if (lines.size() < 7) return xnc;
  EXPECT_EQ(lines[0], "M48");
  EXPECT_EQ(lines[1].substr(0, 1), ";");
  EXPECT_NE(lines[1].find("TAVRIN"), std::string::npos);
  EXPECT_EQ(lines[2], "METRIC");
  std::size_t i = 3;
  for (; i < lines.size() && lines[i][0] == 'T'; ++i) {
    const std::string& line = lines[i];
    EXPECT_EQ(line[3], 'C') << line;
    const std::string number = line.substr(1, 2);
    EXPECT_EQ(number,
              (xnc.tools.size() + 1 < 10 ? "0" : "") + std::to_string(xnc.tools.size() + 1));
    EXPECT_EQ(xnc.tools.count(number), 0U) << line << " defined twice";
    xnc.tools[number] = line.substr(4);
  }
  EXPECT_EQ(lines[i++], "%");
  EXPECT_EQ(lines[i++], "G05");
  EXPECT_EQ(lines[i++], "G90");
  std::string drill;
  for (; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line[0] == 'T') {
      EXPECT_EQ(line.size(), 3U) << line;
      EXPECT_EQ(xnc.tools.count(line.substr(1)), 1U) << line << " was never defined";
      drill = xnc.tools[line.substr(1)];
      xnc.selections.push_back(line.substr(1));
      continue;
    }
    const std::size_t y = line.find('Y');
    EXPECT_EQ(line[0], 'X') << line;
    xnc.holes.push_back({XncUnits(line.substr(1, y - 1)), XncUnits(line.substr(y + 1)), drill});
  }
  EXPECT_EQ(lines.back(), "M30");
  return xnc;
}

class ExcellonCopyTest : public testkit::ConversionTest {
 protected:
  void SetUp() override { NameRun(); }

  // Converts the board and writes its copy: the drill file's and the copy's text.
  void Copy(std::string_view gerber) {
    Put("board.gbr", gerber);
    outcome_ = Convert();
    ASSERT_FALSE(outcome_.ended) << outcome_.screen;
    drl_ = Get("board.drl");
    outcome_ = testkit::RunStep([this] {
      const String255 name = SideName(".XNC");
      ClaimSideFile(SideFile::ExcellonCopy, name);
      SideFileRun side = Side();
      WriteExcellonCopy(side);
      PublishSideFile(side.workName, name);
    });
    xnc_ = Exists("board.xnc") ? Get("board.xnc") : "";
  }

  testkit::StepOutcome outcome_;
  std::string drl_;
  std::string xnc_;
};

TEST_F(ExcellonCopyTest, TheManualsExampleInFull) {
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleX = settings_.options.scaleY = testkit::Number("10");
  settings_.options.scaleDrill = testkit::Number("0.025");
  Copy("G54D10*X1225Y500D03*X1250Y500D03*M02*");
  std::string source = DosName("BOARD.GBR").str();
  std::transform(source.begin(), source.end(), source.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  EXPECT_EQ(xnc_, "M48\r\n;Excellon copy by TAVRIN of " + source +
                      "\r\nMETRIC\r\nT01C0.800\r\n%\r\nG05\r\nG90\r\nT01\r\n"
                      "X31.11500Y12.70000\r\nX31.75000Y12.70000\r\nM30\r\n");
}

// The name that made gerbv read every hole 25.4 times off: its line feeds
// would end the comment and "%" would end the header.
TEST_F(ExcellonCopyTest, AControlCharacterInTheNameStaysInsideTheComment) {
  const std::string gerbv = testkit::FindTool("gerbv");
  ASSERT_FALSE(gerbv.empty()) << "install gerbv for its Excellon reader";
  NameRun("PCT\n%\n.GBR");
  Put("pct\n%\n.gbr", "G54D10*X1225Y500D03*M02*");
  LoadApertures("1\r\n1 32 32\r\n");
  outcome_ = Convert();
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  outcome_ = testkit::RunStep([this] {
    SideFileRun side = Side();
    WriteExcellonCopy(side);
    PublishSideFile(side.workName, SideName(".XNC"));
  });
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  const std::string xnc = Get("pct\n%\n.xnc");
  EXPECT_NE(xnc.find("pct?%?.gbr\r\nMETRIC\r\n"), std::string::npos) << xnc;
  EXPECT_EQ(ReadXnc(xnc).holes.size(), 1U);
  const testkit::ProgramResult run =
      testkit::RunTool(gerbv, {"-x", "rs274x", "-o", "seen.gbr", "pct\n%\n.xnc"}, dir_.path());
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  // The one hole where the drill file has it (0.1225, 0.05 inch), as gerbv
  // exports it in inch with six decimals.
  EXPECT_NE(Get("seen.gbr").find("X0122500Y0050000D03"), std::string::npos) << Get("seen.gbr");
}

TEST_F(ExcellonCopyTest, TheSameHolesAsTheDrillFile) {
  struct Case {
    const char* what;
    const char* apertures;
    const char* gerber;
    std::uint8_t order;
    std::size_t tools;       // tools the copy defines
    std::size_t selections;  // tool selections in its body
  };
  const std::vector<Case> cases = {
      // one tool
      {"one tool", "1\r\n1 32 32\r\n", "G54D10*X1Y2D03*X3Y4D03*M02*", kAscendingOrder, 1, 1},
      // three tools written largest first
      {"many tools descending", "3\r\n1 32 32\r\n1 40 40\r\n1 12 12\r\n",
       "G54D10*X1Y2D03*G54D11*X5Y6D03*G54D12*X7Y8D03*X9Y9D03*M02*", kDescendingOrder, 3, 3},
      // negative coordinates and the origin
      {"negatives", "1\r\n1 32 32\r\n", "G54D10*X-1Y-32000D03*X0Y0D03*X-32767Y5D03*M02*",
       kAscendingOrder, 1, 1},
      // chaotic order: D10 comes back after D11 and is selected again
      {"chaotic", "2\r\n1 32 32\r\n1 40 40\r\n",
       "G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*M02*", kChaoticOrder, 2, 3},
      // the same input sorted: D10's holes together
      {"ascending", "2\r\n1 32 32\r\n1 40 40\r\n",
       "G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*M02*", kAscendingOrder, 2, 2},
      {"descending", "2\r\n1 32 32\r\n1 40 40\r\n",
       "G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*M02*", kDescendingOrder, 2, 2},
      // two D-codes of one size are one tool, selected once per drill file tool
      {"one size twice", "2\r\n1 32 32\r\n1 32 32\r\n", "G54D10*X1Y1D03*G54D11*X2Y2D03*M02*",
       kAscendingOrder, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadApertures(c.apertures);
    settings_.options.scaleDrill = testkit::Number("0.025");
    settings_.options.sortOrder = c.order;
    Copy(c.gerber);
    ASSERT_FALSE(outcome_.ended) << outcome_.screen;
    const Xnc xnc = ReadXnc(xnc_);
    EXPECT_EQ(xnc.holes, DrillHoles(drl_));
    EXPECT_EQ(xnc.tools.size(), c.tools);
    EXPECT_EQ(xnc.selections.size(), c.selections);
  }
}

// Holes of one tool far apart in the input's order, which a shorter path changes.
std::string ZigzagBoard() {
  std::string gerber = "G54D10*";
  for (int i = 0; i < 12; ++i) {
    gerber += "X" + std::to_string((i % 2) * 9000 + i) + "Y" + std::to_string(i * 10) + "D03*";
  }
  return gerber + "G54D11*X5Y5D03*X9000Y5D03*X10Y5D03*M02*";
}

TEST_F(ExcellonCopyTest, WithAShorterPathTheCopyKeepsTheDrillFilesOrder) {
  LoadApertures("2\r\n1 32 32\r\n1 40 40\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  settings_.options.optimizePath = true;
  Copy(ZigzagBoard());
  const std::vector<Hole> holes = DrillHoles(drl_);
  ASSERT_EQ(holes.size(), 15U);
  // The path was shortened: the drill file no longer has the input's order.
  EXPECT_NE(holes[1].x, 9001);
  EXPECT_EQ(ReadXnc(xnc_).holes, holes);
}

TEST_F(ExcellonCopyTest, ScaledAndMetallizedDrillsAreTheDrillFilesText) {
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleX = testkit::Number("2.5");
  settings_.options.scaleDrill = testkit::Number("0.025");
  settings_.options.metallize = true;
  Copy("G54D10*X3Y-3D03*M02*");
  const Xnc xnc = ReadXnc(xnc_);
  EXPECT_EQ(xnc.tools.at("01"), "0.900");
  EXPECT_EQ(xnc.holes, DrillHoles(drl_));
  EXPECT_EQ(xnc.holes.at(0), (Hole{8, -3, "0.900"}));
}

TEST_F(ExcellonCopyTest, ANinetyNinthDiameterIsTheLast) {
  struct Case {
    int diameters;
    bool copied;
  };
  for (const Case c : {Case{99, true}, Case{100, false}}) {
    SCOPED_TRACE(c.diameters);
    std::string apertures = std::to_string(c.diameters) + "\r\n";
    std::string gerber;
    for (int i = 0; i < c.diameters; ++i) {
      apertures += "1 " + std::to_string(10 + i) + " " + std::to_string(10 + i) + "\r\n";
      gerber += "G54D" + std::to_string(10 + i) + "*X" + std::to_string(i) + "Y0D03*";
    }
    LoadApertures(apertures);
    // An older copy beside the new drill file would no longer match it.
    Put("board.xnc", "an older copy");
    Copy(gerber + "M02*");
    EXPECT_EQ(outcome_.ended, !c.copied);
    if (c.copied) {
      EXPECT_EQ(ReadXnc(xnc_).tools.size(), 99U);
    } else {
      EXPECT_EQ(outcome_.screen, "More than 99 drill diameters: no Excellon copy!\n");
      EXPECT_FALSE(Exists("board.xnc"));
      EXPECT_FALSE(Exists("tavrin.tm2"));
    }
  }
}

TEST_F(ExcellonCopyTest, NoHoleGivesAnEmptyBody) {
  LoadApertures("1\r\n1 32 32\r\n");
  Copy("M02*");
  const Xnc xnc = ReadXnc(xnc_);
  EXPECT_TRUE(xnc.tools.empty());
  EXPECT_TRUE(xnc.holes.empty());
}

TEST_F(ExcellonCopyTest, ADrillFileChangedUnderTheRunGivesNoCopy) {
  Put("board.drl", "/DBGRID 1\r\nM72\r\nX000001Y000001\r\nM30\r\n");
  board_.names.drill = DosName("BOARD.DRL");
  outcome_ = testkit::RunStep([this] {
    ClaimSideFile(SideFile::ExcellonCopy, SideName(".XNC"));
    SideFileRun side = Side();
    WriteExcellonCopy(side);
    PublishSideFile(side.workName, SideName(".XNC"));
  });
  EXPECT_TRUE(outcome_.ended);
  EXPECT_EQ(outcome_.screen, "Drill file changed while read back!\n");
  EXPECT_FALSE(Exists("board.xnc"));
  EXPECT_FALSE(Exists("tavrin.tm2"));
}

// gerbv, an independent drill viewer, reads the copy of a generated board
// and exports what it understood as Gerber: every hole must be there, at its
// place and with its size.
TEST_F(ExcellonCopyTest, GerbvFindsEveryHoleAtItsPlaceAndSize) {
  const std::string gerbv = testkit::FindTool("gerbv");
  ASSERT_FALSE(gerbv.empty()) << "install gerbv for its Excellon reader";
  testkit::BoardRecipe recipe;
  recipe.flashes = 400;
  recipe.apertures = 30;
  recipe.seed = 7;
  testkit::WriteBoard(recipe, dir_.file("generated.gbr"), dir_.file("unused.gap"));
  LoadApertures(testkit::ApertureFileText(recipe));
  settings_.options.scaleDrill = testkit::Number("0.025");
  // Negative coordinates on one axis, too.
  settings_.options.scaleY = testkit::Number("-1");
  // A name with "X" or "Y" before a digit, which gerbv would take for a
  // coordinate if the comment kept it in upper case.
  NameRun("X1Y2.GBR");
  Put("x1y2.gbr", testkit::ReadFileBytes(dir_.file("generated.gbr")));
  outcome_ = Convert();
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  drl_ = Get("x1y2.drl");
  outcome_ = testkit::RunStep([this] {
    SideFileRun side = Side();
    WriteExcellonCopy(side);
    PublishSideFile(side.workName, SideName(".XNC"));
  });
  ASSERT_FALSE(outcome_.ended) << outcome_.screen;
  EXPECT_NE(Get("x1y2.xnc").find("x1y2.gbr"), std::string::npos);
  const testkit::ProgramResult run =
      testkit::RunTool(gerbv, {"-x", "rs274x", "-o", "seen.gbr", "x1y2.xnc"}, dir_.path());
  ASSERT_EQ(run.exitStatus, 0) << run.errors;

  // The export: inch with six decimals (1,000,000 per inch, 100 per drill
  // file unit), apertures "%ADDnnC,size*%", flashes with modal coordinates.
  std::map<std::string, double> sizes;
  std::vector<std::tuple<std::int32_t, std::int32_t, double>> seen;
  std::string aperture;
  std::int64_t x = 0, y = 0;
  std::istringstream in(Get("seen.gbr"));
  std::string line;
  bool sixDecimals = false;
  while (std::getline(in, line)) {
    if (line == "%FSLAX36Y36*%") sixDecimals = true;
    if (line.rfind("%ADD", 0) == 0) {
      const std::size_t c = line.find("C,");
      sizes[line.substr(4, c - 4)] = std::stod(line.substr(c + 2));
    } else if (line.rfind("G54D", 0) == 0) {
      aperture = line.substr(4, line.size() - 5);
    } else if (line.find("D03*") != std::string::npos) {
      const std::size_t xs = line.find('X'), ys = line.find('Y'), d = line.find("D03");
      if (xs != std::string::npos)
        x = std::stoll(line.substr(xs + 1, (ys != std::string::npos ? ys : d) - xs - 1));
      if (ys != std::string::npos) y = std::stoll(line.substr(ys + 1, d - ys - 1));
      EXPECT_EQ(x % 100, 0) << line;
      EXPECT_EQ(y % 100, 0) << line;
      seen.emplace_back(static_cast<std::int32_t>(x / 100), static_cast<std::int32_t>(y / 100),
                        sizes.at(aperture) * 25.4);
    }
  }
  EXPECT_TRUE(sixDecimals);
  const std::vector<Hole> holes = DrillHoles(drl_);
  ASSERT_EQ(seen.size(), holes.size());
  std::vector<std::tuple<std::int32_t, std::int32_t, double>> expected;
  for (const Hole& h : holes) expected.emplace_back(h.x, h.y, std::stod(h.drill));
  std::sort(seen.begin(), seen.end());
  std::sort(expected.begin(), expected.end());
  bool negative = false;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::get<0>(seen[i]), std::get<0>(expected[i]));
    EXPECT_EQ(std::get<1>(seen[i]), std::get<1>(expected[i]));
    // gerbv writes the size in inch with four decimals.
    EXPECT_NEAR(std::get<2>(seen[i]), std::get<2>(expected[i]), 0.0013);
    negative = negative || std::get<1>(expected[i]) < 0;
  }
  EXPECT_TRUE(negative);
}

TEST(ExcellonCoordinate, ExactMillimetres) {
  struct Case {
    std::int32_t units;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0, "0.00000"},            // the origin
      {1, "0.00254"},            // one unit, exactly
      {-1, "-0.00254"},          // the sign in front
      {12250, "31.11500"},       // the manual's example
      {999999, "2539.99746"},    // the largest the drill file holds
      {-999999, "-2539.99746"},  // and the smallest
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExcellonCoordinate(c.units).view(), c.text) << c.units;
  }
}

}  // namespace
}  // namespace tavrin
