// The options block, the tool table and the elapsed time, as the console and the run log show them.
#include "report/summary.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <cmath>

#include "base/messages.h"
#include "dosfile/file_names.h"
#include "screen/screen.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// The right column of the options block starts here; an item that ends after
// column 33 leaves no room for a second one beside it.
constexpr int kRightColumn = 35;
constexpr int kLastColumnForSecondItem = 33;

// 0 while the last item left the cursor in the right half of the line (the
// line still has to be ended), 1 when it ended the line.
std::uint8_t optionLayoutFlag = 1;

void ShowItem(std::string_view label, const String255& value) {
  PrintMessage(label);
  PrintText(value);
  NextOptionSlot();
}

void ShowItem(std::string_view label) {
  PrintMessage(label);
  NextOptionSlot();
}

void PrintNumber(std::int32_t value) {
  PrintText(NumberText(value));
}

}  // namespace

String255 ShortNumber(const Real6& value) {
  const std::uint8_t savedWidth = NumberFormat.width;
  NumberFormat.width = 0;
  NumberFormat.decimals = 10;
  String255 text = NumberText(value);
  NumberFormat.width = savedWidth;
  NumberFormat.decimals = 255;
  if (text.view().find('.') != std::string_view::npos) {
    while (!text.empty() && text.back() == '0') text.truncate(text.size() - 1);
    if (!text.empty() && text.back() == '.') text.truncate(text.size() - 1);
  }
  return text;
}

void NextOptionSlot() {
  if (CursorColumn() <= kLastColumnForSecondItem) {
    optionLayoutFlag = 0;
    PadLogToColumn(kRightColumn);
    SetCursorPos(kRightColumn, CursorRow());
  } else {
    optionLayoutFlag = 1;
    PrintMessage("\r\n$");
  }
}

namespace {

// The source of a fact in words.
String255 SourceText(std::int32_t source) {
  ScopedNumberFormat plain(0, 0);
  switch (source) {
    case kFactFromOption:
      return "-X";
    case kFactByUnit:
      return "by unit";
    case kFactFromFile:
      return "from file";
    default:
      return "line " + NumberText(source);
  }
}

}  // namespace

String255 ExcellonFormatLine(const ExcellonFacts& facts) {
  ScopedNumberFormat plain(0, 0);
  const String255 unit = facts.unit == ExcellonUnit::Inch     ? "INCH"
                         : facts.unit == ExcellonUnit::Metric ? "METRIC"
                                                              : "unit";
  const bool oneSource = facts.unitSource == facts.zerosSource &&
                         facts.zerosSource == facts.digitsSource && facts.unitSource > 0;
  String255 zeros;
  String255 digits = "digits";
  if (facts.integers != 0) {
    digits = NumberText(static_cast<std::int32_t>(facts.integers)) + "." +
             NumberText(static_cast<std::int32_t>(facts.decimals));
  }
  if (oneSource) {
    zeros = facts.zeros == ExcellonZeros::Leading ? "leading zeros kept" : "trailing zeros kept";
    return "Excellon: " + unit + ", " + zeros + ", " + digits + " (" +
           SourceText(facts.unitSource) + ")";
  }
  zeros = facts.zeros == ExcellonZeros::Leading    ? "LZ"
          : facts.zeros == ExcellonZeros::Trailing ? "TZ"
                                                   : "zeros";
  // A fact no source gave is named as missing, the others with their source.
  auto fact = [](const String255& value, std::int32_t source) {
    if (source == kFactNotGiven) return value + " not given";
    return value + " (" + SourceText(source) + ")";
  };
  return "Excellon: " + fact(unit, facts.unitSource) + ", " + fact(zeros, facts.zerosSource) +
         ", " + fact(digits, facts.digitsSource);
}

