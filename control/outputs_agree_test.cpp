// Whole runs on generated boards: the screen's tool table, the map and the copy agree with the DRL.
//
// Every output is read back here by a reader of the test's own, not by the
// program's drill file reader, so that a fault in that reader (which the
// tool table, the map and the copy all lean on) shows as a disagreement.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "testkit/board_gen.h"
#include "testkit/extended_board.h"
#include "testkit/program_fixture.h"
#include "testkit/run_program.h"
#include "testkit/test_values.h"
#include "testkit/testkit.h"

namespace {

using testkit::ProgramResult;

// The text's lines without their CR LF or LF ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A whole integer with an optional minus sign; nothing else in text.
std::optional<std::int64_t> Integer(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return {};
  return value;
}

// A decimal of at most five decimals in 0.00001: "0.33" is 33000, "-2" is -200000.
std::optional<std::int64_t> Fixed5(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t point = text.find('.');
  std::string digits(text.substr(0, point));
  std::string fraction;
  if (point != std::string_view::npos) fraction = text.substr(point + 1);
  if (digits.empty() || fraction.size() > 5 ||
      (point != std::string_view::npos && fraction.empty()))
    return {};
  fraction.resize(5, '0');
  if (digits.find_first_not_of("0123456789") != std::string::npos ||
      fraction.find_first_not_of("0123456789") != std::string::npos)
    return {};
  const std::optional<std::int64_t> value = Integer(digits + fraction);
  if (!value) return {};
  return negative ? -*value : *value;
}

// A drill file unit of 0.0001 inch in 0.00001 mm, exactly.
constexpr std::int64_t kUnitInFixed5 = 254;

struct Hole {
  std::int64_t x = 0;  // 0.0001 inch, as the drill file holds it
  std::int64_t y = 0;
};

// One tool line "T<n>C<diameter>" and the hole lines behind it.
struct DrlTool {
  std::int64_t number = 0;
  std::string diameter;  // the text behind the C, as every other output must show it
  std::vector<Hole> holes;
};

struct Drl {
  std::vector<DrlTool> tools;
  std::int64_t holes = 0;
};

// "T3C0.711" as a tool, "X012122Y019789" as a hole; the fixed header and the
// end mark are passed over, any other line fails the test.
Drl ReadDrl(std::string_view text) {
  Drl drl;
  for (std::string_view line : Lines(text)) {
    if (line == "/DBGRID 1" || line == "/DBUNIT 2" || line == "M72" || line == "M30") continue;
    const std::size_t c = line.find('C');
    const std::size_t y = line.find('Y');
    if (line.starts_with('T') && c != std::string_view::npos) {
      const std::optional<std::int64_t> number = Integer(line.substr(1, c - 1));
      if (number && Fixed5(line.substr(c + 1))) {
        drl.tools.push_back({*number, std::string(line.substr(c + 1)), {}});
        continue;
      }
    } else if (line.starts_with('X') && y != std::string_view::npos && !drl.tools.empty()) {
      const std::optional<std::int64_t> x = Integer(line.substr(1, y - 1));
      const std::optional<std::int64_t> yValue = Integer(line.substr(y + 1));
      if (x && yValue) {
        drl.tools.back().holes.push_back({*x, *yValue});
        ++drl.holes;
        continue;
      }
    }
    ADD_FAILURE() << "BOARD.DRL has the line \"" << line << "\"";
  }
  return drl;
}

// "T3 0.711 x2": a tool, its diameter and its holes, as the failure messages show them.
std::string ToolText(std::int64_t number, std::string_view diameter, std::int64_t count) {
  return "T" + std::to_string(number) + " " + std::string(diameter) + " x" + std::to_string(count);
}

std::vector<std::string> DrlToolTexts(const Drl& drl) {
  std::vector<std::string> texts;
  for (const DrlTool& tool : drl.tools) {
    texts.push_back(ToolText(tool.number, tool.diameter, std::ssize(tool.holes)));
  }
  return texts;
}

// The distinct diameter texts of the drill file in order of first use.
std::vector<std::string> Diameters(const Drl& drl) {
  std::vector<std::string> diameters;
  for (const DrlTool& tool : drl.tools) {
    if (std::find(diameters.begin(), diameters.end(), tool.diameter) == diameters.end()) {
      diameters.push_back(tool.diameter);
    }
  }
  return diameters;
}

// Every hole with its tool line, sorted: equal for two drill files that drill
// the same holes with the same tools in any order.
std::vector<std::string> HolesByTool(const Drl& drl) {
  std::vector<std::string> holes;
  for (const DrlTool& tool : drl.tools) {
    for (const Hole& hole : tool.holes) {
      holes.push_back("T" + std::to_string(tool.number) + "C" + tool.diameter + " " +
                      std::to_string(hole.x) + "," + std::to_string(hole.y));
    }
  }
  std::sort(holes.begin(), holes.end());
  return holes;
}

// The flashes of each D-code of the Gerber file, RS-274-D ("G54D10*") or
// extended ("D10*", the "%...%" parameters passed over).
std::map<std::int64_t, std::int64_t> FlashesPerDCode(std::string_view gerber) {
  std::map<std::int64_t, std::int64_t> flashes;
  std::int64_t current = 0;
  for (std::string_view line : Lines(gerber)) {
    if (line.starts_with('%')) continue;
    if (line.ends_with("D03*")) {
      ++flashes[current];
      continue;
    }
    if (line.starts_with("G54")) line.remove_prefix(3);
    if (line.starts_with('D') && line.ends_with('*')) {
      if (const auto dcode = Integer(line.substr(1, line.size() - 2))) current = *dcode;
    }
  }
  return flashes;
}

// The right-aligned field of width columns at pos: its text without the blanks before it.
std::optional<std::string_view> Field(std::string_view line, std::size_t pos, std::size_t width) {
  if (pos + width > line.size()) return {};
  std::string_view field = line.substr(pos, width);
  const std::size_t start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  field.remove_prefix(start);
  if (field.find(' ') != std::string_view::npos) return {};
  return field;
}

struct ScreenTable {
  std::vector<std::string> rows;  // ToolText of each row
  std::optional<std::int64_t> total;
};

// The "File Information" block of a run's output: a row is two tabs, the
// tool number in three columns, five blanks, the diameter in eight, a tab and
// the count in eight; the total line is "\tTOTAL   \t\t\t" and a count in eight.
ScreenTable ReadToolTable(std::string_view output) {
  ScreenTable table;
  const std::vector<std::string_view> lines = Lines(output);
  auto line = std::find_if(lines.begin(), lines.end(), [](std::string_view l) {
    return l.find(" File Information ") != std::string_view::npos;
  });
  if (line == lines.end() || ++line == lines.end() ||
      *line != "\t\t  N     DIAMETER           COUNT") {
    ADD_FAILURE() << "no tool table heads on the screen:\n" << output;
    return table;
  }
  constexpr std::string_view kTotal = "\tTOTAL   \t\t\t";
  for (++line; line != lines.end(); ++line) {
    if (line->empty()) continue;
    if (line->starts_with(kTotal)) {
      const auto count = Field(*line, kTotal.size(), 8);
      if (count && line->size() == kTotal.size() + 8) table.total = Integer(*count);
      if (!table.total) ADD_FAILURE() << "tool table total \"" << *line << "\"";
      return table;
    }
    const auto tool = Field(*line, 2, 3);
    const auto diameter = Field(*line, 10, 8);
    const auto count = Field(*line, 19, 8);
    const bool laidOut = line->size() == 27 && line->starts_with("\t\t") &&
                         line->substr(5, 5) == "     " && (*line)[18] == '\t';
    const auto number = tool ? Integer(*tool) : std::nullopt;
    const auto holes = count ? Integer(*count) : std::nullopt;
    if (!laidOut || !number || !diameter || !holes) {
      ADD_FAILURE() << "tool table row \"" << *line << "\"";
      continue;
    }
    table.rows.push_back(ToolText(*number, *diameter, *holes));
  }
  ADD_FAILURE() << "no tool table total on the screen:\n" << output;
  return table;
}

void CheckToolTable(std::string_view output, const Drl& drl) {
  const ScreenTable table = ReadToolTable(output);
  EXPECT_EQ(table.rows, DrlToolTexts(drl)) << "the screen's tool table against BOARD.DRL";
  EXPECT_EQ(table.total, drl.holes) << "the screen's total against the holes of BOARD.DRL";
}

// The value of the attribute name="..." of an element's text, or nothing.
std::optional<std::string_view> Attribute(std::string_view element, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  const std::size_t start = element.find(key);
  if (start == std::string_view::npos) return {};
  const std::size_t value = start + key.size();
  const std::size_t end = element.find('"', value);
  if (end == std::string_view::npos) return {};
  return element.substr(value, end - value);
}

// The contents of the <text> elements of a line, in order.
std::vector<std::string> Texts(std::string_view line) {
  std::vector<std::string> texts;
  for (std::size_t at = line.find("<text"); at != std::string_view::npos;
       at = line.find("<text", at)) {
    const std::size_t open = line.find('>', at);
    const std::size_t close = line.find("</text>", at);
    if (open == std::string_view::npos || close == std::string_view::npos) break;
    texts.emplace_back(line.substr(open + 1, close - open - 1));
    at = close;
  }
  return texts;
}

// "T1, T9" as its items; a list the map cut ends in "...".
std::vector<std::string> ListItems(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    const std::size_t comma = list.find(", ");
    items.emplace_back(list.substr(0, comma));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 2);
  }
  return items;
}

