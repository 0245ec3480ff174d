// The drill map: frame and legend from the writer's tool lines, holes and path from the drill text.
#include "outputs/drill_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "convert/aperture_table.h"
#include "convert/drill_rack.h"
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
constexpr std::array<std::int64_t, 6> kLegendColumns = {2 * kPerMillimetre,  6 * kPerMillimetre,
                                                        30 * kPerMillimetre, 48 * kPerMillimetre,
                                                        95 * kPerMillimetre, 140 * kPerMillimetre};
// With a rack that changed sizes the legend has a column more.
constexpr std::int64_t kRackLegendWidth = 230 * kPerMillimetre;
// The undrilled slots' outlines are drawn as thick as the 0.000 cross.
constexpr std::string_view kMarkStroke = "0.3";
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
  // The tool numbers in tools: a rack's come again in chaotic order, each
  // is named once (the list is cut short, so this stays short too).
  std::vector<std::uint32_t> listedTools;
  // The end of each of its circles, radius and all, and the line's end: the
  // same for every hole, copied whole (its length in circleEndSize).
  std::array<char, 48> circleEnd{};
  std::size_t circleEndSize = 0;
};

// A D-code with the last tool number the drill writer gave it.
struct ToolOfDCode {
  std::uint32_t tool;
  int dcode;
};

// length / 10^kDecimals as text, without trailing zeros, written at out (at
// most kLongestLength characters, of which up to 8 past the end may be
// overwritten); the end of the text. A map has two numbers a hole, so they
// are made with few branches: the whole millimetres of any board's place as
// four digits at once with their leading zeros shifted out, the decimals as
// five digits at once cut after their last digit that is not 0.
constexpr std::size_t kLongestLength = 32;
// The two digits of n, below 100.
const char* DigitPair(std::uint32_t n) {
  return kDigitPairs.data() + 2 * std::size_t{n};
}
// whole in decimal digits at out; the end of them.
char* PutWhole(char* out, std::uint32_t whole) {
  if constexpr (std::endian::native == std::endian::little) {
    if (whole < 10000) {
      std::array<char, 4> four{};
      std::memcpy(four.data(), DigitPair(whole / 100), 2);
      std::memcpy(four.data() + 2, DigitPair(whole % 100), 2);
      std::uint32_t word = 0;
      std::memcpy(&word, four.data(), 4);
      const unsigned digits = 1U + static_cast<unsigned>(whole >= 10) +
                              static_cast<unsigned>(whole >= 100) +
                              static_cast<unsigned>(whole >= 1000);
      word >>= 8 * (4 - digits);
      std::memcpy(out, &word, 4);
      return out + digits;
    }
  }
  // Written from the last digit back: the count of digits is known first.
  std::size_t digits = 1;
  for (std::uint32_t rest = whole; rest >= 10; rest /= 10) ++digits;
  char* at = out + digits;
  while (whole >= 100) {
    at -= 2;
    std::memcpy(at, DigitPair(whole % 100), 2);
    whole /= 100;
  }
  if (whole >= 10) {
    std::memcpy(at - 2, DigitPair(whole), 2);
  } else {
    at[-1] = static_cast<char>('0' + whole);
  }
  return out + digits;
}
// A length beyond any board (a drill of kilometres) in the library's digits;
// out of line, so that the common way has no strings to set up.
[[gnu::noinline]] char* PutHugeLength(char* out, std::int64_t length, std::uint64_t magnitude) {
  constexpr auto kScale = static_cast<std::uint64_t>(kPerMillimetre);
  std::string text = std::to_string(length / kPerMillimetre);
  const std::string fraction = std::to_string(kScale + magnitude % kScale).substr(1);
  const std::size_t shown = fraction.find_last_not_of('0');
  if (shown != std::string::npos) text += "." + fraction.substr(0, shown + 1);
  return std::copy(text.begin(), text.end(), out);
}
char* PutLength(char* out, std::int64_t length) {
  static_assert(kDecimals == 5, "five decimals: two pairs and a digit");
  const std::uint64_t magnitude =
      length < 0 ? 0 - static_cast<std::uint64_t>(length) : static_cast<std::uint64_t>(length);
  constexpr auto kScale = static_cast<std::uint64_t>(kPerMillimetre);
  if (magnitude / kScale > UINT32_MAX) return PutHugeLength(out, length, magnitude);
  if (length < 0) *out++ = '-';
  out = PutWhole(out, static_cast<std::uint32_t>(magnitude / kScale));
  const auto fraction = static_cast<std::uint32_t>(magnitude % kScale);
  if (fraction == 0) return out;
  // The point and five decimals in eight bytes, padded with zeros.
  std::array<char, 8> decimals = {'.', '0', '0', '0', '0', '0', '0', '0'};
  const std::uint32_t rest = fraction % 1000;
  std::memcpy(decimals.data() + 1, DigitPair(fraction / 1000), 2);
  std::memcpy(decimals.data() + 3, DigitPair(rest / 10), 2);
  decimals[5] = static_cast<char>('0' + rest % 10);
  std::memcpy(out, decimals.data(), decimals.size());
  if constexpr (std::endian::native == std::endian::little) {
    // The highest byte that is not '0' is the last one shown; there is one,
    // since the fraction is not 0.
    std::uint64_t word = 0;
    std::memcpy(&word, decimals.data(), decimals.size());
    const std::uint64_t notZero = word ^ 0x3030303030303030U;
    return out + (63 - std::countl_zero(notZero)) / 8 + 1;
  } else {
    char* end = out + 6;
    while (end[-1] == '0') --end;
    return end;
  }
}

