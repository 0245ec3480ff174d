// The Excellon reader: lines gathered from ReadChannelBlock, header words, comments and body
// items interpreted at each line's end, hits out through a HitRecorder.
#include "convert/excellon_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/progress.h"
#include "convert/aperture_table.h"
#include "convert/drill_hit.h"
#include "convert/first_block.h"
#include "convert/gerber_reader.h"
#include "dosfile/buffered_file.h"
#include "host/files.h"
#include "options/option_set.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

namespace tavrin {

namespace {

// Positions are held exactly in units of 1e-7 mm, as the extended reader
// holds them: an inch with up to six decimals and a millimetre with up to six
// both land on whole units, and incremental steps add up without rounding.
constexpr std::int64_t kUnitsPerDrillStep = 25400;  // 0.0001 inch
constexpr int kMaxDecimals = 6;
constexpr int kMaxDigits = 6;  // integer or decimal digits of a format
// A line longer than this is kept only as far as its start: only a
// comment, whose text past its start is not used, may be longer.
constexpr std::size_t kMaxLineText = 4096;
constexpr int kHighestToolNumber = 9999;
// The apertures' shape of every drill the file defines: round.
constexpr std::uint8_t kDefinedInFile = 1;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Nearest integer of a / b, halves away from zero; b > 0.
std::int64_t RoundedQuotient(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  const std::int64_t r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) return q + (a < 0 ? -1 : 1);
  return q;
}

// A number as written behind its letter: sign, digits, an optional point.
struct Number {
  bool given = false;
  bool negative = false;
  bool point = false;
  int count = 0;            // digits written
  std::int64_t digits = 0;  // their value (decimals beyond kMaxDecimals rounded off)
  int decimals = 0;         // digits kept after the point
  bool allZero = true;
};

// The number text at text[i]; i is left behind it. False when it holds no digit.
bool ReadNumber(std::string_view text, std::size_t& i, Number& n, bool& tooLong) {
  n = Number{};
  n.given = true;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) n.negative = text[i++] == '-';
  // The usual number first: at most 15 digits, no point, as drill files
  // write their coordinates; anything else goes on below.
  while (i < text.size() && IsDigit(text[i]) && n.count < 15) {
    const char c = text[i++];
    ++n.count;
    n.allZero = n.allZero && c == '0';
    n.digits = n.digits * 10 + (c - '0');
  }
  bool cut = false;
  bool roundUp = false;
  while (i < text.size() && (IsDigit(text[i]) || (text[i] == '.' && !n.point))) {
    const char c = text[i++];
    if (c == '.') {
      n.point = true;
      continue;
    }
    ++n.count;
    if (c != '0') n.allZero = false;
    if (n.point && n.decimals == kMaxDecimals) {
      if (!cut) roundUp = c >= '5';
      cut = true;
      continue;
    }
    if (n.count > 15) {
      tooLong = true;
      continue;
    }
    n.digits = n.digits * 10 + (c - '0');
    if (n.point) ++n.decimals;
  }
  if (roundUp) ++n.digits;
  return n.count > 0;
}

// A format's digit pattern as the header writes it: "000.000" is 3.3.
bool ReadPattern(std::string_view text, int& integers, int& decimals) {
  const std::size_t point = text.find('.');
  if (point == std::string_view::npos || text.find_first_not_of("0.") != std::string_view::npos ||
      text.find('.', point + 1) != std::string_view::npos) {
    return false;
  }
  integers = static_cast<int>(point);
  decimals = static_cast<int>(text.size() - point - 1);
  return integers >= 1 && integers <= kMaxDigits && decimals >= 1 && decimals <= kMaxDigits;
}

// "I:D" as a format comment writes the digits; false for "-:-" and others.
bool ReadColonDigits(std::string_view text, int& integers, int& decimals) {
  if (text.size() < 3 || !IsDigit(text[0]) || text[1] != ':' || !IsDigit(text[2])) return false;
  integers = text[0] - '0';
  decimals = text[2] - '0';
  return integers >= 1 && integers <= kMaxDigits && decimals >= 1 && decimals <= kMaxDigits;
}

// The millimetre value of a size held in 1e-7 mm, as the program's own number
// reading makes a Real6 of its exact decimal text.
Real6 MillimetresOf(std::int64_t units) {
  const bool negative = units < 0;
  const std::int64_t magnitude = negative ? -units : units;
  std::string text = std::to_string(magnitude / 10000000) + "." +
                     std::to_string(magnitude % 10000000 + 10000000).substr(1);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (negative) text.insert(0, "-");
  Real6 value;
  ParseNumber(text, value);
  return value;
}

// The level of a source of a fact: a header line outranks a comment.
enum class Level : std::uint8_t { None, Comment, Header, Option };

struct Fact {
  Level level = Level::None;
  std::int32_t line = kFactNotGiven;
};

// What a section (from M48, or the file's start) knows of its numbers.
struct Format {
  ExcellonUnit unit = ExcellonUnit::Unknown;
  ExcellonZeros zeros = ExcellonZeros::Unknown;
  int integers = 0;
  int decimals = 0;
  Fact unitFact, zerosFact, digitsFact;
};

