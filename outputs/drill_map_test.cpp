// The drill map read back by an XML parser and rendered by a real SVG renderer.
#include "outputs/drill_map.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/conversion.h"
#include "options/option_set.h"
#include "outputs/side_files.h"
#include "testkit/conversion_fixture.h"
#include "testkit/external_tools.h"
#include "testkit/test_values.h"

namespace tavrin {
namespace {

// Python's own XML parser reads the map and lists what a viewer would draw,
// one item a line: the frame, each tool group, each hole or cross (by its
// centre), each path line, and the texts.
constexpr const char* kSvgDump = R"(
import re, sys, math, xml.etree.ElementTree as ET
ns = '{http://www.w3.org/2000/svg}'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == ns + 'svg', root.tag
print('svg', root.get('version'), root.get('width'), root.get('height'), root.get('viewBox'))
def group(name):
    for g in root.iter(ns + 'g'):
        if g.get('id') == name:
            return g
arms = 'l1 1m0 -1l-1 1'
for g in group('holes'):
    assert g.tag == ns + 'g'
    print('tool', g.get('id'), g.get('fill'), g.get('stroke'))
    for e in g:
        if e.tag == ns + 'circle':
            print('hole', e.get('cx'), e.get('cy'), e.get('r'))
        else:
            d = e.get('d')
            assert e.tag == ns + 'path' and d.startswith('M') and d.endswith(arms), d
            x, y = d[1:-len(arms)].split()
            print('cross', repr(float(x) + 0.5), repr(float(y) + 0.5))
# An undrilled slot's outline: its end centres and width, from the two
# sides and the two half circles of its path (or a circle for no length).
slots = group('slots')
if slots is not None:
    print('slots', slots.get('fill'), slots.get('stroke'))
    for e in slots:
        if e.tag == ns + 'circle':
            cx, cy, r = (float(e.get(k)) for k in ('cx', 'cy', 'r'))
            print('slot', cx, cy, cx, cy, 2 * r)
            continue
        assert e.tag == ns + 'path', e.tag
        t = re.findall(r'[A-Za-z]|-?[0-9.]+', e.get('d'))
        shape = [w if w.isalpha() else '#' for w in t]
        assert shape == list('M##L##A#######L##A#######Z'), e.get('d')
        n = [float(w) for w in t if not w.isalpha()]
        p0, p1, p2, p3, p4 = n[0:2], n[2:4], n[9:11], n[11:13], n[18:20]
        assert p4 == p0, e.get('d')
        assert n[4] == n[5] == n[13] == n[14], e.get('d')
        r = n[4]
        c1 = ((p0[0] + p3[0]) / 2, (p0[1] + p3[1]) / 2)
        c2 = ((p1[0] + p2[0]) / 2, (p1[1] + p2[1]) / 2)
        # the sides are straight, parallel and a width apart
        w1, w2 = math.dist(p0, p3), math.dist(p1, p2)
        assert abs(w1 - 2 * r) < 1e-4 and abs(w2 - 2 * r) < 1e-4, e.get('d')
        print('slot', c1[0], c1[1], c2[0], c2[1], 2 * r)
path = group('path')
if path is not None:
    for p in path:
        print('line', ' '.join(p.get('points').split()))
for t in group('legend').iter(ns + 'text'):
    print('text', t.text)
print('title', ''.join(group('title').itertext()))
)";

// Decodes a PNG (8-bit RGB or RGBA, not interlaced, as rsvg-convert writes it)
// and prints the colour of each pixel "x,y" given after the file name.
constexpr const char* kPngPixels = R"(
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    pos += 12 + n
    if kind == b'IHDR':
        w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
    elif kind == b'IDAT':
        idat += body
assert depth == 8 and ctype in (2, 6) and interlace == 0
bpp = 4 if ctype == 6 else 3
raw, stride, rows, prev, i = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp), 0
for y in range(h):
    f, line = raw[i], bytearray(raw[i + 1:i + 1 + stride])
    i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0
        b = prev[x]
        c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
for arg in sys.argv[2:]:
    x, y = (int(v) for v in arg.split(','))
    print('%d %d %d' % tuple(rows[y][x * bpp:x * bpp + 3]))
)";

struct Hole {
  std::int32_t x;
  std::int32_t y;
  std::int64_t thousandths;
  std::uint32_t tool;
};