// One drill of the legend: a diameter, its holes, its D-codes and tools.
struct LegendRow {
  std::string diameter;
  std::int64_t holes = -1;
  std::vector<std::string> dcodes;
  std::vector<std::string> tools;
};

struct DrillMap {
  std::vector<LegendRow> legend;
  // Every hole element as "T<group> <cx>,<cy> r<r>" in 0.00001 mm, in file order.
  std::vector<std::string> holes;
};

std::string HoleText(std::int64_t tool, std::int64_t cx, std::int64_t cy, std::int64_t r) {
  return "T" + std::to_string(tool) + " " + std::to_string(cx) + "," + std::to_string(cy) + " r" +
         std::to_string(r);
}

// The legend rows (a swatch and the texts diameter, holes, D-codes, tools)
// and the circles of the tool groups of <g id="holes">.
DrillMap ReadDrillMap(std::string_view svg) {
  DrillMap map;
  enum class Part { Before, LegendHeads, Legend, Between, Holes, After } part = Part::Before;
  bool inGroup = false;
  std::int64_t group = -1;
  for (std::string_view line : Lines(svg)) {
    switch (part) {
      case Part::Before:
        if (line.starts_with("<g id=\"legend\"")) part = Part::LegendHeads;
        break;
      case Part::LegendHeads:
        EXPECT_EQ(Texts(line), (std::vector<std::string>{"Drill mm", "Holes", "D-codes", "Tools"}))
            << "the legend's heads";
        part = Part::Legend;
        break;
      case Part::Legend: {
        if (line == "</g>") {
          part = Part::Between;
          break;
        }
        const std::vector<std::string> texts = Texts(line);
        const auto holes = texts.size() == 4 ? Integer(texts[1]) : std::nullopt;
        if (!holes) {
          ADD_FAILURE() << "legend row \"" << line << "\"";
          break;
        }
        map.legend.push_back({texts[0], *holes, ListItems(texts[2]), ListItems(texts[3])});
        break;
      }
      case Part::Between:
        if (line == "<g id=\"holes\">") part = Part::Holes;
        break;
      case Part::Holes: {
        if (line == "</g>") {
          if (!inGroup) part = Part::After;
          inGroup = false;
          break;
        }
        if (line.starts_with("</g>")) {
          line.remove_prefix(4);
          inGroup = false;
        }
        const auto id = Attribute(line, "id");
        if (line.starts_with("<g ") && id && id->starts_with('T') && Integer(id->substr(1))) {
          group = *Integer(id->substr(1));
          inGroup = true;
          break;
        }
        const auto cx = Attribute(line, "cx");
        const auto cy = Attribute(line, "cy");
        const auto r = Attribute(line, "r");
        if (inGroup && line.starts_with("<circle") && cx && cy && r && Fixed5(*cx) && Fixed5(*cy) &&
            Fixed5(*r)) {
          map.holes.push_back(HoleText(group, *Fixed5(*cx), *Fixed5(*cy), *Fixed5(*r)));
          break;
        }
        ADD_FAILURE() << "drill map hole line \"" << line << "\"";
        break;
      }
      case Part::After:
        break;
    }
  }
  EXPECT_EQ(part, Part::After) << "the drill map ends before its holes do";
  return map;
}