// What a section knows before its first line: what -X gives, if anything.
Format FormatOfOption(const ExcellonFormat& option) {
  Format format;
  if (!option.given) return format;
  const Fact fromOption{Level::Option, kFactFromOption};
  format.unit = option.unit;
  format.unitFact = fromOption;
  if (option.zeros != ExcellonZeros::Unknown) {
    format.zeros = option.zeros;
    format.zerosFact = fromOption;
  }
  if (option.integers != 0) {
    format.integers = option.integers;
    format.decimals = option.decimals;
    format.digitsFact = fromOption;
  }
  return format;
}

// A section's format as the options block shows it: each fact with its source line.
ExcellonFacts FactsOf(const Format& format) {
  ExcellonFacts facts;
  facts.unit = format.unit;
  facts.unitSource = format.unitFact.line;
  facts.zeros = format.zeros;
  facts.zerosSource = format.zerosFact.line;
  facts.integers = format.integers;
  facts.decimals = format.decimals;
  facts.digitsSource = format.digitsFact.line;
  return facts;
}

enum class Mode : std::uint8_t { Drill, Route };

// Per tool number of the file: its size, once defined, and the D-code it drills with.
struct SourceTool {
  bool defined = false;
  Real6 millimetres;
  std::uint8_t dcode = 0;
};

// A tool defined in the header before its section's unit: sized at the header's end.
struct PendingTool {
  int number = 0;
  Number size;
  std::int32_t line = 0;
  bool nonPlated = false;
  String255 name;
};

// The look ahead stops at the first coordinate or at anything the read
// would report; it never reports itself.
struct LookEnded {};

enum class ReadMode : std::uint8_t { Read, Look };

class ExcellonRead {
 public:
  ExcellonRead(const String255& inputName, String255& workName, Apertures& apertures,
               const RunSettings& settings, std::int64_t inputSize, ReadMode mode,
               const ExcellonToolList& toolList)
      : inputName_(inputName),
        workName_(workName),
        apertures_(apertures),
        settings_(settings),
        option_(settings.options.excellonFormat),
        inputSize_(inputSize),
        mode_(mode),
        toolList_(toolList),
        hits_(WriteChannel, workName, settings.options),
        tools_(kHighestToolNumber + 1) {
    place_.frame = 0;
    StartSection();
    HitSummary& summary = hits_.Summary();
    summary.excellon = true;
    summary.extended = true;
    summary.sourceTools.resize(256);
  }

  HitSummary Run() {
    StartRead(inputName_, workName_, true);
    Bytes();
    // A file cut off before its end code has lost what came after the cut.
    if (!ended_) Fail(InputError::UnexpectedEndOfFile);
    CloseReadFiles(workName_, true);
    ProgressPhaseDone();
    HitSummary& summary = hits_.Summary();
    summary.end = place_;
    return std::move(summary);
  }

  // The first section's facts as far as its first coordinate.
  ExcellonFacts Look() {
    OpenOnBuffer(ReadChannel, ReadChannelBlock, kReadMode, inputName_.view());
    if (LastDosError == 0) {
      try {
        Bytes();
      } catch (const LookEnded&) {
        // the read that follows reports what stopped the look
      }
      CloseFile(ReadChannel);
    }
    LastDosError = 0;
    ExcellonFacts facts = FactsOf(format_);
    if (facts.integers == 0 && facts.unit != ExcellonUnit::Unknown) {
      const bool inch = facts.unit == ExcellonUnit::Inch;
      facts.integers = inch ? 2 : 3;
      facts.decimals = inch ? 4 : 3;
      facts.digitsSource = kFactByUnit;
    }
    return facts;
  }

 private:
  // ---- bytes and lines ----

  void Bytes() {
    BufferedFile& in = ReadChannel;
    FileBuffer& block = ReadChannelBlock;
    while (!AtEnd(in)) {
      const std::uint8_t* bytes = PeekBlock(in, 1);
      if (bytes == nullptr) {
        if (mode_ == ReadMode::Look) throw LookEnded{};
        CheckDosError(inputName_, AccessKind::Read);
        break;
      }
      if (block.position == 0) blockEnd_ = PhysicalPosition(in);
      // Held in locals: the line's bytes are written through a char pointer,
      // which would otherwise make every count be read again from memory.
      const std::uint8_t* data = block.data;
      const std::size_t end = block.length;
      std::size_t at = block.position;
      std::size_t length = length_;
      char* line = line_.data();
      while (at < end) {
        const char c = static_cast<char>(data[at++]);
        if (c == '\r' || c == '\n') {
          if (!lineEnd_) {
            block.position = static_cast<std::uint16_t>(at);
            length_ = length;
            EndOfLine();
            length = 0;
          }
          lineEnd_ = true;
          continue;
        }
        if (lineEnd_) {
          ++place_.line;
          lineEnd_ = false;
        }
        if (c == 26 || c == 0) continue;  // Ctrl-Z between joined files, NUL padding
        if (c == ' ' || c == '\t') blanks_ = true;
        if (length < kMaxLineText) {
          line[length++] = c;
        } else {
          overlong_ = true;
        }
      }
      block.position = static_cast<std::uint16_t>(at);
      length_ = length;
    }
    if (lineEnd_ || length_ == 0) return;
    // A last line without its line end: the file was cut off there, inside
    // a number perhaps, unless it is the end code itself.
    const std::string_view last = Trimmed(std::string_view(line_.data(), length_));
    if (!ended_ && last != "M30" && last != "M00") Fail(InputError::UnexpectedEndOfFile);
    EndOfLine();
  }