// The drill file's holes with their tool and drill.
std::vector<Hole> DrillHoles(const std::string& drl) {
  std::vector<Hole> holes;
  std::istringstream in(drl);
  std::string line;
  std::int64_t drill = 0;
  std::uint32_t tool = 0;
  while (std::getline(in, line)) {
    if (line[0] == 'T') {
      const std::size_t c = line.find('C');
      tool = static_cast<std::uint32_t>(std::stoul(line.substr(1, c - 1)));
      drill = std::llround(std::stod(line.substr(c + 1)) * 1000);
    }
    if (line[0] != 'X') continue;
    const std::size_t y = line.find('Y');
    holes.push_back({std::stoi(line.substr(1, y - 1)), std::stoi(line.substr(y + 1)), drill, tool});
  }
  return holes;
}

// What the parser found.
struct Map {
  std::vector<std::string> frame;  // version, width, height, viewBox
  // An undrilled slot's outline: its end centres and its width, in the picture.
  struct Outline {
    double x1, y1, x2, y2, width;
  };
  std::vector<Outline> slots;
  std::string slotsFill, slotsStroke;
  struct Item {
    std::string kind;  // "hole" or "cross"
    double x, y, r;
    std::string tool;  // the group's id
    std::string fill;
    std::string stroke;
  };
  std::vector<Item> items;
  std::vector<std::string> lines;  // the path's point lists
  std::vector<std::string> texts;
  std::string title;
};

// The inputs the legend and the outlines are tried on.
struct Input {
  InputKind kind;
  const char* apertures;  // an RS-274-D board's aperture file, drills at 0.025 mm a unit
  const char* text;
};

class DrillMapTest : public testkit::ConversionTest {
 protected:
  void SetUp() override {
    NameRun();
    python_ = testkit::FindTool("python3");
    ASSERT_FALSE(python_.empty()) << "the map tests read it with python3's XML parser";
  }

  // Converts the board and draws its map; false when the map is missing.
  void Draw(std::string_view gerber, bool drawPath = false) {
    Put("board.gbr", gerber);
    testkit::StepOutcome outcome = Convert();
    ASSERT_FALSE(outcome.ended) << outcome.screen;
    drl_ = Get("board.drl");
    outcome = testkit::RunStep([this, drawPath] {
      const String255 name = SideName(".SVG");
      ClaimSideFile(SideFile::DrillMap, name);
      SideFileRun side = Side();
      WriteDrillMap(side, drawPath);
      PublishSideFile(side.workName, name);
    });
    ASSERT_FALSE(outcome.ended) << outcome.screen;
    ASSERT_TRUE(Exists("board.svg"));
  }

  // Converts an input of its kind and draws its map; an RS-274-D board
  // gets its aperture file and drills of 0.025 mm a unit.
  void Draw(const Input& input) {
    board_.kind = input.kind;
    board_.apertures = Apertures{};
    if (input.kind == InputKind::Gerber) {
      LoadApertures(input.apertures);
      settings_.options.scaleDrill = testkit::Number("0.025");
    } else {
      settings_.options.scaleDrill = kReal6One;
    }
    Draw(input.text);
  }

  Map Parse() {
    const testkit::ProgramResult run =
        testkit::RunTool(python_, {"-c", kSvgDump, "board.svg"}, dir_.path());
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    Map map;
    std::istringstream in(run.output);
    std::string kind;
    std::string tool, fill, stroke;
    while (in >> kind) {
      if (kind == "svg") {
        map.frame.resize(4);
        in >> map.frame[0] >> map.frame[1] >> map.frame[2];
        std::getline(in >> std::ws, map.frame[3]);
      } else if (kind == "tool") {
        in >> tool >> fill >> stroke;
      } else if (kind == "slots") {
        in >> map.slotsFill >> map.slotsStroke;
      } else if (kind == "slot") {
        Map::Outline slot{};
        in >> slot.x1 >> slot.y1 >> slot.x2 >> slot.y2 >> slot.width;
        map.slots.push_back(slot);
      } else if (kind == "hole" || kind == "cross") {
        Map::Item item{kind, 0, 0, 0, tool, fill, stroke};
        in >> item.x >> item.y;
        if (kind == "hole") in >> item.r;
        map.items.push_back(item);
      } else {
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (kind == "line") map.lines.push_back(rest);
        if (kind == "text") map.texts.push_back(rest);
        if (kind == "title") map.title = rest;
      }
    }
    return map;
  }

