// The Excellon copy: two passes over the drill file, the tool table first, then the holes.
#include "outputs/excellon_copy.h"

#include <algorithm>
#include <array>
#include <vector>
#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "outputs/side_files.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// A coordinate unit of 0.0001 inch is exactly 0.00254 mm: 254 units of
// 0.00001 mm, so five decimals carry every value without rounding.
constexpr std::int64_t kHundredThousandthsPerUnit = 254;
constexpr std::int64_t kFractionScale = 100000;

// The distinct drill texts in order of first use; XNC tool n is entry n - 1.
struct ExcellonTools {
  std::array<String255, kMaxExcellonTools> diameters;
  std::size_t count = 0;

  // The 1-based XNC tool of the drill text, 0 when it is not there yet.
  std::size_t Find(const String255& diameter) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (diameters[i] == diameter) return i + 1;
    }
    return 0;
  }
};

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
  // The distinct diameter texts of the tools, as the copy numbers them.
  std::vector<const String255*> distinct;
  for (const DrillTool& tool : drill.tools) {
    const String255& diameter = drill.diameterText[tool.dcode];
    const bool known = std::any_of(distinct.begin(), distinct.end(),
                                   [&](const String255* d) { return *d == diameter; });
    if (known) continue;
    if (distinct.size() == kMaxExcellonTools) return false;
    distinct.push_back(&diameter);
  }
  return true;
}

void AppendExcellonCoordinate(std::string& out, std::int32_t tenThousandths) {
  const std::int64_t units = tenThousandths < 0 ? -std::int64_t{tenThousandths} : tenThousandths;
  const std::int64_t scaled = units * kHundredThousandthsPerUnit;
  if (tenThousandths < 0) out += '-';
  out += std::to_string(scaled / kFractionScale);
  out += '.';
  std::int64_t fraction = scaled % kFractionScale;
  std::array<char, 5> digits{};
  for (std::size_t i = digits.size(); i-- > 0;) {
    digits[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  out.append(digits.data(), digits.size());
}

String255 ExcellonCoordinate(std::int32_t tenThousandths) {
  std::string text;
  AppendExcellonCoordinate(text, tenThousandths);
  return String255(text);
}

void WriteExcellonCopy(SideFileRun& run) {
  const String255& sourceName = run.sourceName;
  // The tool table comes before the first hole, so the diameters are
  // gathered in a pass of their own; the table is bounded by the limit.
  ExcellonTools tools;
  ReadDrillFileBack(run, [&](const DrlLine& line) {
    if (line.kind != DrlLineKind::Tool || tools.Find(line.diameterText) != 0) return;
    if (tools.count == kMaxExcellonTools) RefuseTooManyExcellonTools();
    tools.diameters[tools.count++] = line.diameterText;
  });

  CreateSideWorkFile(run);
  Emit(run, "M48");
  // The name in lower case, as DOS names may be written: drill viewers take
  // an "X" or "Y" before a digit for a coordinate even inside a comment and
  // then refuse the whole file (gerbv does).
  String255 name = sourceName;
  LowerCase(name);
  Emit(run, ";Excellon copy by TAVRIN of " + EscapeName(name.view(), NameMarkup::Plain));
  Emit(run, "METRIC");
  for (std::size_t i = 0; i < tools.count; ++i) {
    Emit(run, ("T" + TwoDigits(i + 1) + "C" + tools.diameters[i]).view());
  }
  Emit(run, "%");
  Emit(run, "G05");
  Emit(run, "G90");
  // Many lines a write.
  constexpr std::size_t kWriteSize = std::size_t{1} << 15;
  std::string text;
  ReadDrillFileBack(run, [&](const DrlLine& line) {
    if (line.kind == DrlLineKind::Tool) {
      text += 'T';
      text += TwoDigits(tools.Find(line.diameterText)).view();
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