  void EndOfLine() {
    Line(std::string_view(line_.data(), length_));
    length_ = 0;
    overlong_ = false;
    blanks_ = false;
    const FileBuffer& block = ReadChannelBlock;
    if (mode_ == ReadMode::Read) {
      ReportProgress(blockEnd_ - (block.length - block.position), inputSize_);
    }
  }

  [[noreturn]] void Fail(InputError kind) {
    if (mode_ == ReadMode::Look) throw LookEnded{};
    RaiseInputError(kind, place_);
  }

  void Line(std::string_view raw) {
    const std::string_view line = blanks_ ? Trimmed(raw) : raw;
    if (line.empty()) return;
    if (ended_) {
      // After the end code only a new section counts (files joined with cat).
      if (line != "M48") return;
      ended_ = false;
    }
    if (line.front() == ';') {
      Comment(line.substr(1));
      return;
    }
    if (overlong_) Fail(InputError::UnknownCommand);
    // Blanks separate nothing outside comments ("G90 M72").
    std::array<char, kMaxLineText> packed;  // NOLINT: only the first size bytes are read
    std::string_view text = line;
    if (blanks_) {
      std::size_t size = 0;
      for (char c : line) {
        if (c != ' ' && c != '\t') packed[size++] = c;
      }
      text = std::string_view(packed.data(), size);
    }
    if (text == "%") {
      // The header's end ("rewind stop"); a "%" outside the header changes nothing.
      if (header_) EndHeader();
      return;
    }
    if (text.size() >= 2 && IsLetter(text[0]) && IsLetter(text[1])) {
      Word(text);
      return;
    }
    Items(text);
  }

  // ---- sections and facts ----

  void StartSection() {
    format_ = FormatOfOption(option_);
    incremental_ = false;
    mode_route_ = Mode::Drill;
    pathOpen_ = false;
    posX_ = posY_ = 0;
    originX_ = originY_ = 0;
    selected_ = -1;
    nonPlated_ = false;
  }

  // A fact from a source of the given level: a higher one (-X) is not
  // overruled, a lower one (a comment) yields to a header line, and two of
  // one level or a header line and a comment that differ make the numbers
  // unreadable.
  template <typename T>
  void SetFact(T& field, Fact& fact, T value, Level level) {
    if (fact.level == Level::Option) return;
    if (fact.level == Level::None) {
      field = value;
      fact = Fact{level, place_.line};
      return;
    }
    if (!(field == value)) Fail(InputError::UnknownNumberFormat);
    if (level > fact.level) fact = Fact{level, place_.line};
  }

  void SetUnit(ExcellonUnit unit, Level level) {
    SetFact(format_.unit, format_.unitFact, unit, level);
  }
  void SetZeros(ExcellonZeros zeros, Level level) {
    SetFact(format_.zeros, format_.zerosFact, zeros, level);
  }
  void SetDigits(int integers, int decimals, Level level) {
    std::array<int, 2> digits{format_.integers, format_.decimals};
    SetFact(digits, format_.digitsFact, std::array<int, 2>{integers, decimals}, level);
    format_.integers = digits[0];
    format_.decimals = digits[1];
  }

  void EndHeader() {
    header_ = false;
    SizePending();
  }

  // ---- comments ----

  void Comment(std::string_view text) {
    text = Trimmed(text);
    // The plating of the tools defined next: KiCad's X2 attributes, Altium's TYPE.
    if (StartsWith(text, "#@!")) {
      text = Trimmed(text.substr(3));
      if (StartsWith(text, "TF.FileFunction,") || StartsWith(text, "TA.AperFunction,")) {
        const std::string_view fields = text.substr(16);
        if (StartsWith(fields, "NonPlated")) nonPlated_ = true;
        if (StartsWith(fields, "Plated") || StartsWith(fields, "MixedPlating")) nonPlated_ = false;
      }
      return;
    }
    if (text == "TYPE=NON_PLATED") nonPlated_ = true;
    if (text == "TYPE=PLATED") nonPlated_ = false;
    // Altium: ";FILE_FORMAT=2:5".
    if (StartsWith(text, "FILE_FORMAT=")) {
      int integers = 0;
      int decimals = 0;
      if (ReadColonDigits(text.substr(12), integers, decimals)) {
        SetDigits(integers, decimals, Level::Comment);
      }
      return;
    }
    // KiCad: ";FORMAT={3:3/ absolute / metric / suppress trailing zeros}" or
    // "{-:-/ absolute / inch / decimal}".
    if (StartsWith(text, "FORMAT={") && text.back() == '}') {
      std::string_view inside = text.substr(8, text.size() - 9);
      std::vector<std::string_view> fields;
      while (true) {
        const std::size_t slash = inside.find('/');
        fields.push_back(Trimmed(inside.substr(0, slash)));
        if (slash == std::string_view::npos) break;
        inside.remove_prefix(slash + 1);
      }
      if (fields.size() != 4) return;
      int integers = 0;
      int decimals = 0;
      if (ReadColonDigits(fields[0], integers, decimals)) {
        SetDigits(integers, decimals, Level::Comment);
      }
      if (fields[2] == "metric") SetUnit(ExcellonUnit::Metric, Level::Comment);
      if (fields[2] == "inch") SetUnit(ExcellonUnit::Inch, Level::Comment);
      // The zeros left out, not those kept: the opposite of LZ and TZ.
      if (fields[3] == "suppress trailing zeros") {
        SetZeros(ExcellonZeros::Leading, Level::Comment);
      }
      if (fields[3] == "suppress leading zeros") {
        SetZeros(ExcellonZeros::Trailing, Level::Comment);
      }
    }
  }