namespace {

void ShowOptionItems(const RunSettings& settings, bool extended, const ExcellonFacts* excellon) {
  const OptionSet& options = settings.options;
  const ConfigValueSet& config = settings.config;
  PrintMessage("\r\n$");
  PrintRepeated(kLinePiece, 29);
  PrintMessage(" Options $");
  PrintRepeated(kLinePiece, 32);
  PrintMessage("\r\n$");

  if (!config.comment.empty()) ShowItem("Comment: $", config.comment);
  ShowItem(options.mode == kAbsoluteMode ? "Absolute mode$" : "Incremental mode$");
  if (excellon != nullptr) {
    // A line of its own: it is longer than a half.
    if (CursorColumn() > 1) PrintMessage("\r\n$");
    PrintText(ExcellonFormatLine(*excellon));
    NextOptionSlot();
  } else if (extended) {
    ShowItem("Apertures: $", "from input file");
  } else if (!options.apertureFile.empty()) {
    ShowItem("Apertures: $", SplitName(options.apertureFile, 0x1011));
  }
  if (options.scaleX == options.scaleY && !(options.scaleX == kReal6One)) {
    ShowItem("Scale coordinates: $", ShortNumber(options.scaleX));
  } else {
    if (!(options.scaleX == kReal6One)) ShowItem("Scale by X: $", ShortNumber(options.scaleX));
    if (!(options.scaleY == kReal6One)) ShowItem("Scale by Y: $", ShortNumber(options.scaleY));
  }
  if (!(options.scaleDrill == kReal6One)) {
    ShowItem("Scale drills: $", ShortNumber(options.scaleDrill));
  }
  if (options.metallize) {
    PrintMessage("Metallization: $");
    if (!(config.metallization < kReal6Zero)) PrintMessage("+$");
    PrintText(ShortNumber(config.metallization));
    NextOptionSlot();
  }
  if (options.sortOrder != 0) {
    switch (options.sortOrder) {
      case kAscendingOrder:
        PrintMessage("Ascending$");
        break;
      case kDescendingOrder:
        PrintMessage("Descending$");
        break;
      case kChaoticOrder:
        PrintMessage("Chaotic$");
        break;
      default:
        break;
    }
    ShowItem(" D-code sort$");
  }
  if (optionLayoutFlag == 0) PrintMessage("\r\n$");
  PrintRepeated(kLinePiece, 70);
  PrintMessage("\r\n$");
}

}  // namespace

void ShowOptions(const RunSettings& settings, bool extended) {
  ShowOptionItems(settings, extended, nullptr);
}

void ShowOptions(const RunSettings& settings, const ExcellonFacts& facts) {
  ShowOptionItems(settings, true, &facts);
}

namespace {

// The rows of the tool table, gathered so that many go to the console in one
// write: a chaotic order has a row per change of D-code, hundreds of
// thousands on a large board. What is gathered is shown before anything else
// is printed.
class ToolRows {
 public:
  // One row: the tool number ends in column 19, the diameter in column 32
  // and the count in column 48 with tab stops every eight columns.
  void Add(std::uint32_t tool, std::string_view diameter, std::int32_t count) {
    if (used_ + kLongestRow > text_.size()) Show();
    Put("\t\t");
    PutNumber(static_cast<std::int32_t>(tool), 3);
    Put("     ");
    for (std::size_t n = diameter.size(); n < 8; ++n) Put(" ");
    Put(diameter);
    Put("\t");
    PutNumber(count, 8);
    Put("\r\n");
  }
  void Show() {
    if (used_ == 0) return;
    PrintMessage(std::string_view(text_.data(), used_));
    used_ = 0;
  }