// The legend lists per distinct diameter of the drill file its holes, its
// tools in drill file order (a list cut at its end shows "..." as its last
// item) and the board's D-codes drilled with it; the holes group draws every
// hole of the drill file, in its order, at its place (the picture's y axis
// points down) with half the diameter as radius.
void CheckDrillMap(std::string_view svg, const Drl& drl,
                   const std::map<std::int64_t, std::int64_t>& flashes) {
  const DrillMap map = ReadDrillMap(svg);

  std::vector<std::string> shown;
  std::vector<std::string> expected;
  for (const LegendRow& row : map.legend) {
    shown.push_back(row.diameter + " x" + std::to_string(row.holes));
  }
  for (const std::string& diameter : Diameters(drl)) {
    std::int64_t holes = 0;
    for (const DrlTool& tool : drl.tools) {
      if (tool.diameter == diameter) holes += std::ssize(tool.holes);
    }
    expected.push_back(diameter + " x" + std::to_string(holes));
  }
  EXPECT_EQ(shown, expected) << "the drill map's legend (diameter and holes) against BOARD.DRL";

  std::vector<std::int64_t> listedDCodes;
  for (const LegendRow& row : map.legend) {
    SCOPED_TRACE("legend row " + row.diameter);
    std::vector<std::string> tools;
    for (const DrlTool& tool : drl.tools) {
      if (tool.diameter == row.diameter) tools.push_back("T" + std::to_string(tool.number));
    }
    // A cut list shows the first tools and "..." for the rest, a whole list every tool.
    std::vector<std::string> listed = row.tools;
    const bool cut = !listed.empty() && listed.back() == "...";
    if (cut) {
      listed.pop_back();
      EXPECT_LT(listed.size(), tools.size()) << "a cut list leaves tools out";
      tools.resize(std::min(listed.size(), tools.size()));
    }
    EXPECT_EQ(listed, tools) << "the legend's tools against the drill file's tools of this diameter"
                             << (cut ? ", the list cut" : "");
    // The boards give a drill two D-codes at most, far below the list's cut.
    std::int64_t holes = 0;
    for (const std::string& item : row.dcodes) {
      const auto dcode = item.starts_with('D') ? Integer(item.substr(1)) : std::nullopt;
      if (!dcode) {
        ADD_FAILURE() << "D-code \"" << item << "\"";
        continue;
      }
      listedDCodes.push_back(*dcode);
      const auto found = flashes.find(*dcode);
      if (found != flashes.end()) holes += found->second;
    }
    EXPECT_EQ(holes, row.holes) << "the board's flashes of the D-codes listed";
  }
  std::sort(listedDCodes.begin(), listedDCodes.end());
  std::vector<std::int64_t> flashed;
  for (const auto& [dcode, count] : flashes) flashed.push_back(dcode);
  EXPECT_EQ(listedDCodes, flashed) << "every flashed D-code of the board in one legend row";

  std::vector<std::string> holes;
  for (const DrlTool& tool : drl.tools) {
    const std::int64_t r = *Fixed5(tool.diameter) / 2;
    for (const Hole& hole : tool.holes) {
      holes.push_back(HoleText(tool.number, hole.x * kUnitInFixed5, -hole.y * kUnitInFixed5, r));
    }
  }
  EXPECT_EQ(std::ssize(map.holes), drl.holes) << "hole elements of the drill map";
  EXPECT_EQ(map.holes, holes) << "the drill map's holes against BOARD.DRL";
}