  // ---- header words ----

  void Word(std::string_view text) {
    const std::size_t comma = text.find(',');
    const std::string_view word = text.substr(0, comma);
    const std::string_view rest =
        comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (word == "INCH" || word == "METRIC") {
      UnitLine(word == "INCH" ? ExcellonUnit::Inch : ExcellonUnit::Metric, rest,
               comma != std::string_view::npos);
    } else if (word == "FMAT") {
      if (rest != "1" && rest != "2") Fail(InputError::UnknownCommand);
    } else if (word == "ICI") {
      if (rest.empty() || rest == "ON") {
        incremental_ = true;
      } else if (rest == "OFF") {
        incremental_ = false;
      } else {
        Fail(InputError::UnknownCommand);
      }
    } else if (!header_) {
      // Outside the header only the words known to leave the holes where they are.
      static constexpr std::array<std::string_view, 11> kHarmless = {
          "VER", "ATC", "OP", "DETECT", "BLKD", "SBK", "SG", "TCST", "RES", "AFS", "CCW"};
      if (std::find(kHarmless.begin(), kHarmless.end(), word) == kHarmless.end()) {
        Fail(InputError::UnknownCommand);
      }
    }
    // Every other header word changes no position.
  }

  // "INCH", "METRIC,TZ", "INCH,LZ,00.0000", "METRIC,0000.00".
  void UnitLine(ExcellonUnit unit, std::string_view rest, bool hasFields) {
    SetUnit(unit, Level::Header);
    if (!hasFields) return;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view field = rest.substr(0, comma);
      int integers = 0;
      int decimals = 0;
      if (field == "LZ") {
        SetZeros(ExcellonZeros::Leading, Level::Header);
      } else if (field == "TZ") {
        SetZeros(ExcellonZeros::Trailing, Level::Header);
      } else if (ReadPattern(field, integers, decimals)) {
        SetDigits(integers, decimals, Level::Header);
      } else {
        Fail(InputError::UnknownCommand);
      }
      if (comma == std::string_view::npos) return;
      rest.remove_prefix(comma + 1);
    }
  }

  // ---- body items ----

  void Items(std::string_view text) {
    Number x, y, endX, endY, repeat;
    bool slot = false;
    bool origin = false;
    bool end = false;
    bool numbersTooLong = false;
    std::size_t i = 0;
    while (i < text.size()) {
      const char letter = text[i++];
      if (letter == 'X' || letter == 'Y') {
        Number n;
        if (!ReadNumber(text, i, n, numbersTooLong)) Fail(InputError::BadNumber);
        Number& target = letter == 'X' ? (slot ? endX : x) : (slot ? endY : y);
        target = n;
        continue;
      }
      if (letter == 'A' || letter == 'I' || letter == 'J') {
        // The radius or centre of a routed arc: a route makes no hole.
        Number n;
        if (!ReadNumber(text, i, n, numbersTooLong)) Fail(InputError::BadNumber);
        if (mode_route_ != Mode::Route) Fail(InputError::UnknownSymbol);
        continue;
      }
      if (letter == 'F' || letter == 'S') {
        Number n;  // feed and speed
        if (!ReadNumber(text, i, n, numbersTooLong)) Fail(InputError::BadNumber);
        continue;
      }
      if (letter == 'T') {
        i = ToolWord(text, i);
        continue;
      }
      if (letter == 'R') {
        if (!ReadNumber(text, i, repeat, numbersTooLong) || repeat.negative || repeat.point) {
          Fail(InputError::BadNumber);
        }
        continue;
      }
      if (letter != 'G' && letter != 'M') Fail(InputError::UnknownSymbol);
      const std::size_t start = i;
      int code = 0;
      while (i < text.size() && IsDigit(text[i])) {
        if (code < 1000) code = code * 10 + (text[i] - '0');
        ++i;
      }
      if (i == start) Fail(InputError::BadNumber);
      if (letter == 'G') {
        if (code == 85) {
          slot = true;
        } else if (code == 93) {
          origin = true;
        } else {
          GCode(code);
        }
      } else if (MCode(code, end)) {
        break;  // a message runs to the line's end
      }
    }
    if (numbersTooLong) Fail(InputError::UnknownNumberFormat);
    if (x.given || y.given || repeat.given || slot || origin)
      Coordinates(x, y, endX, endY, repeat, slot, origin);
    if (end) ended_ = true;
  }

  void GCode(int code) {
    switch (code) {
      case 90:
        incremental_ = false;
        return;
      case 91:
        incremental_ = true;
        return;
      case 5:
      case 81:
        mode_route_ = Mode::Drill;
        return;
      case 0:
      case 1:
      case 2:
      case 3:
        mode_route_ = Mode::Route;
        // An arc of a routed path stays undrilled, even with -L.
        routeArc_ = code == 2 || code == 3;
        return;
      case 40:
      case 41:
      case 42:
        return;  // the router's cutter compensation moves no hole
      default:
        Fail(InputError::UnknownCommand);
    }
  }

  // True when the rest of the line is a message.
  bool MCode(int code, bool& end) {
    switch (code) {
      case 48:
        // Every header starts its facts afresh (files joined with cat);
        // the tools' sizes are kept.
        StartSection();
        header_ = true;
        return false;
      case 95:
        EndHeader();
        return false;
      case 71:
        SetUnit(ExcellonUnit::Metric, Level::Header);
        return false;
      case 72:
        SetUnit(ExcellonUnit::Inch, Level::Header);
        return false;
      case 30:
      case 0:
        end = true;
        return false;
      case 15:
        mode_route_ = Mode::Route;
        pathOpen_ = true;
        pathStartX_ = posX_;
        pathStartY_ = posY_;
        pathShown_ = false;
        return false;
      case 16:
      case 17:
        // A routed path is one slot, shown by its first segment.
        if (pathOpen_) {
          hits_.CountSlot(SlotTool(), DrillUnits(pathStartX_ + originX_),
                          DrillUnits(pathStartY_ + originY_),
                          DrillUnits((pathShown_ ? pathEndX_ : pathStartX_) + originX_),
                          DrillUnits((pathShown_ ? pathEndY_ : pathStartY_) + originY_), place_);
        }
        pathOpen_ = false;
        return false;
      case 6:   // optional stop
      case 9:   // stop for inspection
      case 18:  // tool tip check
        return false;
      case 45:
      case 47:
        return true;  // a message for the operator
      default:
        Fail(InputError::UnknownCommand);
    }
  }

  // "T01", "T1C0.8", "T1F00S00C0.0300", "T02C.035F200S65": a selection, with
  // a size a definition. Returns the position behind the word.
  std::size_t ToolWord(std::string_view text, std::size_t i) {
    const std::size_t start = i;
    int number = 0;
    while (i < text.size() && IsDigit(text[i])) {
      number = std::min(number * 10 + (text[i] - '0'), kHighestToolNumber + 1);
      ++i;
    }
    if (i == start) Fail(InputError::BadNumber);
    if (number > kHighestToolNumber) Fail(InputError::UnknownTool);
    const String255 name = String255("T") + text.substr(start, i - start);
    Number size;
    bool tooLong = false;
    while (i < text.size()) {
      const char letter = text[i];
      if (letter != 'C' && letter != 'F' && letter != 'S' && letter != 'B' && letter != 'H' &&
          letter != 'Z') {
        break;
      }
      ++i;
      Number n;
      if (!ReadNumber(text, i, n, tooLong)) Fail(InputError::BadNumber);
      if (letter == 'C') size = n;
    }
    if (tooLong) Fail(InputError::UnknownNumberFormat);
    if (size.given) Define(number, size, name);
    // In the header a tool word defines; in the body it selects too.
    if (!header_) {
      Select(number);
      selectedName_ = name;
    }
    return i;
  }

  // ---- tools ----

  void Define(int number, const Number& size, const String255& name) {
    if (size.negative) Fail(InputError::BadNumber);
    if (!size.allZero && format_.unit == ExcellonUnit::Unknown && header_) {
      // Sized once the header has said its unit.
      pending_.push_back(PendingTool{number, size, place_.line, nonPlated_, name});
      return;
    }
    Size(number, size, nonPlated_, name);
  }

  void SizePending() {
    std::vector<PendingTool> waiting;
    waiting.swap(pending_);
    const std::int32_t line = place_.line;
    for (const PendingTool& tool : waiting) {
      place_.line = tool.line;
      Size(tool.number, tool.size, tool.nonPlated, tool.name);
    }
    place_.line = line;
  }

  void Size(int number, const Number& size, bool nonPlated, const String255& name) {
    SizeUnits(number, Units(size), nonPlated, name);
  }

  // A size in 1e-7 mm; the file's tools and the tool list's alike.
  void SizeUnits(int number, std::int64_t units, bool nonPlated, const String255& name) {
    const Real6 millimetres = MillimetresOf(units);
    SourceTool& tool = tools_[static_cast<std::size_t>(number)];
    tool.defined = true;
    tool.millimetres = millimetres;
    tool.dcode = DCodeFor(millimetres, nonPlated);
    if (mode_ == ReadMode::Look) return;
    String255& names = hits_.Summary().sourceTools[tool.dcode];
    // Each tool named once, as the file first wrote it.
    const std::string_view listed = names.view();
    bool known = false;
    for (std::size_t at = 0; at < listed.size();) {
      const std::size_t blank = listed.find(' ', at);
      const std::string_view one = listed.substr(at, blank - at);
      if (std::stoi(std::string(one.substr(1))) == number) known = true;
      if (blank == std::string_view::npos) break;
      at = blank + 1;
    }
    if (!known && names.size() + name.size() + 1 <= String255::kCapacity) {
      if (!names.empty()) names += ' ';
      names += name.view();
    }
  }

  // The drill the writer will give a size: times -D, plus the metallization
  // unless non-plated. A drill too large for its number is the writer's to
  // report; it is keyed by its size alone.
  Real6 FinalDrill(const Real6& millimetres, bool nonPlated) const {
    const OptionSet& options = settings_.options;
    const Real6Result scaled =
        RoundToReal6(Real6ToLongDouble(millimetres) * Real6ToLongDouble(options.scaleDrill));
    if (scaled.overflow) return millimetres;
    if (!options.metallize || nonPlated) return scaled.value;
    const Real6Result sum = RoundToReal6(Real6ToLongDouble(scaled.value) +
                                         Real6ToLongDouble(settings_.config.metallization));
    return sum.overflow ? millimetres : sum.value;
  }

  // Tools of one final drill share its D-code; a new drill takes the next
  // one, so that equal keys keep the order of definition.
  std::uint8_t DCodeFor(const Real6& millimetres, bool nonPlated) {
    const Real6 drill = FinalDrill(millimetres, nonPlated);
    for (int d = kFirstDCode; d < nextDCode_; ++d) {
      if (drills_[static_cast<std::size_t>(d)] == drill) return static_cast<std::uint8_t>(d);
    }
    if (nextDCode_ > kLastDCode) Fail(InputError::UnknownTool);  // more drills than D-codes
    const int d = nextDCode_++;
    drills_[static_cast<std::size_t>(d)] = drill;
    ApertureEntry& entry = *apertures_.For(d);
    entry.shape = kDefinedInFile;
    entry.diameter = millimetres;
    HitSummary& summary = hits_.Summary();
    summary.notMetallized[static_cast<std::size_t>(d)] = nonPlated ? 1 : 0;
    summary.toolKeys[static_cast<std::size_t>(d)] = Real6ToLongDouble(drill);
    return static_cast<std::uint8_t>(d);
  }

  void Select(int number) {
    // T0 without a size puts the tool away (KiCad ends with it).
    if (number == 0 && !tools_[0].defined) {
      selected_ = -1;
      return;
    }
    selected_ = number;
  }

  // ---- coordinates ----

  // The exact value of a coordinate or size in 1e-7 mm under the section's format.
  std::int64_t Units(const Number& n) {
    if (n.allZero) return 0;
    if (format_.unit == ExcellonUnit::Unknown) Fail(InputError::UnknownNumberFormat);
    const bool inch = format_.unit == ExcellonUnit::Inch;
    std::int64_t digits = n.digits;
    int decimals = n.decimals;
    if (!n.point) {
      const int integers = format_.integers != 0 ? format_.integers : (inch ? 2 : 3);
      decimals = format_.integers != 0 ? format_.decimals : (inch ? 4 : 3);
      const int width = integers + decimals;
      if (n.count > width) Fail(InputError::UnknownNumberFormat);
      switch (format_.zeros) {
        case ExcellonZeros::Leading:  // trailing zeros left out: the digits stand from the left
          digits *= PowerOfTen(width - n.count);
          break;
        case ExcellonZeros::Trailing:
          break;
        case ExcellonZeros::Unknown:
          if (n.count != width) Fail(InputError::UnknownNumberFormat);
          break;
      }
    }
    const std::int64_t factor =
        inch ? 254 * PowerOfTen(kMaxDecimals - decimals) : PowerOfTen(kMaxDecimals + 1 - decimals);
    std::int64_t value = 0;
    if (__builtin_mul_overflow(digits, factor, &value)) Fail(InputError::NumberOverflow);
    return n.negative ? -value : value;
  }

  std::int64_t Next(const Number& n, std::int64_t current) {
    if (!n.given) return current;
    const std::int64_t value = Units(n);
    if (!incremental_) return value;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(current, value, &sum)) Fail(InputError::NumberOverflow);
    return sum;
  }

  void Coordinates(const Number& x, const Number& y, const Number& endX, const Number& endY,
                   const Number& repeat, bool slot, bool origin) {
    if (mode_ == ReadMode::Look) throw LookEnded{};  // the look ends at the first coordinate
    if (header_) Fail(InputError::UnknownCommand);   // a hole in the header
    SizePending();
    if (origin) {
      // G93: later positions are counted from here.
      originX_ = x.given ? Units(x) : 0;
      originY_ = y.given ? Units(y) : 0;
      return;
    }
    if (repeat.given) {
      // The last hole again, n times, each one step further: the X and Y of
      // the line are the step, whatever the mode.
      const std::int64_t stepX = x.given ? Units(x) : 0;
      const std::int64_t stepY = y.given ? Units(y) : 0;
      // More holes than the first work file can ever hold (its 4 GB): said
      // at once, not after gigabytes written for a few digits.
      constexpr std::int64_t kMostRecords = std::int64_t{UINT32_MAX} / kDrillHitSize;
      if (repeat.digits > kMostRecords - hits_.Summary().count) Fail(InputError::NumberOverflow);
      posX_ = lastX_;
      posY_ = lastY_;
      for (std::int64_t n = 0; n < repeat.digits; ++n) {
        if (__builtin_add_overflow(posX_, stepX, &posX_) ||
            __builtin_add_overflow(posY_, stepY, &posY_)) {
          Fail(InputError::NumberOverflow);
        }
        Hole();
      }
      return;
    }
    const std::int64_t fromX = posX_;
    const std::int64_t fromY = posY_;
    posX_ = Next(x, posX_);
    posY_ = Next(y, posY_);
    if (pathOpen_ && !slot) {
      // A cutting move of a routed path: a straight one is drilled with -L.
      if (!pathShown_) {
        pathEndX_ = posX_;
        pathEndY_ = posY_;
        pathShown_ = true;
      }
      if (!routeArc_) {
        hits_.DrillSegment(SlotTool(), DrillUnits(fromX + originX_), DrillUnits(fromY + originY_),
                           DrillUnits(posX_ + originX_), DrillUnits(posY_ + originY_), SlotWidth(),
                           place_);
      }
      return;
    }
    if (slot) {
      // G85: from the point given to its end.
      const std::int64_t startX = posX_;
      const std::int64_t startY = posY_;
      posX_ = Next(endX, posX_);
      posY_ = Next(endY, posY_);
      Slot(startX, startY);
      return;
    }
    if (mode_route_ == Mode::Route || pathOpen_) return;  // a route move makes no hole
    Hole();
  }

  std::int32_t DrillUnits(std::int64_t position) {
    const std::int64_t steps = RoundedQuotient(position, kUnitsPerDrillStep);
    if (steps < INT32_MIN || steps > INT32_MAX) Fail(InputError::NumberOverflow);
    return static_cast<std::int32_t>(steps);
  }

  // The selected tool with its size: one the file never sized takes it from
  // the tool list, in the section's unit when the list gives none.
  const SourceTool& ToolInUse() {
    if (selected_ < 0) Fail(InputError::UnknownTool);
    const SourceTool& tool = tools_[static_cast<std::size_t>(selected_)];
    if (tool.defined) return tool;
    const auto listed = std::find_if(toolList_.tools.begin(), toolList_.tools.end(),
                                     [this](const ListedTool& t) { return t.number == selected_; });
    if (listed == toolList_.tools.end()) Fail(InputError::UnknownTool);
    SizeUnits(selected_, ListedUnits(*listed), nonPlated_, selectedName_);
    return tool;
  }

  std::int64_t ListedUnits(const ListedTool& listed) {
    if (listed.unit == ListedUnit::DrillFiles) {
      Number size;
      size.given = true;
      size.point = true;
      size.digits = listed.digits;
      size.decimals = listed.decimals;
      size.allZero = listed.digits == 0;
      return Units(size);
    }
    const std::int64_t perUnit = listed.unit == ListedUnit::Millimetre ? 10000000
                                 : listed.unit == ListedUnit::Inch     ? 254000000
                                                                       : 254000;
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(listed.digits, perUnit, &scaled)) Fail(InputError::NumberOverflow);
    return RoundedQuotient(scaled, PowerOfTen(listed.decimals));
  }

  void Hole() {
    const SourceTool& tool = ToolInUse();
    std::int64_t x = 0;
    std::int64_t y = 0;
    if (__builtin_add_overflow(posX_, originX_, &x) ||
        __builtin_add_overflow(posY_, originY_, &y)) {
      Fail(InputError::NumberOverflow);
    }
    lastX_ = posX_;
    lastY_ = posY_;
    hits_.Record(tool.dcode, DrillUnits(x), DrillUnits(y), place_);
  }

  // The internal D-code of the selected tool, which cuts a slot.
  std::uint8_t SlotTool() { return ToolInUse().dcode; }

  // The selected tool's drill in millimetres after -D: a slot's width.
  long double SlotWidth() {
    return Real6ToLongDouble(
        DrillDiameter(apertures_, SlotTool(), settings_.options.scaleDrill, place_));
  }

  // A G85 slot from the point given to the current one.
  void Slot(std::int64_t fromX, std::int64_t fromY) {
    hits_.RecordSlot(SlotTool(), DrillUnits(fromX + originX_), DrillUnits(fromY + originY_),
                     DrillUnits(posX_ + originX_), DrillUnits(posY_ + originY_), SlotWidth(),
                     place_);
  }

  const String255& inputName_;
  String255& workName_;
  Apertures& apertures_;
  const RunSettings& settings_;
  const ExcellonFormat& option_;
  std::int64_t inputSize_;
  ReadMode mode_;
  const ExcellonToolList& toolList_;
  HitRecorder hits_;
  ReadPlace place_;
  std::array<char, kMaxLineText> line_{};
  std::size_t length_ = 0;
  bool overlong_ = false;
  bool blanks_ = false;  // the line holds a blank or a tab
  bool lineEnd_ = false;
  std::int64_t blockEnd_ = 0;

  Format format_;
  bool header_ = false;
  bool ended_ = false;
  bool incremental_ = false;
  Mode mode_route_ = Mode::Drill;
  bool pathOpen_ = false;
  bool nonPlated_ = false;
  std::int64_t posX_ = 0, posY_ = 0;
  std::int64_t lastX_ = 0, lastY_ = 0;
  std::int64_t originX_ = 0, originY_ = 0;
  std::int64_t pathStartX_ = 0, pathStartY_ = 0;
  // The end of a routed path's first segment, once it has one.
  std::int64_t pathEndX_ = 0, pathEndY_ = 0;
  bool pathShown_ = false;
  bool routeArc_ = false;  // G02/G03 in force: route moves are arcs
  int selected_ = -1;
  String255 selectedName_;  // the selected tool as the file writes it ("T01")
  std::vector<SourceTool> tools_;
  std::vector<PendingTool> pending_;
  std::array<Real6, 256> drills_{};
  int nextDCode_ = kFirstDCode;
};

}  // namespace