 private:
  // Two tabs, eleven digits and a sign, five blanks, the diameter, a tab, a
  // count of eleven, CR LF; under a pipe's atomic write.
  static constexpr std::size_t kLongestRow = 2 + 11 + 5 + String255::kCapacity + 1 + 11 + 2;
  void Put(std::string_view text) {
    std::memcpy(text_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // Right-aligned in width columns, as NumberText gives a number.
  void PutNumber(std::int32_t value, std::size_t width) {
    char digits[12];
    const auto length =
        static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
    for (std::size_t n = length; n < width; ++n) Put(" ");
    Put(std::string_view(digits, length));
  }

  std::array<char, 4000> text_{};
  std::size_t used_ = 0;
};

}  // namespace

void ShowToolTable(const DrillResult& drill) {
  PrintRepeated(kLinePiece, 26);
  PrintMessage(" File Information $");
  PrintRepeated(kLinePiece, 26);
  PrintMessage("\r\n$");
  PrintMessage("\t\t  N     DIAMETER           COUNT\r\n\r\n$");
  if (!drill.tools.empty()) {
    ToolRows rows;
    for (const DrillTool& tool : drill.tools) {
      rows.Add(tool.number, drill.diameterText[tool.dcode].view(), tool.count);
    }
    rows.Show();
    PrintMessage("\r\n$");
  }
  PrintMessage("\tTOTAL   \t\t\t$");
  const std::uint8_t savedWidth = NumberFormat.width;
  NumberFormat.width = 8;
  PrintNumber(drill.holes);
  NumberFormat.width = savedWidth;
  NewLine();
  PrintRepeated(kLinePiece, 70);
  PrintMessage("\r\n$");
}

namespace {

// A size in millimetres with four decimals, a sign in front when asked for.
std::string FourDecimals(long double value, bool signed_) {
  char digits[48];
  const long double rounded = std::nearbyintl(value * 10000) / 10000;
  auto* const end = std::to_chars(digits, digits + sizeof digits, static_cast<double>(rounded),
                                  std::chars_format::fixed, 4)
                        .ptr;
  std::string text(digits, end);
  if (text == "-0.0000") text = "0.0000";
  if (signed_ && text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

}  // namespace

String255 RackChangeLine(const RackChange& change) {
  std::string line = "Rack: " + FourDecimals(change.source, false) + " mm -> T";
  if (change.number < 10) line += '0';
  line += std::to_string(change.number) + " ";
  line += change.diameterText.view();
  line += " (" + FourDecimals(change.diameter - change.source, true) + "), ";
  line += std::to_string(change.holes) + (change.holes == 1 ? " hole" : " holes");
  return String255(line);
}

void ShowRackChanges(const DrillResult& drill) {
  for (const RackChange& change : drill.rackChanges) {
    PrintText(RackChangeLine(change));
    PrintMessage("\r\n$");
  }
}

void ShowWarning(const String255& text) {
  PrintText(text);
  NewLine();
}

void ShowSizeWarnings(const Apertures& apertures, const DrillResult& drill,
                      const std::vector<String255>* sourceTools) {
  // A drill of 0.000 is accepted, the operator may set it at the machine,
  // but it must not pass unseen.
  const std::vector<std::uint32_t>& firstTool = drill.firstTool;
  std::vector<int> unsized;
  for (int dcode = kFirstDCode; dcode <= kLastDCode; ++dcode) {
    const ApertureEntry& entry = *apertures.For(dcode);
    if (firstTool[static_cast<std::size_t>(dcode)] != 0 && entry.diameter <= kReal6Zero) {
      unsized.push_back(dcode);
    }
  }
  std::sort(unsized.begin(), unsized.end(), [&firstTool](int a, int b) {
    return firstTool[static_cast<std::size_t>(a)] < firstTool[static_cast<std::size_t>(b)];
  });
  ScopedNumberFormat plain(0, NumberFormat.decimals);
  for (int dcode : unsized) {
    const auto tool = static_cast<std::int32_t>(firstTool[static_cast<std::size_t>(dcode)]);
    const String255 after = " has no size (tool T" + NumberText(tool) + ")!";
    const std::string_view names = sourceTools == nullptr
                                       ? std::string_view()
                                       : (*sourceTools)[static_cast<std::size_t>(dcode)].view();
    if (names.empty()) {
      ShowWarning("Warning: D" + NumberText(dcode) + after);
      continue;
    }
    // One line for each of the file's tools behind the D-code.
    for (std::size_t at = 0; at < names.size();) {
      const std::size_t blank = names.find(' ', at);
      ShowWarning("Warning: " + String255(names.substr(at, blank - at)) + after);
      if (blank == std::string_view::npos) break;
      at = blank + 1;
    }
  }
}

namespace {

// A position of the drill file in millimetres, three decimals: "-24.130".
String255 Millimetres(std::int32_t units) {
  // One unit is 0.00254 mm: 254 thousandths of a hundredth, kept exact.
  const std::int64_t hundredThousandths = std::int64_t{units} * 254;
  const std::int64_t magnitude = hundredThousandths < 0 ? -hundredThousandths : hundredThousandths;
  // To thousandths, halves away from zero.
  const std::int64_t thousandths = (magnitude + 50) / 100;
  ScopedNumberFormat plain(0, NumberFormat.decimals);
  String255 fraction = NumberText(static_cast<std::int32_t>(thousandths % 1000));
  while (fraction.size() < 3) fraction.insert(0, "0");
  return String255(hundredThousandths < 0 && thousandths != 0 ? "-" : "") +
         NumberText(static_cast<std::int32_t>(thousandths / 1000)) + "." + fraction;
}

// The slots, drilled (-L) or not: never lost in silence.
void ShowSlotWarning(const HitSummary& hits) {
  if (hits.slots == 0) return;
  ScopedNumberFormat plain(0, NumberFormat.decimals);
  if (hits.undrilledSlots.empty()) {
    ShowWarning(String255("Warning: ") + NumberText(hits.slots) + " slots drilled as " +
                NumberText(hits.slotHoles) + " holes!");
    return;
  }
  const Slot& first = hits.undrilledSlots.front();
  ShowWarning(String255("Warning: ") + NumberText(hits.slots) + " slots not drilled (first at X" +
              Millimetres(first.x1) + " Y" + Millimetres(first.y1) + " mm), use -L!");
}

}  // namespace

void ShowUnitWarnings(const HitSummary& hits, const DrillResult& drill) {
  ScopedNumberFormat plain(0, 0);
  // A DRL unit is 0.0001 inch, 0.00254 mm.
  constexpr double kMillimetres = 0.00254;
  constexpr double kLargestSpan = 1000.0;
  if (hits.count > 0) {
    const double spanX = (static_cast<double>(hits.maxX) - hits.minX) * kMillimetres;
    const double spanY = (static_cast<double>(hits.maxY) - hits.minY) * kMillimetres;
    if (spanX > kLargestSpan || spanY > kLargestSpan) {
      ShowWarning("Warning: holes span " +
                  NumberText(static_cast<std::int32_t>(std::lround(spanX))) + " x " +
                  NumberText(static_cast<std::int32_t>(std::lround(spanY))) +
                  " mm, check the units!");
    }
  }
  // The largest drill written; its text has three decimals.
  const String255* largest = nullptr;
  long double largestValue = 10.0L;
  for (const DrillTool& tool : drill.tools) {
    const String255& text = drill.diameterText[tool.dcode];
    Real6 value;
    if (ParseNumber(text.view(), value) != 0) continue;
    if (Real6ToLongDouble(value) > largestValue) {
      largestValue = Real6ToLongDouble(value);
      largest = &text;
    }
  }
  if (largest != nullptr) ShowWarning("Warning: drill " + *largest + " mm, check the units!");
}

void ShowReaderWarnings(const HitSummary& hits, const RunSettings& settings) {
  // No hole at all but draws: a drawing of the board, not its drill data.
  const std::int32_t draws = hits.drawsIgnored + hits.slots;
  const bool drawingOnly = hits.count == 0 && draws > 0;
  if (drawingOnly) {
    ShowWarning(String255("Warning: no holes, ") + NumberText(draws) +
                " draws: is this a drill drawing?");
  }
  if (hits.extended) {
    for (int d = kFirstDCode; d <= kLastDCode; ++d) {
      if (hits.notRoundFlashed[static_cast<std::size_t>(d)] == 0) continue;
      ShowWarning(String255("Warning: D") + NumberText(static_cast<std::int32_t>(d)) +
                  " is not round, drilled as its inscribed circle!");
    }
  }
  if (!drawingOnly) ShowSlotWarning(hits);
  if (!hits.extended) return;
  if (hits.drawsIgnored > 0 && !drawingOnly) {
    ShowWarning(String255("Warning: ") + NumberText(hits.drawsIgnored) +
                " draws ignored (slots are not drilled)!");
  }
  // The correction the user asked for was not added to a non-plated file's holes.
  bool nonPlated = hits.nonPlated;
  for (int d = kFirstDCode; d <= kLastDCode; ++d) {
    const auto at = static_cast<std::size_t>(d);
    if (hits.notMetallized[at] != 0 && hits.dcodes[at].count > 0) nonPlated = true;
  }
  if (nonPlated && settings.options.metallize) {
    ShowWarning(String255("Warning: non-plated holes, no metallization added!"));
  }
}

String255 TravelLine(const TravelFigures& travel) {
  // A DRL unit is 0.0001 inch, 0.00254 mm.
  constexpr double kMillimetres = 0.00254;
  const auto before = static_cast<std::int32_t>(std::lround(travel.before * kMillimetres));
  const auto after = static_cast<std::int32_t>(std::lround(travel.after * kMillimetres));
  const std::int64_t tenths =
      travel.before > 0.0 ? std::llround(travel.after / travel.before * 1000.0) : 1000;
  ScopedNumberFormat plain(0, 0);
  return "Travel: " + NumberText(before) + " mm, optimized " + NumberText(after) + " mm (" +
         NumberText(static_cast<std::int32_t>(tenths / 10)) + "." +
         NumberText(static_cast<std::int32_t>(tenths % 10)) + "%)";
}

void ShowTravel(const DrillResult& drill) {
  if (!drill.pathShortened) return;
  PrintText(TravelLine(drill.travel));
  PrintMessage("\r\n$");
}

void ShowElapsedTime(const Real6& seconds) {
  const long double total = Real6ToLongDouble(seconds);
  const auto hours = static_cast<std::int32_t>(total / 3600);
  if (hours > 0) {
    PrintNumber(hours);
    PrintMessage(" hour$");
    if (hours != 1) PrintMessage("s$");
    PrintMessage(" $");
  }
  const auto minutes = static_cast<std::int32_t>((total - 3600.0L * hours) / 60);
  if (minutes > 0) {
    PrintNumber(minutes);
    PrintMessage(" minute$");
    if (minutes != 1) PrintMessage("s$");
    if (hours == 0) PrintMessage(" $");
  }
  if (hours > 0) return;
  const auto secs = static_cast<std::int32_t>(total - 3600.0L * hours - 60.0L * minutes);
  if (minutes > 0 && secs == 0) return;
  PrintNumber(secs);
  PrintMessage(" second$");
  if (secs != 1) PrintMessage("s$");
}

}  // namespace tavrin