// The copy's tool table must number the drill file's distinct diameter texts
// T01, T02.. in order of first use, in a METRIC header; the body selects one
// of them for each tool line of the drill file and puts every hole in
// millimetres, 0.0001 inch being exactly 0.00254 mm.
void CheckExcellonCopy(std::string_view xnc, const Drl& drl) {
  const std::vector<std::string_view> lines = Lines(xnc);
  std::vector<std::string> definitions;
  std::map<std::string, std::string> diameterOf;  // "T01" -> "0.660"
  bool metric = false;
  bool header = true;
  std::string current;
  std::map<std::string, std::int64_t> counts;
  std::vector<std::string> holes;  // "<diameter> <x>,<y>" in 0.00001 mm
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "M48");
  EXPECT_EQ(lines.back(), "M30");
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t c = line.find('C');
    const std::size_t y = line.find('Y');
    if (header) {
      if (line == "METRIC") {
        metric = true;
      } else if (line == "%") {
        header = false;
      } else if (line.starts_with('T') && c != std::string_view::npos) {
        definitions.emplace_back(line);
        diameterOf[std::string(line.substr(0, c))] = line.substr(c + 1);
      } else if (!line.starts_with(';')) {
        ADD_FAILURE() << "Excellon copy header line \"" << line << "\"";
      }
    } else if (line == "G05" || line == "G90") {
      continue;
    } else if (line.starts_with('T') && diameterOf.contains(std::string(line))) {
      current = diameterOf[std::string(line)];
    } else if (const auto x = line.starts_with('X') && y != std::string_view::npos
                                  ? Fixed5(line.substr(1, y - 1))
                                  : std::nullopt;
               x && Fixed5(line.substr(y + 1)) && !current.empty()) {
      ++counts[current];
      holes.push_back(current + " " + std::to_string(*x) + "," +
                      std::to_string(*Fixed5(line.substr(y + 1))));
    } else {
      ADD_FAILURE() << "Excellon copy line \"" << line << "\"";
    }
  }
  EXPECT_TRUE(metric) << "the Excellon copy's header says METRIC";

  std::vector<std::string> expectedDefinitions;
  const std::vector<std::string> diameters = Diameters(drl);
  for (std::size_t n = 0; n < diameters.size(); ++n) {
    expectedDefinitions.push_back((n + 1 < 10 ? "T0" : "T") + std::to_string(n + 1) + "C" +
                                  diameters[n]);
  }
  EXPECT_EQ(definitions, expectedDefinitions) << "the Excellon copy's tools against BOARD.DRL";

  std::map<std::string, std::int64_t> expectedCounts;
  std::vector<std::string> expectedHoles;
  for (const DrlTool& tool : drl.tools) {
    expectedCounts[tool.diameter] += std::ssize(tool.holes);
    for (const Hole& hole : tool.holes) {
      expectedHoles.push_back(tool.diameter + " " + std::to_string(hole.x * kUnitInFixed5) + "," +
                              std::to_string(hole.y * kUnitInFixed5));
    }
  }
  EXPECT_EQ(counts, expectedCounts) << "the Excellon copy's holes per diameter against BOARD.DRL";
  EXPECT_EQ(holes, expectedHoles) << "the Excellon copy's holes in millimetres against BOARD.DRL";
}