bool InputIsExcellon(const String255& inputName) {
  return FirstBlockSays(inputName, [](std::string_view rest) {
    bool marked = false;
    while (!rest.empty()) {
      const std::size_t end = rest.find_first_of("\r\n");
      const std::string_view line = Trimmed(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty() || line.front() == ';') continue;
      if (line.find('*') != std::string_view::npos) {
        marked = false;
        break;
      }
      if (line == "M48" || StartsWith(line, "INCH") || StartsWith(line, "METRIC") ||
          line.find("M71") != std::string_view::npos ||
          line.find("M72") != std::string_view::npos ||
          (line.size() >= 2 && line[0] == 'T' && IsDigit(line[1]))) {
        marked = true;
      }
      // The first coordinate ends the look.
      bool coordinate = false;
      for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const char next = line[i + 1];
        if ((line[i] == 'X' || line[i] == 'Y') &&
            (IsDigit(next) || next == '-' || next == '+' || next == '.')) {
          coordinate = true;
        }
      }
      if (coordinate) break;
    }
    return marked;
  });
}

ExcellonFacts LookAtExcellonFormat(const String255& inputName, const RunSettings& settings) {
  if (!host::DosIsPlainFile(inputName.view())) {
    // A stream is not read ahead: what -X does not give is read as it comes.
    ExcellonFacts facts = FactsOf(FormatOfOption(settings.options.excellonFormat));
    for (std::int32_t* source : {&facts.unitSource, &facts.zerosSource, &facts.digitsSource}) {
      if (*source == kFactNotGiven) *source = kFactFromFile;
    }
    return facts;
  }
  Apertures scratch;
  String255 noWork;
  const ExcellonToolList noList;
  ExcellonRead look(inputName, noWork, scratch, settings, 0, ReadMode::Look, noList);
  return look.Look();
}