  // Every hole of the drill file at its place and size, in the drill file's
  // order, in the group of its tool.
  void ExpectTheDrillFilesHoles(const Map& map) {
    const std::vector<Hole> holes = DrillHoles(drl_);
    ASSERT_EQ(map.items.size(), holes.size());
    for (std::size_t i = 0; i < holes.size(); ++i) {
      SCOPED_TRACE(i);
      const Hole& h = holes[i];
      const Map::Item& item = map.items[i];
      EXPECT_NEAR(item.x, h.x * 0.00254, 1e-9);
      EXPECT_NEAR(item.y, -h.y * 0.00254, 1e-9);  // Y up
      EXPECT_EQ(item.tool, "T" + std::to_string(h.tool));
      if (h.thousandths == 0) {
        EXPECT_EQ(item.kind, "cross");
        EXPECT_EQ(item.stroke, std::string(kZeroDrillColour));
      } else {
        EXPECT_EQ(item.kind, "hole");
        EXPECT_NEAR(item.r, h.thousandths / 2000.0, 1e-9);
      }
    }
  }

  std::string python_;
  std::string drl_;
};

TEST_F(DrillMapTest, TheHolesOfTheDrillFile) {
  struct Case {
    const char* what;
    const char* apertures;
    const char* gerber;
    std::size_t drills;  // legend rows
  };
  const std::vector<Case> cases = {
      // one tool, the manual's example
      {"one tool", "1\r\n1 32 32\r\n", "G54D10*X1225Y500D03*X1250Y500D03*M02*", 1},
      // three tools
      {"many tools", "3\r\n1 32 32\r\n1 40 40\r\n1 12 12\r\n",
       "G54D10*X1Y2D03*G54D11*X500Y600D03*G54D12*X700Y800D03*X900Y900D03*M02*", 3},
      // negative coordinates on both axes
      {"negatives", "1\r\n1 32 32\r\n", "G54D10*X-1Y-32000D03*X0Y0D03*X-32767Y5D03*M02*", 1},
      // an aperture of size 0 gives the drill 0.000: red crosses
      {"zero drill", "2\r\n1 32 32\r\n1 0 0\r\n",
       "G54D10*X10Y10D03*G54D11*X20Y-20D03*X30Y30D03*M02*", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadApertures(c.apertures);
    settings_.options.scaleDrill = testkit::Number("0.025");
    Draw(c.gerber);
    const Map map = Parse();
    ExpectTheDrillFilesHoles(map);
    EXPECT_TRUE(map.lines.empty());
    // A heading of four texts, then four texts per drill.
    EXPECT_EQ(map.texts.size(), 4 + 4 * c.drills);
  }
}

// A drill file position of units of 0.0001 inch in millimetres as the map
// writes it, worked out the long way: the exact 0.00254 mm a unit, up to five
// decimals, none of them trailing zeros, no point for a whole number.
std::string MillimetresOf(std::int64_t units) {
  const std::int64_t length = units * 254;  // in 0.00001 mm
  const std::int64_t magnitude = length < 0 ? -length : length;
  std::string text = (length < 0 ? "-" : "") + std::to_string(magnitude / 100000);
  std::string decimals = std::to_string(100000 + magnitude % 100000).substr(1);
  while (!decimals.empty() && decimals.back() == '0') decimals.pop_back();
  return decimals.empty() ? text : text + "." + decimals;
}

// The circles' numbers as text, for places where the count of digits or of
// decimals changes, either sign: each hole's drill file units (29 to a unit
// of the board, 0.07366 mm) give 0.95758 and 1.03124, 9.9441 and 10.01776,
// 99.95662 and 100.03028, 999.9345 and 1000.00816, 1.8415, 3.683 and 36.83
// (trailing zeros dropped), 0 and the largest place.
TEST_F(DrillMapTest, EveryPlaceIsWrittenInItsShortestDecimals) {
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  settings_.options.scaleX = testkit::Number("29");
  settings_.options.scaleY = testkit::Number("29");
  std::string gerber = "G54D10*";
  for (const int v : {0, 1, 13, 14, 25, 50, 135, 136, 500, 1357, 1358, 13575, 13576, 32767}) {
    for (const int sign : {1, -1}) {
      gerber += "X" + std::to_string(sign * v) + "Y" + std::to_string(-sign * v / 2) + "D03*";
    }
  }
  Draw(gerber + "M02*");
  const std::vector<Hole> holes = DrillHoles(drl_);
  const std::string svg = Get("board.svg");
  std::vector<std::string> circles;
  for (std::size_t at = svg.find("<circle cx="); at != std::string::npos;
       at = svg.find("<circle cx=", at + 1)) {
    circles.push_back(svg.substr(at, svg.find('\n', at) - at));
  }
  // The legend's one circle comes first.
  ASSERT_EQ(circles.size(), holes.size() + 1);
  for (std::size_t i = 0; i < holes.size(); ++i) {
    const std::string expected = "<circle cx=\"" + MillimetresOf(holes[i].x) + "\" cy=\"" +
                                 MillimetresOf(-std::int64_t{holes[i].y}) + "\" r=\"0.4\"/>";
    EXPECT_EQ(circles[i + 1], expected);
  }
}

TEST_F(DrillMapTest, TheFrameIsInMillimetresAndPrintsOneToOne) {
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  Draw("G54D10*X1225Y500D03*X-1250Y-500D03*M02*");
  const Map map = Parse();
  ASSERT_EQ(map.frame.size(), 4U);
  EXPECT_EQ(map.frame[0], "1.1");
  std::istringstream box(map.frame[3]);
  double x = 0, y = 0, w = 0, h = 0;
  box >> x >> y >> w >> h;
  std::ostringstream width, height;
  width << w << "mm";
  height << h << "mm";
  EXPECT_EQ(map.frame[1], width.str());
  EXPECT_EQ(map.frame[2], height.str());
  for (const Map::Item& item : map.items) {
    EXPECT_GT(item.x - item.r, x);
    EXPECT_LT(item.x + item.r, x + w);
    EXPECT_GT(item.y - item.r, y);
    EXPECT_LT(item.y + item.r, y + h);
  }
  EXPECT_EQ(map.title, "BOARD.GBR: 2 holes, drill map by TAVRIN");
}

TEST_F(DrillMapTest, TheLegendGivesEachDrillItsToolsDCodesAndCount) {
  // Chaotic order: D10 comes back as T3; D12 has the size of D10.
  LoadApertures("3\r\n1 32 32\r\n1 40 40\r\n1 32 32\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  settings_.options.sortOrder = kChaoticOrder;
  Draw("G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*G54D12*X4Y4D03*M02*");
  const Map map = Parse();
  ExpectTheDrillFilesHoles(map);
  const std::vector<std::string> expected = {
      "Drill mm", "Holes", "D-codes",  "Tools",       //
      "0.800",    "3",     "D10, D12", "T1, T3, T4",  // one drill, one colour
      "1.000",    "1",     "D11",      "T2",
  };
  EXPECT_EQ(map.texts, expected);
  // The colour follows the drill, not the tool number.
  ASSERT_EQ(map.items.size(), 4U);
  EXPECT_EQ(map.items[0].fill, std::string(DrillColour(0)));
  EXPECT_EQ(map.items[1].fill, std::string(DrillColour(1)));
  EXPECT_EQ(map.items[2].fill, std::string(DrillColour(0)));
  EXPECT_EQ(map.items[3].fill, std::string(DrillColour(0)));
}

TEST_F(DrillMapTest, AToolListCutShortEndsInDots) {
  // Chaotic order, one hole per tool, D11 and D10 taking turns: D11 is
  // T1, T3, ..., D10 T2, T4, ...; each list is cut at 44 characters.
  struct Case {
    const char* what;
    int tools;  // tool lines in all
    const char* d10Tools;
    const char* d11Tools;
  };
  const std::vector<Case> cases = {
      // the next item would pass the limit: cut there
      {"cut at an item", 21, "T2, T4, T6, T8, T10, T12, T14, T16, T18, T20",
       "T1, T3, T5, T7, T9, T11, T13, T15, T17, T19, ..."},
      // an item fills D10's list to exactly 44 and one more follows: cut
      {"full, then more", 22, "T2, T4, T6, T8, T10, T12, T14, T16, T18, T20, ...",
       "T1, T3, T5, T7, T9, T11, T13, T15, T17, T19, ..."},
      // filled exactly and nothing follows: the whole list
      {"exactly full", 20, "T2, T4, T6, T8, T10, T12, T14, T16, T18, T20",
       "T1, T3, T5, T7, T9, T11, T13, T15, T17, T19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadApertures("2\r\n1 32 32\r\n1 40 40\r\n");
    settings_.options.scaleDrill = testkit::Number("0.025");
    settings_.options.sortOrder = kChaoticOrder;
    std::string gerber;
    for (int t = 1; t <= c.tools; ++t) {
      gerber += (t % 2 == 1 ? "G54D11*X" : "G54D10*X") + std::to_string(t) + "Y1D03*";
    }
    Draw(gerber + "M02*");
    const Map map = Parse();
    ASSERT_EQ(map.texts.size(), 12U);
    // D11 comes first: its drill is the first row.
    EXPECT_EQ(map.texts[7], c.d11Tools);
    EXPECT_EQ(map.texts[11], c.d10Tools);
  }
}

TEST_F(DrillMapTest, ThePathJoinsEachToolsHolesInDrillingOrder) {
  LoadApertures("2\r\n1 32 32\r\n1 40 40\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  Draw("G54D10*X1000Y0D03*X0Y1000D03*X-1000Y0D03*G54D11*X5Y5D03*M02*", true);
  const Map map = Parse();
  ExpectTheDrillFilesHoles(map);
  const std::vector<std::string> expected = {"2.54,0 0,-2.54 -2.54,0", "0.0127,-0.0127"};
  EXPECT_EQ(map.lines, expected);
}

TEST_F(DrillMapTest, ARendererPaintsEachDrillInItsColour) {
  const std::string renderer = testkit::FindTool("rsvg-convert");
  ASSERT_FALSE(renderer.empty()) << "install librsvg2-bin for rsvg-convert";
  // Drills of 2 mm and 3 mm, and a 0.000 drill.
  LoadApertures("3\r\n1 20 20\r\n1 30 30\r\n1 0 0\r\n");
  settings_.options.scaleDrill = testkit::Number("0.1");
  Draw("G54D10*X0Y0D03*X2000Y0D03*G54D11*X0Y2000D03*G54D12*X2000Y2000D03*M02*");
  const Map map = Parse();
  ASSERT_EQ(map.items.size(), 4U);
  // 127 dots per inch are 5 pixels per millimetre.
  const testkit::ProgramResult render = testkit::RunTool(
      renderer, {"-d", "127", "-p", "127", "-o", "board.png", "board.svg"}, dir_.path());
  ASSERT_EQ(render.exitStatus, 0) << render.errors;
  std::istringstream box(map.frame[3]);
  double left = 0, top = 0;
  box >> left >> top;
  auto pixel = [&](double x, double y) {
    return std::to_string(static_cast<int>((x - left) * 5)) + "," +
           std::to_string(static_cast<int>((y - top) * 5));
  };
  std::vector<std::string> args = {"-c", kPngPixels, "board.png"};
  for (const Map::Item& item : map.items) args.push_back(pixel(item.x, item.y));
  // The background beside the first hole, inside the frame.
  args.push_back(pixel(map.items[0].x + 2.5, map.items[0].y));
  const testkit::ProgramResult pixels = testkit::RunTool(python_, args, dir_.path());
  ASSERT_EQ(pixels.exitStatus, 0) << pixels.errors;
  std::istringstream in(pixels.output);
  std::vector<std::array<int, 3>> colours;
  std::array<int, 3> rgb{};
  while (in >> rgb[0] >> rgb[1] >> rgb[2]) colours.push_back(rgb);
  ASSERT_EQ(colours.size(), 5U);
  auto hex = [](std::string_view colour) {
    return std::array<int, 3>{std::stoi(std::string(colour.substr(1, 2)), nullptr, 16),
                              std::stoi(std::string(colour.substr(3, 2)), nullptr, 16),
                              std::stoi(std::string(colour.substr(5, 2)), nullptr, 16)};
  };
  // Ascending order: the 0.000 drill, then 2 mm twice, then 3 mm.
  EXPECT_EQ(map.items[0].kind, "cross");
  // The cross's strokes meet at its centre: red, softened at most a little.
  EXPECT_GE(colours[0][0], 200);
  EXPECT_LE(colours[0][1], 110);
  EXPECT_LE(colours[0][2], 110);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(colours[i], hex(map.items[i].fill)) << i;
  EXPECT_EQ(map.items[1].fill, map.items[2].fill);
  EXPECT_NE(map.items[2].fill, map.items[3].fill);
  EXPECT_EQ(colours[4], (std::array<int, 3>{255, 255, 255}));
}

TEST_F(DrillMapTest, AShorterPathIsDrawnAsTheDrillFileHasIt) {
  LoadApertures("1\r\n1 32 32\r\n");
  settings_.options.scaleDrill = testkit::Number("0.025");
  settings_.options.optimizePath = true;
  std::string gerber = "G54D10*";
  for (int i = 0; i < 12; ++i) {
    gerber += "X" + std::to_string((i % 2) * 9000 + i) + "Y" + std::to_string(i * 10) + "D03*";
  }
  Draw(gerber + "M02*", true);
  const Map map = Parse();
  ExpectTheDrillFilesHoles(map);
  // The line goes through the holes in the drill file's order.
  ASSERT_EQ(map.lines.size(), 1U);
  std::istringstream drawn(map.lines[0]);
  std::string point;
  std::size_t n = 0;
  while (drawn >> point && n < map.items.size()) {
    const std::size_t comma = point.find(',');
    EXPECT_NEAR(std::stod(point.substr(0, comma)), map.items[n].x, 1e-9) << n;
    EXPECT_NEAR(std::stod(point.substr(comma + 1)), map.items[n].y, 1e-9) << n;
    ++n;
  }
  EXPECT_EQ(n, 12U);
  // And that order is not the input's: the path was shortened.
  EXPECT_GT(std::abs(map.items[1].x - 9001 * 0.00254), 1e-6);
}

TEST_F(DrillMapTest, TheTitleKeepsAnyNameWellFormed) {
  struct Case {
    const char* dosName;   // code page 866
    const char* hostName;  // UTF-8
    const char* title;     // as the XML parser reads it
  };
  const std::vector<Case> cases = {
      // "&" is a DOS name character and XML's escape; the Russian letters are
      // code page 866 in the program and UTF-8 in the picture
      {"A&\x8F\xAB.GBR", "a&\xD0\xbf\xD0\xbb", "A&\xD0\x9F\xD0\x9B.GBR"},
      // ESC and 0x01, which XML cannot carry, and a line feed
      {"E\x1B\x01\nF.GBR", "e\x1B\x01\nf", "E???F.GBR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostName);
    NameRun(c.dosName);
    LoadApertures("1\r\n1 32 32\r\n");
    Put(std::string(c.hostName) + ".gbr", "G54D10*X1Y1D03*M02*");
    ASSERT_FALSE(Convert().ended);
    const testkit::StepOutcome outcome = testkit::RunStep([this] {
      SideFileRun side = Side();
      WriteDrillMap(side, false);
      PublishSideFile(side.workName, SideName(".SVG"));
    });
    ASSERT_FALSE(outcome.ended) << outcome.screen;
    const testkit::ProgramResult run =
        testkit::RunTool(python_, {"-c", kSvgDump, std::string(c.hostName) + ".svg"}, dir_.path());
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.output.find(std::string("title ") + c.title + ": 1 hole, drill map by TAVRIN"),
              std::string::npos)
        << run.output;
  }
}

TEST_F(DrillMapTest, NoHoleGivesAFrameAndNoItems) {
  LoadApertures("1\r\n1 32 32\r\n");
  Draw("M02*");
  const Map map = Parse();
  EXPECT_TRUE(map.items.empty());
  EXPECT_EQ(map.title, "BOARD.GBR: 0 holes, drill map by TAVRIN");
}

TEST_F(DrillMapTest, AnExcellonInputsLegendNamesTheFilesOwnTools) {
  struct Case {
    const char* what;
    Input input;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      // two tools of one size share a drill: both named as the file names them
      {"tools of one size",
       {InputKind::Excellon, "",
        "M48\nMETRIC\nT01C0.800\nT02C1.000\nT03C0.800\n%\nT01\nX1.0Y1.0\nT02\nX2.0Y2.0\n"
        "T03\nX3.0Y3.0\nM30\n"},
       {"Drill mm", "Holes", "File tools", "Tools",  //
        "0.800", "2", "T01, T03", "T1",              //
        "1.000", "1", "T02", "T2"}},
      // a tool of no size is a 0.000 drill, named by the file's tool too
      {"a tool of no size",
       {InputKind::Excellon, "", "M48\nMETRIC\nT5C0\nT6C0.5\n%\nT6\nX1.0Y1.0\nT5\nX2.0Y2.0\nM30\n"},
       {"Drill mm", "Holes", "File tools", "Tools",  //
        "0.000", "1", "T5", "T1",                    //
        "0.500", "1", "T6", "T2"}},
      // an RS-274-D board keeps its D-codes
      {"RS-274-D",
       {InputKind::Gerber, "1\r\n1 32 32\r\n", "G54D10*X1Y1D03*M02*"},
       {"Drill mm", "Holes", "D-codes", "Tools",  //
        "0.800", "1", "D10", "T1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Draw(c.input);
    const Map map = Parse();
    ExpectTheDrillFilesHoles(map);
    EXPECT_EQ(map.texts, c.texts);
  }
}

TEST_F(DrillMapTest, WithARackEachBitListsTheSizesItTook) {
  struct Case {
    const char* what;
    Input input;
    std::vector<std::string> texts;
    std::uint8_t sortOrder = kAscendingOrder;
  };
  const std::vector<Case> cases = {
      // T07 takes two sizes besides its own, T03 only its own and says no more
      {"sizes changed",
       {InputKind::Excellon, "",
        "M48\nMETRIC\nT01C1.0017\nT02C1.000\nT03C0.600\nT04C0.98\n%\nT01\nX1.0Y1.0\nX2.0Y1.0\n"
        "T02\nX3.0Y1.0\nT03\nX4.0Y1.0\nT04\nX5.0Y1.0\nM30\n"},
       {"Drill mm", "Holes", "File tools", "Tools", "Sizes taken mm (holes)",  //
        "0.600", "1", "T03", "T3",                                             //
        "1.000", "4", "T01, T02, T04", "T7", "0.9800 (1), 1.0000 (1), 1.0017 (2)"}},
      // a bit that takes only sizes not its own lists only those
      {"no hole of the bit's own size",
       {InputKind::Excellon, "", "M48\nMETRIC\nT01C0.98\n%\nT01\nX1.0Y1.0\nM30\n"},
       {"Drill mm", "Holes", "File tools", "Tools", "Sizes taken mm (holes)",  //
        "1.000", "1", "T01", "T7", "0.9800 (1)"}},
      // every drill already a bit's size: the legend as without a rack
      {"nothing changed",
       {InputKind::Excellon, "", "M48\nMETRIC\nT01C1.0\n%\nT01\nX1.0Y1.0\nM30\n"},
       {"Drill mm", "Holes", "File tools", "Tools",  //
        "1.000", "1", "T01", "T7"}},
      // an RS-274-D board: its D-codes of 1.000 and 0.975 mm on one bit
      {"RS-274-D",
       {InputKind::Gerber, "2\r\n1 40 40\r\n1 39 39\r\n", "G54D10*X1Y1D03*G54D11*X2Y2D03*M02*"},
       {"Drill mm", "Holes", "D-codes", "Tools", "Sizes taken mm (holes)",  //
        "1.000", "2", "D10, D11", "T7", "0.9750 (1), 1.0000 (1)"}},
      // chaotic order: T7 comes back with each change of D-code, named once
      {"chaotic order",
       {InputKind::Gerber, "2\r\n1 40 40\r\n1 39 39\r\n",
        "G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*M02*"},
       {"Drill mm", "Holes", "D-codes", "Tools", "Sizes taken mm (holes)",  //
        "1.000", "3", "D10, D11", "T7", "0.9750 (1), 1.0000 (2)"},
       kChaoticOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.sortOrder = c.sortOrder;
    board_.rack.given = true;
    board_.rack.bits = {{3, 0.6L, -1, -1}, {7, 1.0L, -1, -1}};
    Draw(c.input);
    const Map map = Parse();
    ExpectTheDrillFilesHoles(map);
    EXPECT_EQ(map.texts, c.texts);
    // The column more widens the legend.
    const double width = std::stod(map.frame[1]);
    if (c.texts.size() % 4 != 0) {
      EXPECT_EQ(width, 230);
    } else {
      EXPECT_EQ(width, 170);
    }
  }
}

TEST_F(DrillMapTest, EachUndrilledSlotIsARedOutlineInsideTheFrame) {
  struct Case {
    const char* what;
    Input input;
    bool drillSlots;                     // -L
    std::vector<Map::Outline> outlines;  // mm in the picture, Y down
    const char* title;
  };
  const std::vector<Case> cases = {
      // a draw of a D-code that drills no hole, beside a hole of another
      {"RS-274-D draw",
       {InputKind::Gerber, "2\r\n1 40 40\r\n1 32 32\r\n",
        "G54D10*X0Y0D02*X1000Y0D01*G54D11*X5000Y5000D03*M02*"},
       false,
       {{0, 0, 2.54, 0, 1.0}},
       "BOARD.GBR: 1 hole, drill map by TAVRIN"},
      // at an angle, of the D-code that also drills a hole
      {"at an angle",
       {InputKind::Gerber, "1\r\n1 40 40\r\n", "G54D10*X1000Y1000D03*X0Y0D02*X1000Y2000D01*M02*"},
       false,
       {{0, 0, 2.54, -5.08, 1.0}},
       "BOARD.GBR: 1 hole, drill map by TAVRIN"},
      // no hole at all: the frame is the slots'
      {"slots alone",
       {InputKind::Gerber, "1\r\n1 40 40\r\n",
        "G54D10*X-2000Y0D02*X-1000Y0D01*X0Y-3000D02*X0Y-4000D01*M02*"},
       false,
       {{-5.08, 0, -2.54, 0, 1.0}, {0, 7.62, 0, 10.16, 1.0}},
       "BOARD.GBR: 0 holes, drill map by TAVRIN"},
      // an Excellon G85 slot of its tool's drill
      {"Excellon G85",
       {InputKind::Excellon, "", "M48\nMETRIC\nT1C0.8\n%\nT1\nX0Y0\nX2.54Y0G85X5.08Y0\nM30\n"},
       false,
       {{2.54, 0, 5.08, 0, 0.8}},
       "BOARD.GBR: 1 hole, drill map by TAVRIN"},
      // -L drills the slot: holes and no outline
      {"drilled with -L",
       {InputKind::Gerber, "1\r\n1 40 40\r\n", "G54D10*X0Y0D02*X1000Y0D01*M02*"},
       true,
       {},
       "BOARD.GBR: 12 holes, drill map by TAVRIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings_.options.drillSlots = c.drillSlots;
    Draw(c.input);
    const Map map = Parse();
    ExpectTheDrillFilesHoles(map);
    EXPECT_EQ(map.title, c.title);
    ASSERT_EQ(map.slots.size(), c.outlines.size());
    if (c.outlines.empty()) {
      EXPECT_TRUE(map.slotsStroke.empty());
      EXPECT_EQ(map.texts.size() % 4, 0U);  // no row for slots
      continue;
    }
    EXPECT_EQ(map.slotsFill, "none");
    EXPECT_EQ(map.slotsStroke, std::string(kZeroDrillColour));
    std::istringstream box(map.frame[3]);
    double left = 0, top = 0, w = 0, h = 0;
    box >> left >> top >> w >> h;
    for (std::size_t i = 0; i < c.outlines.size(); ++i) {
      SCOPED_TRACE(i);
      const Map::Outline& want = c.outlines[i];
      const Map::Outline& got = map.slots[i];
      EXPECT_NEAR(got.x1, want.x1, 1e-4);
      EXPECT_NEAR(got.y1, want.y1, 1e-4);
      EXPECT_NEAR(got.x2, want.x2, 1e-4);
      EXPECT_NEAR(got.y2, want.y2, 1e-4);
      EXPECT_NEAR(got.width, want.width, 1e-9);
      const double r = want.width / 2;
      EXPECT_GT(std::min(got.x1, got.x2) - r, left);
      EXPECT_LT(std::max(got.x1, got.x2) + r, left + w);
      EXPECT_GT(std::min(got.y1, got.y2) - r, top);
      EXPECT_LT(std::max(got.y1, got.y2) + r, top + h);
    }
    const std::string count = std::to_string(c.outlines.size());
    EXPECT_EQ(map.texts.back(), count + (c.outlines.size() == 1 ? " slot" : " slots") +
                                    " not drilled, outlined in red: drill them with -L");
  }
}

TEST_F(DrillMapTest, ARendererShowsAnUndrilledSlotAsARedOutlineNotFilled) {
  const std::string renderer = testkit::FindTool("rsvg-convert");
  ASSERT_FALSE(renderer.empty()) << "install librsvg2-bin for rsvg-convert";
  // A slot 2 mm wide from 0 to 10 mm along X.
  Draw({InputKind::Gerber, "1\r\n1 80 80\r\n", "G54D10*X0Y0D02*X3937Y0D01*M02*"});
  const Map map = Parse();
  ASSERT_EQ(map.slots.size(), 1U);
  // 254 dots per inch are 10 pixels per millimetre.
  const testkit::ProgramResult render = testkit::RunTool(
      renderer, {"-d", "254", "-p", "254", "-o", "board.png", "board.svg"}, dir_.path());
  ASSERT_EQ(render.exitStatus, 0) << render.errors;
  std::istringstream box(map.frame[3]);
  double left = 0, top = 0;
  box >> left >> top;
  auto pixel = [&](double x, double y) {
    return std::to_string(static_cast<int>((x - left) * 10)) + "," +
           std::to_string(static_cast<int>((y - top) * 10));
  };
  // On the side 1 mm off the centre line (its 0.3 mm stroke holds the
  // whole pixel), on the centre line, and past the round end.
  const testkit::ProgramResult pixels = testkit::RunTool(
      python_, {"-c", kPngPixels, "board.png", pixel(5, -0.98), pixel(5, 0), pixel(10.98, 0)},
      dir_.path());
  ASSERT_EQ(pixels.exitStatus, 0) << pixels.errors;
  std::istringstream in(pixels.output);
  std::vector<std::array<int, 3>> colours;
  std::array<int, 3> rgb{};
  while (in >> rgb[0] >> rgb[1] >> rgb[2]) colours.push_back(rgb);
  ASSERT_EQ(colours.size(), 3U);
  EXPECT_EQ(colours[0], (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(colours[1], (std::array<int, 3>{255, 255, 255}));  // not filled
  EXPECT_EQ(colours[2], (std::array<int, 3>{255, 0, 0}));
}

}  // namespace
}  // namespace tavrin