enum class Input { Rs274d, ExtendedInch, ExtendedMillimetres };

struct AgreeCase {
  std::string_view name;
  Input input;
  testkit::BoardRecipe board;
  std::vector<std::string> options;  // behind "BOARD -C", and "-AHOLES" for RS-274-D
};

// A failing case by its name and options.
void PrintTo(const AgreeCase& c, std::ostream* os) {
  *os << c.name << ":";
  for (const std::string& option : c.options) *os << " " << option;
}

// Twelve D-codes in runs of up to four: a D-code returns several times.
constexpr testkit::BoardRecipe kSmall{60, 12, 4, 1};
// Fifty D-codes: the sizes repeat after forty, so some drills have two D-codes.
constexpr testkit::BoardRecipe kShared{90, 50, 3, 7};
// Three D-codes in short runs: in chaotic order each drill has some forty
// tools, more than the legend lists.
constexpr testkit::BoardRecipe kThreeDCodes{200, 3, 2, 8};

class OutputsAgreeTest : public testkit::ProgramRunTest,
                         public ::testing::WithParamInterface<AgreeCase> {
 protected:
  bool Has(std::string_view option) const {
    const std::vector<std::string>& options = GetParam().options;
    return std::find(options.begin(), options.end(), option) != options.end();
  }

  ProgramResult RunCase(bool withoutPathOrder) const {
    std::vector<std::string> args = {"BOARD", "-C"};
    if (GetParam().input == Input::Rs274d) args.emplace_back("-AHOLES");
    for (const std::string& option : GetParam().options) {
      if (!(withoutPathOrder && option == "-O")) args.push_back(option);
    }
    return Run(args);
  }
};

