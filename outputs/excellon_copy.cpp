// The Excellon copy: two passes over the drill file, the tool table first, then the holes.
#include "outputs/excellon_copy.h"

#include <array>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "convert/drl_format.h"
#include "outputs/side_files.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// A coordinate unit of 0.0001 inch is exactly 0.00254 mm: 254 units of
// 0.00001 mm, so five decimals carry every value without rounding.
constexpr std::uint64_t kHundredThousandthsPerUnit = 254;

// The distinct drill texts in order of first use; XNC tool n is entry n - 1.
struct ExcellonTools {
  std::array<String255, kMaxExcellonTools> diameters;
  std::size_t count = 0;
  std::array<std::uint8_t, 256> ofDCode{};  // the 1-based XNC tool of each D-code written
  bool complete = true;                     // false: more diameters than XNC numbers

  // The 1-based XNC tool of the drill text, 0 when it is not there yet.
  std::size_t Find(const String255& diameter) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (diameters[i] == diameter) return i + 1;
    }
    return 0;
  }
};

// The copy's tools from the writer's result: its tools in file order are the
// drill file's tool lines, which the read-back checks one by one.
ExcellonTools GatherTools(const DrillResult& drill) {
  ExcellonTools tools;
  for (const DrillTool& tool : drill.tools) {
    if (tools.ofDCode[tool.dcode] != 0) continue;
    const String255& diameter = drill.diameterText[tool.dcode];
    std::size_t number = tools.Find(diameter);
    if (number == 0) {
      if (tools.count == kMaxExcellonTools) {
        tools.complete = false;
        break;
      }
      tools.diameters[tools.count++] = diameter;
      number = tools.count;
    }
    tools.ofDCode[tool.dcode] = static_cast<std::uint8_t>(number);
  }
  return tools;
}

String255 TwoDigits(std::size_t number) {
  return String255(std::string(1, static_cast<char>('0' + number / 10)) +
                   static_cast<char>('0' + number % 10));
}

void Emit(SideFileRun& run, std::string_view text) {
  WriteSideText(run, text);
  WriteSideText(run, "\r\n");
}

}  // namespace

void RefuseTooManyExcellonTools() {
  ClearStatusLine();
  PrintMessage("More than 99 drill diameters: no Excellon copy!\a\r\n$");
  EndRun(ExitStatus::Failure);
}

bool ExcellonCopyPossible(const DrillResult& drill) {
  return GatherTools(drill).complete;
}

void AppendExcellonCoordinate(std::string& out, std::int32_t tenThousandths) {
  const std::uint64_t units = tenThousandths < 0 ? 0 - static_cast<std::uint64_t>(tenThousandths)
                                                 : static_cast<std::uint64_t>(tenThousandths);
  std::uint64_t scaled = units * kHundredThousandthsPerUnit;
  // Put together from the back, two digits at a time: two numbers a hole.
  std::array<char, 32> digits{};
  char* const end = digits.data() + digits.size();
  char* at = end;
  *--at = static_cast<char>('0' + scaled % 10);
  scaled /= 10;
  for (int pair = 0; pair < 2; ++pair) {
    at -= 2;
    std::memcpy(at, kDigitPairs.data() + 2 * (scaled % 100), 2);
    scaled /= 100;
  }
  *--at = '.';
  do {
    *--at = static_cast<char>('0' + scaled % 10);
    scaled /= 10;
  } while (scaled != 0);
  if (tenThousandths < 0) *--at = '-';
  out.append(at, static_cast<std::size_t>(end - at));
}

String255 ExcellonCoordinate(std::int32_t tenThousandths) {
  std::string text;
  AppendExcellonCoordinate(text, tenThousandths);
  return String255(text);
}

void WriteExcellonCopy(SideFileRun& run) {
  const String255& sourceName = run.sourceName;
  // The tool table comes before the first hole; the read-back below holds
  // every tool line to the result it is gathered from.
  const ExcellonTools tools = GatherTools(run.drill);
  if (!tools.complete) RefuseTooManyExcellonTools();

  CreateSideWorkFile(run);
  Emit(run, "M48");
  // The board's name as the user gave it. Drill viewers take an "X" or "Y"
  // before a digit for a coordinate even inside a comment and then refuse
  // the whole file (gerbv does): such a letter is written in lower case, as
  // a name that only DOS gave is written whole.
  String255 name = run.givenName;
  if (name.empty()) {
    name = sourceName;
    LowerCase(name);
  }
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const char next = name[i + 1];
    const bool numberFollows =
        (next >= '0' && next <= '9') || next == '-' || next == '+' || next == '.';
    if ((name[i] == 'X' || name[i] == 'Y') && numberFollows)
      name[i] = static_cast<char>(name[i] + 32);
  }
  Emit(run, ";Excellon copy by TAVRIN of " + EscapeName(name.view(), NameMarkup::Plain));
  Emit(run, "METRIC");
  for (std::size_t i = 0; i < tools.count; ++i) {
    Emit(run, ("T" + TwoDigits(i + 1) + "C" + tools.diameters[i]).view());
  }
  Emit(run, "%");
  Emit(run, "G05");
  Emit(run, "G90");
  // Many lines a write, the most a write takes less a line.
  constexpr std::size_t kWriteSize = kLongestSideWrite - 64;
  std::string text;
  // The tool lines in the writer's order, which the read back checks: the
  // n-th is the writer's n-th tool, whatever its number (a rack's T numbers
  // are not 1, 2, 3...).
  std::size_t toolsRead = 0;
  ReadDrillFileBack(run, [&](const DrlLine& line) {
    if (line.kind == DrlLineKind::Tool) {
      const std::uint8_t number = tools.ofDCode[run.drill.tools[toolsRead++].dcode];
      text += 'T';
      text += static_cast<char>('0' + number / 10);
      text += static_cast<char>('0' + number % 10);
    } else {
      text += 'X';
      AppendExcellonCoordinate(text, line.x);
      text += 'Y';
      AppendExcellonCoordinate(text, line.y);
    }
    text += "\r\n";
    if (text.size() >= kWriteSize) {
      WriteSideText(run, text);
      text.clear();
    }
  });
  WriteSideText(run, text);
  Emit(run, "M30");
  FinishSideFile(run);
}

}  // namespace tavrin
