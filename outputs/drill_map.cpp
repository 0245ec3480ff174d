// The drill map: a pass over the drill file for the frame and the legend, another for the holes.
#include "outputs/drill_map.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "convert/aperture_table.h"
#include "convert/drl_format.h"
#include "dosfile/file_names.h"
#include "outputs/side_files.h"

namespace tavrin {

namespace {

// Lengths are kept in 0.00001 mm: a drill file unit of 0.0001 inch is
// exactly 254 of them and a drill's thousandth of a millimetre 100, so
// every position and radius of the picture is exact.
constexpr std::int64_t kPerUnit = 254;
constexpr std::int64_t kPerThousandth = 100;
constexpr std::int64_t kPerMillimetre = 100000;
constexpr int kDecimals = 5;

constexpr std::int64_t kMargin = 3 * kPerMillimetre;
// The arms of the 0.000 cross reach this far from its centre.
constexpr std::int64_t kCrossArm = kPerMillimetre / 2;
constexpr std::int64_t kEmptyBoard = 10 * kPerMillimetre;
constexpr std::int64_t kTitleHeight = 8 * kPerMillimetre;
constexpr std::int64_t kLegendRow = 5 * kPerMillimetre;
constexpr std::int64_t kLegendWidth = 170 * kPerMillimetre;
// Text columns of the legend, from the frame's left edge.
constexpr std::array<std::int64_t, 5> kLegendColumns = {2 * kPerMillimetre, 6 * kPerMillimetre,
                                                        30 * kPerMillimetre, 48 * kPerMillimetre,
                                                        95 * kPerMillimetre};
// The tool numbers and D-codes of one drill are cut at this length: chaotic
// order can give a drill thousands of tools.
constexpr std::size_t kListLimit = 44;

// Okabe and Ito's palette without its vermilion, which is too near the red
// of the 0.000 cross, and with a grey.
constexpr std::array<std::string_view, 8> kPalette = {"#E69F00", "#56B4E9", "#009E73", "#F0E442",
                                                      "#0072B2", "#CC79A7", "#000000", "#999999"};

// One drill of the map: a distinct diameter text of the drill file.
struct Drill {
  String255 diameter;
  std::int64_t thousandths = 0;
  std::int64_t holes = 0;
  std::string tools;
  std::string dcodes;
};

// A D-code with the last tool number the drill writer gave it.
struct ToolOfDCode {
  std::uint32_t tool;
  int dcode;
};

// length / 10^kDecimals as text, without trailing zeros, written at out (at
// most kLongestLength characters); the end of the text. A map has three
// numbers a hole: they are put together in place, two digits at a time, in
// 32 bits where they fit (every position of a drill file does).
constexpr std::size_t kLongestLength = 32;
// The two digits of n, below 100.
const char* DigitPair(std::uint32_t n) {
  return kDigitPairs.data() + 2 * std::size_t{n};
}
char* PutLength(char* out, std::int64_t length) {
  static_assert(kDecimals == 5, "five decimals: two pairs and a digit");
  const std::uint64_t magnitude =
      length < 0 ? 0 - static_cast<std::uint64_t>(length) : static_cast<std::uint64_t>(length);
  constexpr auto kScale = static_cast<std::uint64_t>(kPerMillimetre);
  if (magnitude / kScale > UINT32_MAX) {
    // Beyond any board (a drill of kilometres): the library's digits.
    std::string text = std::to_string(length / kPerMillimetre);
    const std::string fraction = std::to_string(kScale + magnitude % kScale).substr(1);
    const std::size_t shown = fraction.find_last_not_of('0');
    if (shown != std::string::npos) text += "." + fraction.substr(0, shown + 1);
    return std::copy(text.begin(), text.end(), out);
  }
  auto whole = static_cast<std::uint32_t>(magnitude / kScale);
  auto fraction = static_cast<std::uint32_t>(magnitude % kScale);
  std::array<char, kLongestLength> text{};
  char* const end = text.data() + text.size();
  char* at = end;
  if (fraction != 0) {
    std::array<char, 5> digits{};
    digits[4] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
    std::memcpy(digits.data() + 2, DigitPair(fraction % 100), 2);
    std::memcpy(digits.data(), DigitPair(fraction / 100), 2);
    std::size_t shown = digits.size();
    while (digits[shown - 1] == '0') --shown;
    at -= shown;
    std::memcpy(at, digits.data(), shown);
    *--at = '.';
  }
  while (whole >= 100) {
    at -= 2;
    std::memcpy(at, DigitPair(whole % 100), 2);
    whole /= 100;
  }
  if (whole >= 10) {
    at -= 2;
    std::memcpy(at, DigitPair(whole), 2);
  } else {
    *--at = static_cast<char>('0' + whole);
  }
  if (length < 0) *--at = '-';
  const auto size = static_cast<std::size_t>(end - at);
  std::memcpy(out, at, size);
  return out + size;
}

void AppendLength(std::string& out, std::int64_t length) {
  std::array<char, kLongestLength> text{};
  out.append(text.data(), static_cast<std::size_t>(PutLength(text.data(), length) - text.data()));
}

// Text known at compile time, written at out; the end of it.
char* PutText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Code page 866 text as the map's markup: the one escaping of side files.
void AppendText(std::string& out, std::string_view cp866) {
  out += EscapeName(cp866, NameMarkup::Xml);
}

// A list cut at kListLimit with "...": once an item does not fit, the list
// ends in "..." and takes no more, also when the items before filled it to
// the limit exactly.
void AppendToList(std::string& list, std::string_view item) {
  if (list.ends_with("...")) return;
  if (!list.empty()) list += ", ";
  if (list.size() + item.size() > kListLimit) {
    list += "...";
    return;
  }
  list += item;
}

// The frame of the picture and the drills, gathered in the first pass.
struct MapPlan {
  std::vector<Drill> drills;
  std::int64_t holes = 0;
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
};

std::size_t FindDrill(const std::vector<Drill>& drills, const String255& diameter) {
  for (std::size_t i = 0; i < drills.size(); ++i) {
    if (drills[i].diameter == diameter) return i;
  }
  return drills.size();
}

// How far a hole reaches from its centre in the picture.
std::int64_t Reach(std::int64_t thousandths) {
  return thousandths == 0 ? kCrossArm : thousandths * kPerThousandth / 2;
}

MapPlan PlanMap(const SideFileRun& run) {
  // The drill file names no D-codes; the writer's result tells for each the
  // last tool it was written as, which the tool lines then meet in order.
  std::array<std::uint32_t, 256> lastTool{};
  for (const DrillTool& tool : run.drill.tools) lastTool[tool.dcode] = tool.number;
  std::vector<ToolOfDCode> dcodeTools;
  for (int dcode = kFirstDCode; dcode <= kLastDCode; ++dcode) {
    if (lastTool[static_cast<std::size_t>(dcode)] > 0) {
      dcodeTools.push_back({lastTool[static_cast<std::size_t>(dcode)], dcode});
    }
  }
  std::sort(dcodeTools.begin(), dcodeTools.end(),
            [](const ToolOfDCode& a, const ToolOfDCode& b) { return a.tool < b.tool; });

  MapPlan plan;
  std::size_t current = 0;
  std::int64_t reach = 0;
  ReadDrillFileBack(run, [&](const DrlLine& line) {
    if (line.kind == DrlLineKind::Tool) {
      current = FindDrill(plan.drills, line.diameterText);
      if (current == plan.drills.size()) {
        plan.drills.push_back({line.diameterText, line.diameterThousandths, 0, {}, {}});
      }
      Drill& drill = plan.drills[current];
      AppendToList(drill.tools, "T" + std::to_string(line.tool));
      // Chaotic order can give a tool line per hole: the D-codes of a tool
      // are found by halving, not by a sweep over the table.
      const auto [first, last] = std::equal_range(
          dcodeTools.begin(), dcodeTools.end(), ToolOfDCode{line.tool, 0},
          [](const ToolOfDCode& a, const ToolOfDCode& b) { return a.tool < b.tool; });
      for (auto t = first; t != last; ++t) {
        AppendToList(drill.dcodes, "D" + std::to_string(t->dcode));
      }
      reach = Reach(line.diameterThousandths);
      return;
    }
    ++plan.holes;
    ++plan.drills[current].holes;
    const std::int64_t x = line.x * kPerUnit;
    const std::int64_t y = -std::int64_t{line.y} * kPerUnit;
    plan.left = std::min(plan.left, x - reach);
    plan.right = std::max(plan.right, x + reach);
    plan.top = std::min(plan.top, y - reach);
    plan.bottom = std::max(plan.bottom, y + reach);
  });
  if (plan.holes == 0) {
    plan.left = plan.top = 0;
    plan.right = plan.bottom = kEmptyBoard;
  }
  plan.left -= kMargin;
  plan.right += kMargin;
  plan.top -= kMargin;
  plan.bottom += kMargin;
  return plan;
}

// The lines of the map go out through one buffer, many lines a write.
class MapOutput {
 public:
  explicit MapOutput(SideFileRun& run) : run_(run) { text_.reserve(2 * kWriteSize); }
  // Where the next line is appended.
  std::string& Line() { return text_; }
  // Ends the line appended.
  void Emit() {
    text_ += '\n';
    if (text_.size() >= kWriteSize) Flush();
  }
  void Emit(std::string_view text) {
    Line() += text;
    Emit();
  }
  void Flush() {
    WriteSideText(run_, text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kWriteSize = std::size_t{1} << 15;
  SideFileRun& run_;
  std::string text_;
};

void AppendAttribute(std::string& out, std::string_view name, std::int64_t length) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendLength(out, length);
  out += '"';
}

// The 0.000 cross: two strokes through the centre.
void AppendCross(std::string& out, std::int64_t x, std::int64_t y) {
  out += "<path d=\"M";
  AppendLength(out, x - kCrossArm);
  out += ' ';
  AppendLength(out, y - kCrossArm);
  out += "l1 1m0 -1l-1 1\"/>";
}

void AppendHole(std::string& out, std::int64_t x, std::int64_t y, std::int64_t thousandths) {
  if (thousandths == 0) {
    AppendCross(out, x, y);
    return;
  }
  // The one element of nearly every line: made in one piece.
  std::array<char, 3 * kLongestLength + 32> text{};
  char* at = PutText(text.data(), "<circle cx=\"");
  at = PutLength(at, x);
  at = PutText(at, "\" cy=\"");
  at = PutLength(at, y);
  at = PutText(at, "\" r=\"");
  at = PutLength(at, thousandths * kPerThousandth / 2);
  at = PutText(at, "\"/>");
  out.append(text.data(), static_cast<std::size_t>(at - text.data()));
}

// The group of one tool: its fill, or the red strokes of the 0.000 cross.
void AppendToolGroup(std::string& out, std::uint32_t tool, const Drill& drill, std::size_t n) {
  out += "<g id=\"T" + std::to_string(tool) + "\"";
  if (drill.thousandths == 0) {
    out += " fill=\"none\" stroke=\"";
    out += kZeroDrillColour;
    out += "\" stroke-width=\"0.3\">";
  } else {
    out += " fill=\"";
    out += DrillColour(n);
    out += "\">";
  }
}

void AppendText(std::string& out, std::int64_t x, std::int64_t y, std::string_view size,
                std::string_view cp866) {
  out += "<text";
  AppendAttribute(out, "x", x);
  AppendAttribute(out, "y", y);
  out += " font-size=\"";
  out += size;
  out += "\">";
  AppendText(out, cp866);
  out += "</text>";
}

void WriteLegend(MapOutput& out, const MapPlan& plan, std::int64_t top) {
  out.Emit("<g id=\"legend\" font-family=\"sans-serif\" fill=\"#000000\">");
  const std::int64_t x = plan.left;
  std::int64_t y = top + kLegendRow;
  {
    std::string& line = out.Line();
    const std::array<std::string_view, 4> heads = {"Drill mm", "Holes", "D-codes", "Tools"};
    for (std::size_t i = 0; i < heads.size(); ++i) {
      AppendText(line, x + kLegendColumns[i + 1], y, "3", heads[i]);
    }
    out.Emit();
  }
  for (std::size_t n = 0; n < plan.drills.size(); ++n) {
    const Drill& drill = plan.drills[n];
    y += kLegendRow;
    std::string& line = out.Line();
    const std::int64_t swatchY = y - kLegendRow / 4;
    if (drill.thousandths == 0) {
      line += "<g fill=\"none\" stroke=\"";
      line += kZeroDrillColour;
      line += "\" stroke-width=\"0.3\">";
      AppendCross(line, x + kLegendColumns[0], swatchY);
      line += "</g>";
    } else {
      line += "<circle";
      AppendAttribute(line, "cx", x + kLegendColumns[0]);
      AppendAttribute(line, "cy", swatchY);
      line += " r=\"1.5\" fill=\"";
      line += DrillColour(n);
      line += "\"/>";
    }
    AppendText(line, x + kLegendColumns[1], y, "3", drill.diameter.view());
    AppendText(line, x + kLegendColumns[2], y, "3", std::to_string(drill.holes));
    AppendText(line, x + kLegendColumns[3], y, "3", drill.dcodes);
    AppendText(line, x + kLegendColumns[4], y, "3", drill.tools);
    out.Emit();
  }
  out.Emit("</g>");
}

}  // namespace

std::string_view DrillColour(std::size_t n) {
  return kPalette[n % kPalette.size()];
}

void WriteDrillMap(SideFileRun& run, bool drawPath) {
  const String255& sourceName = run.sourceName;
  const MapPlan plan = PlanMap(run);
  const std::int64_t top = plan.top - kTitleHeight;
  const std::int64_t legendTop = plan.bottom;
  const std::int64_t bottom =
      legendTop + kLegendRow * static_cast<std::int64_t>(plan.drills.size() + 2);
  const std::int64_t width = std::max(plan.right - plan.left, kLegendWidth);
  const std::int64_t height = bottom - top;

  CreateSideWorkFile(run);
  MapOutput out(run);
  out.Emit("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
  out.Emit(
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
      "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">");
  {
    std::string& line = out.Line();
    line += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"";
    AppendLength(line, width);
    line += "mm\" height=\"";
    AppendLength(line, height);
    line += "mm\" viewBox=\"";
    AppendLength(line, plan.left);
    line += ' ';
    AppendLength(line, top);
    line += ' ';
    AppendLength(line, width);
    line += ' ';
    AppendLength(line, height);
    line += "\">";
    out.Emit();
  }
  {
    std::string& line = out.Line();
    line += "<rect id=\"background\"";
    AppendAttribute(line, "x", plan.left);
    AppendAttribute(line, "y", top);
    AppendAttribute(line, "width", width);
    AppendAttribute(line, "height", height);
    line += " fill=\"#FFFFFF\"/>";
    out.Emit();
  }
  {
    std::string& line = out.Line();
    const String255 shortName = SplitName(sourceName.view(), kBasePart | kExtensionPart);
    const std::string title = shortName.str() + ": " + std::to_string(plan.holes) +
                              (plan.holes == 1 ? " hole" : " holes") + ", drill map by TAVRIN";
    line += "<g id=\"title\" font-family=\"sans-serif\" fill=\"#000000\">";
    AppendText(line, plan.left + kLegendColumns[0], plan.top - kTitleHeight / 3, "4", title);
    line += "</g>";
    out.Emit();
  }
  {
    std::string& line = out.Line();
    line += "<rect id=\"outline\"";
    AppendAttribute(line, "x", plan.left);
    AppendAttribute(line, "y", plan.top);
    AppendAttribute(line, "width", plan.right - plan.left);
    AppendAttribute(line, "height", plan.bottom - plan.top);
    line += " fill=\"none\" stroke=\"#C8C8C8\" stroke-width=\"0.2\"/>";
    out.Emit();
  }
  WriteLegend(out, plan, legendTop);

  // The holes, tool group by tool group in the drill file's order.
  out.Emit("<g id=\"holes\">");
  std::size_t drill = 0;
  bool inGroup = false;
  ReadDrillFileBack(run, [&](const DrlLine& line) {
    std::string& text = out.Line();
    if (line.kind == DrlLineKind::Tool) {
      if (inGroup) text += "</g>";
      drill = FindDrill(plan.drills, line.diameterText);
      AppendToolGroup(text, line.tool, plan.drills[drill], drill);
      inGroup = true;
    } else {
      AppendHole(text, line.x * kPerUnit, -std::int64_t{line.y} * kPerUnit,
                 plan.drills[drill].thousandths);
    }
    out.Emit();
  });
  if (inGroup) out.Emit("</g>");
  out.Emit("</g>");

  if (drawPath) {
    // One thin line per tool group through its holes in drilling order.
    out.Emit("<g id=\"path\" fill=\"none\" stroke=\"#404040\" stroke-width=\"0.1\">");
    bool inLine = false;
    ReadDrillFileBack(run, [&](const DrlLine& line) {
      std::string& text = out.Line();
      if (line.kind == DrlLineKind::Tool) {
        if (inLine) text += "\"/>";
        text += "<polyline points=\"";
        inLine = true;
      } else {
        AppendLength(text, line.x * kPerUnit);
        text += ',';
        AppendLength(text, -std::int64_t{line.y} * kPerUnit);
      }
      out.Emit();
    });
    if (inLine) out.Emit("\"/>");
    out.Emit("</g>");
  }
  out.Emit("</svg>");
  out.Flush();
  FinishSideFile(run);
}

}  // namespace tavrin