TEST_P(OutputsAgreeTest, EveryOutputAgreesWithTheDrillFile) {
  const AgreeCase& c = GetParam();
  if (c.input == Input::Rs274d) {
    testkit::WriteBoard(c.board, dir_.file("BOARD.GBR"), dir_.file("HOLES.GAP"));
  } else {
    testkit::WriteExtendedBoard(c.board, {.millimetres = c.input == Input::ExtendedMillimetres},
                                dir_.file("BOARD.GBR"));
  }
  const std::map<std::int64_t, std::int64_t> flashes = FlashesPerDCode(Read("BOARD.GBR"));

  // The same run without -O first: its holes per tool, for the path order's run to match.
  std::vector<std::string> plainHoles;
  if (Has("-O")) {
    const ProgramResult plain = RunCase(true);
    ASSERT_EQ(plain.exitStatus, 0) << plain.output << plain.errors;
    plainHoles = HolesByTool(ReadDrl(Read("BOARD.DRL")));
  }

  const ProgramResult run = RunCase(false);
  ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
  const Drl drl = ReadDrl(Read("BOARD.DRL"));
  ASSERT_FALSE(drl.tools.empty());
  std::int64_t flashCount = 0;
  for (const auto& [dcode, count] : flashes) flashCount += count;
  EXPECT_EQ(drl.holes, flashCount) << "every flash of the board is a hole of BOARD.DRL";

  CheckToolTable(run.output, drl);
  if (Has("-V")) {
    ASSERT_TRUE(testkit::PathExists(dir_.file("BOARD.SVG")));
    CheckDrillMap(Read("BOARD.SVG"), drl, flashes);
  }
  if (Has("-E")) {
    ASSERT_TRUE(testkit::PathExists(dir_.file("BOARD.XNC")));
    CheckExcellonCopy(Read("BOARD.XNC"), drl);
  }
  if (Has("-O")) {
    EXPECT_EQ(HolesByTool(drl), plainHoles)
        << "the path order drills the same holes with the same tools as the plain run";
  }
}

INSTANTIATE_TEST_SUITE_P(
    GeneratedBoards, OutputsAgreeTest,
    ::testing::Values(
        // Ascending order: the screen's rows come from the writer's counters.
        AgreeCase{"ascending", Input::Rs274d, kSmall, {"-D0.0254"}},
        // Chaotic order: a tool per run of a D-code, the screen's rows read back
        // from the drill file and a drill with several tools in the legend.
        AgreeCase{"chaotic map copy", Input::Rs274d, kSmall, {"-D0.0254", "-DC", "-V", "-E"}},
        // Descending order with metallization added to every drill; drills of two D-codes.
        AgreeCase{"descending metallized map copy",
                  Input::Rs274d,
                  kShared,
                  {"-D0.025", "-DD", "-MM", "-V", "-E"}},
        // The path order over small drills; a size of two D-codes is two tools of one
        // diameter, two in the legend's row and one in the copy. The map draws the path.
        AgreeCase{"path map copy", Input::Rs274d, kShared, {"-D0.001", "-O", "-V", "-E"}},
        // The path order over chaotic tools, the same D-code in several of them.
        AgreeCase{"chaotic path map", Input::Rs274d, kSmall, {"-D0.0254", "-DC", "-O", "-V"}},
        // Chaotic order over three D-codes: the legend's tool lists are cut.
        AgreeCase{"chaotic cut lists", Input::Rs274d, kThreeDCodes, {"-D0.0254", "-DC", "-V"}},
        // Extended Gerber in inches, its apertures inside, no options beside the outputs.
        AgreeCase{"extended inch map copy", Input::ExtendedInch, kSmall, {"-V", "-E"}},
        // Extended Gerber in millimetres, scaled, chaotic and metallized.
        AgreeCase{"extended mm chaotic metallized",
                  Input::ExtendedMillimetres,
                  kShared,
                  {"-D2", "-DC", "-MM", "-V", "-E"}},
        // Extended Gerber, descending and in path order, with its copy.
        AgreeCase{
            "extended descending path copy", Input::ExtendedInch, kShared, {"-DD", "-O", "-E"}}),
    [](const ::testing::TestParamInfo<AgreeCase>& p) {
      return testkit::CaseName(p.param.name, p.index);
    });

}  // namespace