void AppendLength(std::string& out, std::int64_t length) {
  std::array<char, kLongestLength> text{};
  out.append(text.data(), static_cast<std::size_t>(PutLength(text.data(), length) - text.data()));
}

// The end of a circle of the drill: its radius, then the element's and the line's end.
std::string CircleEnd(std::int64_t thousandths) {
  std::string end = "\" r=\"";
  AppendLength(end, thousandths * kPerThousandth / 2);
  return end + "\"/>\n";
}

// Text known at compile time, written at out; the end of it.
template <std::size_t N>
char* PutText(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);  // of a known size: no call
  return out + N - 1;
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
  // Per D-code the half width of its undrilled slots.
  std::array<std::int64_t, 256> slotReach{};

  // Takes in a point with what it reaches around it.
  void Include(std::int64_t x, std::int64_t y, std::int64_t reach) {
    left = std::min(left, x - reach);
    right = std::max(right, x + reach);
    top = std::min(top, y - reach);
    bottom = std::max(bottom, y + reach);
  }
};

std::size_t FindDrill(const std::vector<Drill>& drills, const String255& diameter) {
  for (std::size_t i = 0; i < drills.size(); ++i) {
    if (drills[i].diameter == diameter) return i;
  }
  return drills.size();
}

// A drill file's diameter text (what follows "C" in a tool line) in
// thousandths of a millimetre, read as the drill file's reader reads it; 0
// for a text that is no diameter.
std::int64_t ThousandthsOf(const String255& diameterText) {
  std::uint32_t tool = 0;
  const DrlLine line = DecodeDrlLine("T1C" + diameterText.str(), tool);
  return line.kind == DrlLineKind::Tool ? line.diameterThousandths : 0;
}

// How far a hole reaches from its centre in the picture.
std::int64_t Reach(std::int64_t thousandths) {
  return thousandths == 0 ? kCrossArm : thousandths * kPerThousandth / 2;
}