HitSummary ReadExcellon(const String255& inputName, String255& workName, Apertures& apertures,
                        const RunSettings& settings, std::int64_t inputSize,
                        const ExcellonToolList& toolList) {
  ExcellonRead read(inputName, workName, apertures, settings, inputSize, ReadMode::Read, toolList);
  return read.Run();
}

namespace {

// "T12 0.8mm", "t3 .0315 in", "T4 35MIL", "T5 0.9": the size of one tool;
// false for any other line.
bool ReadListedTool(std::string_view line, ListedTool& tool) {
  std::string upper(Trimmed(line));
  UpperCase(upper.data(), upper.size());
  const std::string_view text = upper;
  std::size_t i = 1;
  if (text.empty() || text[0] != 'T') return false;
  tool = ListedTool{};
  while (i < text.size() && IsDigit(text[i]) && tool.number <= kHighestToolNumber) {
    tool.number = tool.number * 10 + (text[i++] - '0');
  }
  if (i == 1 || tool.number > kHighestToolNumber || i == text.size() ||
      (text[i] != ' ' && text[i] != '\t')) {
    return false;
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i == text.size() || text[i] == '+' || text[i] == '-') return false;
  Number size;
  bool tooLong = false;
  if (!ReadNumber(text, i, size, tooLong) || tooLong) return false;
  tool.digits = size.digits;
  tool.decimals = size.decimals;
  std::string_view unit = Trimmed(text.substr(i));
  if (unit == "MM") {
    tool.unit = ListedUnit::Millimetre;
  } else if (unit == "IN") {
    tool.unit = ListedUnit::Inch;
  } else if (unit == "MIL") {
    tool.unit = ListedUnit::Mil;
  } else if (!unit.empty()) {
    return false;
  }
  return true;
}

}  // namespace

ExcellonToolList LoadExcellonToolList(const String255& name) {
  ExcellonToolList list;
  OpenOnBuffer(ReadChannel, ReadChannelBlock, kReadMode, name.view());
  // The aperture file of a configuration's "-A" need not be there for an
  // Excellon board that sizes its own tools: a missing list sizes nothing,
  // and a tool used without a size is still refused at its hole.
  if (LastDosError == host::kFileNotFound || LastDosError == host::kPathNotFound) {
    LastDosError = 0;
    return list;
  }
  CheckDosError(name, AccessKind::Read);
  std::uint8_t lineEnd = kLineEndCrLf;
  while (!AtEnd(ReadChannel)) {
    String255 line;
    ReadLine(ReadChannel, line, lineEnd);
    CheckDosError(name, AccessKind::Read);
    ListedTool tool;
    if (!ReadListedTool(line.view(), tool)) continue;
    const bool known =
        std::any_of(list.tools.begin(), list.tools.end(),
                    [&tool](const ListedTool& t) { return t.number == tool.number; });
    if (!known) list.tools.push_back(tool);
  }
  CloseFile(ReadChannel);
  return list;
}

}  // namespace tavrin