// What the legend names a D-code by: an Excellon file's own tools, one item
// each, or the D-code.
void AppendDCode(std::string& list, int dcode, const HitSummary& hits) {
  const std::string_view names =
      hits.excellon && hits.sourceTools.size() > static_cast<std::size_t>(dcode)
          ? hits.sourceTools[static_cast<std::size_t>(dcode)].view()
          : std::string_view();
  if (names.empty()) {
    AppendToList(list, "D" + std::to_string(dcode));
    return;
  }
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t blank = names.find(' ', at);
    AppendToList(list, names.substr(at, blank - at));
    if (blank == std::string_view::npos) break;
    at = blank + 1;
  }
}

// A slot's position in the picture: Y up, as the holes.
std::int64_t PictureX(std::int32_t x) {
  return x * kPerUnit;
}
std::int64_t PictureY(std::int32_t y) {
  return -std::int64_t{y} * kPerUnit;
}

MapPlan PlanMap(const SideFileRun& run) {
  // The drill file names no D-codes; the writer's result tells for each the
  // last tool it was written as, which the tool lines then meet in order.
  std::array<std::uint32_t, 256> lastTool{};
  for (const DrillTool& tool : run.drill.tools) lastTool[tool.dcode] = tool.number;
  // A D-code that only ever went on under another's tool line (one drill of
  // a file that carries its own sizes, one bit of the rack) is listed with
  // the tool it first went on.
  for (std::size_t dcode = 0; dcode < lastTool.size(); ++dcode) {
    if (lastTool[dcode] == 0) lastTool[dcode] = run.drill.firstTool[dcode];
  }
  std::vector<ToolOfDCode> dcodeTools;
  for (int dcode = kFirstDCode; dcode <= kLastDCode; ++dcode) {
    if (lastTool[static_cast<std::size_t>(dcode)] > 0) {
      dcodeTools.push_back({lastTool[static_cast<std::size_t>(dcode)], dcode});
    }
  }
  std::sort(dcodeTools.begin(), dcodeTools.end(),
            [](const ToolOfDCode& a, const ToolOfDCode& b) { return a.tool < b.tool; });

  // The drills, their tools and holes come from the tool lines the writer
  // wrote, and the frame from the extents it noted: one read of the drill
  // text fewer. The holes drawn are still read from the drill text, which
  // ReadDrillFileBack checks against these same records.
  MapPlan plan;
  std::array<bool, 256> listed{};
  std::array<bool, 256> framed{};
  for (const DrillTool& tool : run.drill.tools) {
    const String255& diameterText = run.drill.diameterText[tool.dcode];
    const std::size_t current = FindDrill(plan.drills, diameterText);
    if (current == plan.drills.size()) {
      const std::int64_t thousandths = ThousandthsOf(diameterText);
      Drill added{diameterText, thousandths, 0, {}, {}, {}, {}, 0};
      const std::string end = CircleEnd(thousandths);
      added.circleEndSize = std::min(end.size(), added.circleEnd.size());
      std::memcpy(added.circleEnd.data(), end.data(), added.circleEndSize);
      plan.drills.push_back(added);
    }
    Drill& drill = plan.drills[current];
    if (!drill.tools.ends_with("...") &&
        std::find(drill.listedTools.begin(), drill.listedTools.end(), tool.number) ==
            drill.listedTools.end()) {
      drill.listedTools.push_back(tool.number);
      AppendToList(drill.tools, "T" + std::to_string(tool.number));
    }
    // Chaotic order can give a tool line per hole: the D-codes of a tool
    // are found by halving, not by a sweep over the table.
    const auto [first, last] = std::equal_range(
        dcodeTools.begin(), dcodeTools.end(), ToolOfDCode{tool.number, 0},
        [](const ToolOfDCode& a, const ToolOfDCode& b) { return a.tool < b.tool; });
    // A rack's numbers come again: each D-code is named once.
    for (auto t = first; t != last; ++t) {
      if (listed[static_cast<std::size_t>(t->dcode)]) continue;
      listed[static_cast<std::size_t>(t->dcode)] = true;
      AppendDCode(drill.dcodes, t->dcode, run.hits);
    }
    plan.holes += tool.count;
    drill.holes += tool.count;
    // Each hole reaches as far as its tool line's drill, the same for every
    // tool line of one D-code.
    const HoleExtent& extent = run.drill.extent[tool.dcode];
    if (tool.count > 0 && !extent.Empty() && !framed[tool.dcode]) {
      framed[tool.dcode] = true;
      const std::int64_t reach = Reach(drill.thousandths);
      plan.Include(extent.minX * kPerUnit, -std::int64_t{extent.maxY} * kPerUnit, reach);
      plan.Include(extent.maxX * kPerUnit, -std::int64_t{extent.minY} * kPerUnit, reach);
    }
  }
  // The undrilled slots are inside the frame too.
  for (const Slot& slot : run.hits.undrilledSlots) {
    std::int64_t& slotReach = plan.slotReach[slot.dcode];
    if (slotReach == 0 && run.slotDrills.size() > slot.dcode) {
      slotReach = ThousandthsOf(run.slotDrills[slot.dcode]) * kPerThousandth / 2;
    }
    plan.Include(PictureX(slot.x1), PictureY(slot.y1), slotReach);
    plan.Include(PictureX(slot.x2), PictureY(slot.y2), slotReach);
  }
  if (plan.holes == 0 && run.hits.undrilledSlots.empty()) {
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
  explicit MapOutput(SideFileRun& run) : run_(run), text_(new char[kCapacity]) {}
  // Where the next line is appended.
  std::string& Line() { return line_; }
  // Ends the line appended.
  void Emit() {
    line_ += '\n';
    if (used_ + line_.size() > kCapacity) Flush();
    if (line_.size() > kCapacity) {
      WriteSideText(run_, line_);  // a line longer than the buffer goes alone
    } else {
      std::memcpy(text_.get() + used_, line_.data(), line_.size());
      used_ += line_.size();
    }
    line_.clear();
    if (used_ >= kWriteSize) Flush();
  }
  void Emit(std::string_view text) {
    Line() += text;
    Emit();
  }
  // The hole lines' way, with no string between: room for a line of at most
  // n characters, its end included, and then how many it took.
  char* Room(std::size_t n) {
    if (used_ + n > kCapacity) Flush();
    return text_.get() + used_;
  }
  void Took(std::size_t n) {
    used_ += n;
    if (used_ >= kWriteSize) Flush();
  }
  void Flush() {
    WriteSideText(run_, std::string_view(text_.get(), used_));
    used_ = 0;
  }

 private:
  // A block goes out once it holds 60 KB, in one write of the most a write
  // takes: a hole line always fits behind that mark.
  static constexpr std::size_t kCapacity = kLongestSideWrite;
  static constexpr std::size_t kWriteSize = std::size_t{60} * 1024;
  SideFileRun& run_;
  std::unique_ptr<char[]> text_;
  std::size_t used_ = 0;
  std::string line_;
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

// The longest circle line PutCircle writes.
constexpr std::size_t kLongestCircle = 2 * kLongestLength + 32 + sizeof(Drill::circleEnd);

// The line of one hole of a drill that has a size, with its line end, at out: the
// one element of nearly every line, made in place. The end of what it wrote.
char* PutCircle(char* out, std::int64_t x, std::int64_t y, const Drill& drill) {
  out = PutText(out, "<circle cx=\"");
  out = PutLength(out, x);
  out = PutText(out, "\" cy=\"");
  out = PutLength(out, y);
  std::memcpy(out, drill.circleEnd.data(), drill.circleEnd.size());
  return out + drill.circleEndSize;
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

// A size in millimetres with four decimals, as the rack's report gives it.
std::string FourDecimals(long double millimetres) {
  std::array<char, 48> digits{};
  const long double rounded = std::nearbyintl(millimetres * 10000) / 10000;
  char* const end = std::to_chars(digits.data(), digits.data() + digits.size(),
                                  static_cast<double>(rounded), std::chars_format::fixed, 4)
                        .ptr;
  return {digits.data(), end};
}

// The sizes a bit of the rack took for the drill's row, smallest first, each
// with its holes: those it changed, and its own when holes asked for it
// exactly. Empty when the rack changed none of the row's.
std::string RackSizes(const Drill& drill, const std::vector<RackChange>& changes) {
  std::vector<std::pair<long double, std::int64_t>> sizes;
  std::int64_t exact = drill.holes;
  long double bit = 0;
  for (const RackChange& change : changes) {
    if (change.diameterText != drill.diameter) continue;
    sizes.emplace_back(change.source, change.holes);
    exact -= change.holes;
    bit = change.diameter;
  }
  if (sizes.empty()) return {};
  if (exact > 0) sizes.emplace_back(bit, exact);
  std::stable_sort(sizes.begin(), sizes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string list;
  for (const auto& [size, holes] : sizes) {
    AppendToList(list, FourDecimals(size) + " (" + std::to_string(holes) + ")");
  }
  return list;
}

// The undrilled slots' legend row: a red outline and their count.
void AppendSlotRow(std::string& line, std::int64_t x, std::int64_t y, std::size_t slots) {
  line += "<rect";
  AppendAttribute(line, "x", x + kLegendColumns[0] - 3 * kPerMillimetre / 2);
  AppendAttribute(line, "y", y - kLegendRow / 4 - kPerMillimetre / 2);
  line += " width=\"3\" height=\"1\" rx=\"0.5\" fill=\"none\" stroke=\"";
  line += kZeroDrillColour;
  line += "\" stroke-width=\"";
  line += kMarkStroke;
  line += "\"/>";
  AppendText(line, x + kLegendColumns[1], y, "3",
             std::to_string(slots) + (slots == 1 ? " slot" : " slots") +
                 " not drilled, outlined in red: drill them with -L");
}

void WriteLegend(MapOutput& out, const MapPlan& plan, const SideFileRun& run, std::int64_t top) {
  out.Emit("<g id=\"legend\" font-family=\"sans-serif\" fill=\"#000000\">");
  const std::int64_t x = plan.left;
  std::int64_t y = top + kLegendRow;
  const bool rackSizes = !run.drill.rackChanges.empty();
  {
    std::string& line = out.Line();
    const std::array<std::string_view, 5> heads = {"Drill mm", "Holes",
                                                   run.hits.excellon ? "File tools" : "D-codes",
                                                   "Tools", "Sizes taken mm (holes)"};
    for (std::size_t i = 0; i < (rackSizes ? 5U : 4U); ++i) {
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
    if (rackSizes) {
      // A bit that changed no size has nothing more to say.
      const std::string sizes = RackSizes(drill, run.drill.rackChanges);
      if (!sizes.empty()) AppendText(line, x + kLegendColumns[5], y, "3", sizes);
    }
    out.Emit();
  }
  if (!run.hits.undrilledSlots.empty()) {
    y += kLegendRow;
    AppendSlotRow(out.Line(), x, y, run.hits.undrilledSlots.size());
    out.Emit();
  }
  out.Emit("</g>");
}

// An undrilled slot as the outline of its shape: two half circles of its
// width joined by straight sides, not filled, so that it is seen and not
// taken for drilled. A slot of no length is a circle.
void AppendSlot(std::string& out, const Slot& slot, std::int64_t reach) {
  const std::int64_t x1 = PictureX(slot.x1);
  const std::int64_t y1 = PictureY(slot.y1);
  const std::int64_t x2 = PictureX(slot.x2);
  const std::int64_t y2 = PictureY(slot.y2);
  const double dx = static_cast<double>(x2 - x1);
  const double dy = static_cast<double>(y2 - y1);
  const double length = std::hypot(dx, dy);
  if (length == 0) {
    out += "<circle";
    AppendAttribute(out, "cx", x1);
    AppendAttribute(out, "cy", y1);
    AppendAttribute(out, "r", reach);
    out += "/>";
    return;
  }
  // The sides lie a half width across the centre line.
  const auto nx =
      static_cast<std::int64_t>(std::llround(-dy * static_cast<double>(reach) / length));
  const auto ny = static_cast<std::int64_t>(std::llround(dx * static_cast<double>(reach) / length));
  auto point = [&out](std::int64_t x, std::int64_t y) {
    AppendLength(out, x);
    out += ' ';
    AppendLength(out, y);
  };
  auto arc = [&out, reach] {
    out += 'A';
    AppendLength(out, reach);
    out += ' ';
    AppendLength(out, reach);
    out += " 0 0 0 ";
  };
  out += "<path d=\"M";
  point(x1 + nx, y1 + ny);
  out += 'L';
  point(x2 + nx, y2 + ny);
  arc();
  point(x2 - nx, y2 - ny);
  out += 'L';
  point(x1 - nx, y1 - ny);
  arc();
  point(x1 + nx, y1 + ny);
  out += "Z\"/>";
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
  const std::size_t slotRows = run.hits.undrilledSlots.empty() ? 0 : 1;
  const std::int64_t bottom =
      legendTop + kLegendRow * static_cast<std::int64_t>(plan.drills.size() + 2 + slotRows);
  const std::int64_t width = std::max(
      plan.right - plan.left, run.drill.rackChanges.empty() ? kLegendWidth : kRackLegendWidth);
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
  WriteLegend(out, plan, run, legendTop);

  // The holes, tool group by tool group in the drill file's order.
  out.Emit("<g id=\"holes\">");
  std::size_t drill = 0;
  bool inGroup = false;
  ReadDrillFileBack(run, [&](const DrlLine& line) {
    if (line.kind == DrlLineKind::Hole && plan.drills[drill].thousandths != 0) {
      char* const start = out.Room(kLongestCircle);
      const char* const end =
          PutCircle(start, line.x * kPerUnit, -std::int64_t{line.y} * kPerUnit, plan.drills[drill]);
      out.Took(static_cast<std::size_t>(end - start));
      return;
    }
    std::string& text = out.Line();
    if (line.kind == DrlLineKind::Tool) {
      if (inGroup) text += "</g>";
      drill = FindDrill(plan.drills, line.diameterText);
      AppendToolGroup(text, line.tool, plan.drills[drill], drill);
      inGroup = true;
    } else {
      AppendCross(text, line.x * kPerUnit, -std::int64_t{line.y} * kPerUnit);
    }
    out.Emit();
  });
  if (inGroup) out.Emit("</g>");
  out.Emit("</g>");

  // Over the holes, so that no hole hides one.
  if (!run.hits.undrilledSlots.empty()) {
    std::string& line = out.Line();
    line += "<g id=\"slots\" fill=\"none\" stroke=\"";
    line += kZeroDrillColour;
    line += "\" stroke-width=\"";
    line += kMarkStroke;
    line += "\">";
    out.Emit();
    for (const Slot& slot : run.hits.undrilledSlots) {
      AppendSlot(out.Line(), slot, plan.slotReach[slot.dcode]);
      out.Emit();
    }
    out.Emit("</g>");
  }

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

std::vector<String255> UndrilledSlotDrills(const HitSummary& hits, const Apertures& apertures,
                                           const RunSettings& settings) {
  std::vector<String255> drills;
  if (hits.undrilledSlots.empty()) return drills;
  drills.resize(256);
  for (const Slot& slot : hits.undrilledSlots) {
    String255& text = drills[slot.dcode];
    if (text.empty()) text = DiameterText(FinishedDrill(apertures, slot.dcode, hits, settings));
  }
  return drills;
}

}  // namespace tavrin
