// The extended Gerber reader: frames gathered from ReadChannelBlock, parameters and data blocks
// interpreted at each "*", hits out through a HitRecorder.
#include "convert/extended_gerber.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/progress.h"
#include "convert/aperture_table.h"
#include "convert/first_block.h"
#include "convert/gerber_reader.h"
#include "dosfile/buffered_file.h"
#include "host/files.h"
#include "options/option_set.h"
#include "textnum/number_text.h"

namespace tavrin {

namespace {

// Positions are held exactly in units of 1e-7 mm: an inch with up to six
// decimals (x 25.4) and a millimetre with up to six both land on whole units.
constexpr std::int64_t kUnitsPerDrillStep = 25400;  // 0.0001 inch
constexpr int kMaxDigits = 6;                       // integer or decimal digits of %FS
// A frame longer than this is kept only as far as its start: comments,
// attributes and macro bodies, whose text is not used, may be longer.
constexpr std::size_t kMaxFrameText = 4096;
// The table's shape of every aperture the file defines: round, as the drill
// that replaces it (the table's shape codes are those of the aperture file).
constexpr std::uint8_t kDefinedInFile = 1;

enum class Unit : std::uint8_t { None, Inch, Millimetre };
enum class Shape : std::uint8_t { None, Round, NotRound, Macro };
enum class Param : std::uint8_t { Next, MacroBody };

struct AxisFormat {
  int integers = 0;
  int decimals = 0;
};

// Everything a section (a file up to its M02) sets; M02 starts the next one afresh.
struct Section {
  bool formatKnown = false;
  bool trailingZeros = false;  // trailing zeros omitted: the digits are left-aligned
  bool incremental = false;
  AxisFormat x, y;
  Unit unit = Unit::None;
  std::int64_t posX = 0, posY = 0;  // the current point, in 1e-7 mm
  std::uint8_t operation = 0;       // the modal D01, D02, D03; 0 before the first
  int selected = 0;                 // the selected D-code; 0 before any selection
  bool circular = false;            // G02/G03 in force
  bool multiQuadrant = false;       // G75: an arc back to its start is a full circle
  bool region = false;              // between G36 and G37
  std::array<bool, 256> defined{};  // D-codes this section defined with %AD
};

// Per D-code across the whole file: how it was defined, for the hits and for
// telling an identical definition in a later section from a conflicting one.
struct Definition {
  Shape shape = Shape::None;
  Real6 drill;
  // An oblong pad (an O, or an R whose sides differ by more than 10%) is a
  // slot: half the distance between its end centres in 1e-7 mm, and its
  // direction.
  std::int64_t slotHalf = 0;
  bool slotAlongY = false;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// An unsigned decimal "12", "0.8", ".5", "3." as its digits and the count of
// them after the point; false for anything else or more than 15 digits.
struct Decimal {
  std::int64_t digits = 0;
  int decimals = 0;
};

// Digits and one optional point. Decimals beyond kMaxDigits (as a tool that
// prints binary fractions writes them: 0.024000000000000004) are rounded
// half away from zero at the last one kept, which a position and a size hold
// exactly; at most 15 digits are kept in all.
bool ParseDecimal(std::string_view text, Decimal& out) {
  out = Decimal{};
  bool point = false;
  int count = 0;
  bool roundUp = false;
  bool cut = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (IsDigit(c)) {
      if (point && out.decimals == kMaxDigits) {
        if (!cut) roundUp = c >= '5';
        cut = true;
        continue;
      }
      if (++count > 15) return false;
      out.digits = out.digits * 10 + (c - '0');
      if (point) ++out.decimals;
    } else {
      return false;
    }
  }
  if (roundUp) ++out.digits;
  return count > 0;
}

// The bytes that end, open or shape a frame; every other byte is text of one.
constexpr std::array<bool, 256> kFrameControl = [] {
  std::array<bool, 256> control{};
  for (unsigned char c : {'\r', '\n', '%', '*', ' ', '\x1a'}) control[c] = true;
  return control;
}();

// The text of the frame being read, as far as kMaxFrameText characters.
class FrameText {
 public:
  void Append(char c, bool& overlong) {
    if (length_ < chars_.size()) {
      chars_[length_++] = c;
    } else {
      overlong = true;
    }
  }
  void Append(const std::uint8_t* bytes, std::size_t count, bool& overlong) {
    const std::size_t room = chars_.size() - length_;
    if (count > room) {
      overlong = true;
      count = room;
    }
    std::memcpy(chars_.data() + length_, bytes, count);
    length_ += count;
  }
  void Clear() { length_ = 0; }
  std::string_view View() const { return {chars_.data(), length_}; }

 private:
  std::array<char, kMaxFrameText> chars_{};
  std::size_t length_ = 0;
};

bool DecimalIs(const Decimal& d, std::int64_t whole) {
  return d.digits == whole * PowerOfTen(d.decimals);
}

// The millimetre value of a size as the program's own number reading makes a
// Real6 of its exact decimal text; an inch size is first multiplied by 25.4
// exactly (digits x 254, one decimal more).
Real6 MillimetresOf(const Decimal& size, Unit unit, const ReadPlace& place) {
  std::int64_t digits = size.digits;
  int decimals = size.decimals;
  if (unit == Unit::Inch) {
    digits *= 254;
    decimals += 1;
  }
  // "0.8128" and "0.81280" are one size: the same text gives the same Real6.
  while (decimals > 0 && digits % 10 == 0) {
    digits /= 10;
    --decimals;
  }
  const std::int64_t scale = PowerOfTen(decimals);
  // digits % scale + scale keeps the fraction's leading zeros behind a "1".
  const std::string text =
      std::to_string(digits / scale) + "." + std::to_string(digits % scale + scale).substr(1);
  Real6 value;
  if (ParseNumber(text, value) != 0) RaiseInputError(InputError::BadNumber, place);
  return value;
}

// Nearest integer of a / b, halves away from zero; b > 0.
std::int64_t RoundedQuotient(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  const std::int64_t r = a % b;
  if (2 * (r < 0 ? -r : r) >= b) return q + (a < 0 ? -1 : 1);
  return q;
}

// Splits "A,B,C" at its commas; yields each field in turn.
template <typename F>
void ForEachField(std::string_view text, char separator, F&& f) {
  while (true) {
    const std::size_t at = text.find(separator);
    f(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

// One read of one extended file: its place, its sections, its hits.
class ExtendedRead {
 public:
  ExtendedRead(const String255& inputName, String255& workName, Apertures& apertures,
               const OptionSet& options, std::int64_t inputSize)
      : inputName_(inputName),
        workName_(workName),
        apertures_(apertures),
        options_(options),
        inputSize_(inputSize),
        hits_(WriteChannel, workName, options) {}

  HitSummary Run() {
    Open();
    BufferedFile& in = ReadChannel;
    FileBuffer& block = ReadChannelBlock;
    while (!AtEnd(in)) {
      const std::uint8_t* bytes = PeekBlock(in, 1);
      if (bytes == nullptr) {
        CheckDosError(inputName_, AccessKind::Read);
        break;
      }
      if (block.position == 0) blockEnd_ = PhysicalPosition(in);
      // Take the whole block's rest at once: the text of a frame goes
      // straight into it, and the position is brought up to date before any
      // other byte, so that the progress and an error see where reading stands.
      const std::uint8_t* data = block.data;
      const std::uint16_t end = block.length;
      std::uint16_t position = block.position;
      while (position < end) {
        if (!kFrameControl[data[position]]) {
          if (lineEnd_) NewLine();
          const std::uint16_t start = position;
          while (position < end && !kFrameControl[data[position]]) ++position;
          if (position < end && data[position] == '*' && frame_.View().empty() &&
              static_cast<std::size_t>(position - start) <= kMaxFrameText) {
            // A whole frame inside the block is read where it stands.
            block.position = static_cast<std::uint16_t>(++position);
            EndOfFrame({reinterpret_cast<const char*>(data + start),
                        static_cast<std::size_t>(position - 1 - start)});
            continue;
          }
          frame_.Append(data + start, position - start, overlong_);
          continue;
        }
        block.position = static_cast<std::uint16_t>(position + 1);
        Handle(static_cast<char>(data[position++]));
      }
      block.position = position;
    }
    // A file cut off inside a block, or inside a parameter that already
    // holds something, would lose what that block meant without a word.
    if (!frame_.View().empty() || (inParameter_ && parameterText_)) {
      RaiseInputError(InputError::UnexpectedEndOfFile, place_);
    }
    Close();
    HitSummary& summary = hits_.Summary();
    summary.end = place_;
    summary.extended = true;
    return std::move(summary);
  }

 private:
  void Open() { StartRead(inputName_, workName_, true); }

  void Close() {
    CloseReadFiles(workName_, true);
    ProgressPhaseDone();
  }

  void Handle(char b) {
    if (b == '\r' || b == '\n') {
      lineEnd_ = true;
      return;
    }
    if (lineEnd_) NewLine();
    if (b == 26) return;  // Ctrl-Z between joined files
    // Blanks separate nothing outside comments; dropped here, they never
    // count against a frame's length.
    if (b == ' ' && !InComment()) return;
    if (b == '%' && !InComment()) {
      // A "%" ends a parameter block only behind its last "*".
      if (!frame_.View().empty()) RaiseInputError(InputError::UnknownCommand, place_);
      frame_.Clear();
      inParameter_ = !inParameter_;
      parameterText_ = false;
      param_ = Param::Next;
      return;
    }
    if (b == '*') {
      EndOfFrame(frame_.View());
      return;
    }
    frame_.Append(b, overlong_);
  }

  // The first byte after a run of CR and LF starts the next line.
  void NewLine() {
    ++place_.line;
    place_.frame = 1;
    lineEnd_ = false;
  }

  bool InComment() const { return !inParameter_ && IsComment(frame_.View()); }

  // The "*" of a frame whose text (without blanks outside comments) is text.
  void EndOfFrame(std::string_view text) {
    if (inParameter_) {
      if (!text.empty()) parameterText_ = true;
      ParameterFrame(text);
    } else {
      DataBlock(text);
    }
    frame_.Clear();
    overlong_ = false;
    ++place_.frame;
    const FileBuffer& block = ReadChannelBlock;
    ReportProgress(blockEnd_ - (block.length - block.position), inputSize_);
  }

  // ---- parameters (%...%) ----

  void ParameterFrame(std::string_view text) {
    if (param_ == Param::MacroBody) return;  // a macro's primitives draw no hole
    if (text.empty()) return;
    const std::string_view code = text.substr(0, 2);
    const std::string_view rest = text.substr(std::min<std::size_t>(2, text.size()));
    if (code == "TF" || code == "TA" || code == "TO" || code == "TD") {
      if (code == "TF") FileAttribute(text);
      return;
    }
    if (overlong_) RaiseInputError(InputError::UnknownCommand, place_);
    if (code == "FS") {
      ReadCoordinateFormat(rest);
    } else if (code == "MO") {
      if (rest == "IN") {
        section_.unit = Unit::Inch;
      } else if (rest == "MM") {
        section_.unit = Unit::Millimetre;
      } else {
        RaiseInputError(InputError::UnknownCommand, place_);
      }
      DefinePending();
    } else if (code == "AD") {
      ApertureDefinition(rest);
    } else if (code == "AM") {
      if (rest.empty()) RaiseInputError(InputError::UnknownCommand, place_);
      param_ = Param::MacroBody;
    } else if (code == "LP") {
      if (rest != "D")
        RaiseInputError(InputError::UnknownCommand, place_);  // clear polarity erases
    } else if (code == "IN" || code == "LN") {
      // an image name, a layer name change nothing
    } else if (code == "IC") {
      // the character set: ASCII is the only one the file can be in here
      if (rest != "AS") RaiseInputError(InputError::UnknownCommand, place_);
    } else if (code == "IP") {
      // a negative image inverts the picture, not where a flash lands
      if (rest != "POS" && rest != "NEG") RaiseInputError(InputError::UnknownCommand, place_);
    } else if (code == "IR") {
      // only a rotation of 0 leaves the flashes where they are
      Decimal angle;
      if (!ParseDecimal(rest, angle)) RaiseInputError(InputError::BadNumber, place_);
      if (!DecimalIs(angle, 0)) RaiseInputError(InputError::UnknownCommand, place_);
    } else if (code == "AS") {
      if (rest != "AXBY") RaiseInputError(InputError::UnknownCommand, place_);
    } else if (code == "OF" || code == "MI" || code == "IO" || code == "IJ") {
      // no offset, no mirror, no image offset, no justification
      IdentityPair(rest, 0, 0);
    } else if (code == "SF") {
      IdentityPair(rest, 1, 1);
    } else {
      RaiseInputError(InputError::UnknownCommand, place_);
    }
  }

  // A G04 block: its text runs to the "*" and may hold anything, blanks,
  // digits and "%" included.
  static bool IsComment(std::string_view raw) {
    const std::size_t at = raw.find_first_not_of(' ');
    if (at == std::string_view::npos) return false;
    raw.remove_prefix(at);
    if (raw.substr(0, 3) == "G04") return true;
    return raw.substr(0, 2) == "G4" && (raw.size() == 2 || !IsDigit(raw[2]));
  }

  // %TF.FileFunction,Plated,1,2,PTH*% or ...,NonPlated,1,2,NPTH*%: only this
  // attribute tells whether the holes are plated.
  void FileAttribute(std::string_view view) {
    while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
    constexpr std::string_view kFileFunction = "TF.FileFunction,";
    if (view.substr(0, kFileFunction.size()) != kFileFunction) return;
    bool nonPlated = false;
    bool first = true;
    ForEachField(view.substr(kFileFunction.size()), ',', [&](std::string_view field) {
      if (field == "NonPlated") nonPlated = true;
      // A drawing of the holes (symbols, a legend) flashes where no drill goes.
      if (first && field == "Drillmap") RaiseInputError(InputError::DrillDrawing, place_);
      first = false;
    });
    hits_.Summary().nonPlated = nonPlated;
  }

  // A deprecated parameter is accepted only with the values that change nothing:
  // A and B default to those values when they are left out.
  void IdentityPair(std::string_view text, std::int64_t a, std::int64_t b) {
    auto take = [&](char letter, std::int64_t identity) {
      if (text.empty() || text.front() != letter) return;
      text.remove_prefix(1);
      std::size_t n = 0;
      while (n < text.size() &&
             (IsDigit(text[n]) || text[n] == '.' || text[n] == '-' || text[n] == '+')) {
        ++n;
      }
      std::string_view number = text.substr(0, n);
      text.remove_prefix(n);
      const bool negative = !number.empty() && number.front() == '-';
      if (!number.empty() && (negative || number.front() == '+')) number.remove_prefix(1);
      Decimal d;
      if (!ParseDecimal(number, d)) RaiseInputError(InputError::BadNumber, place_);
      // -1 is a mirror, not a scale of one; -0 is still 0.
      if (!DecimalIs(d, negative ? 0 : identity))
        RaiseInputError(InputError::UnknownCommand, place_);
    };
    take('A', a);
    take('B', b);
    if (!text.empty()) RaiseInputError(InputError::UnknownCommand, place_);
  }

  // FS, then L or T (the zeros omitted; L when left out, the standard's
  // default), A or I, X with two digit counts, Y with two.
  void ReadCoordinateFormat(std::string_view text) {
    std::string leading;
    if (!text.empty() && (text.front() == 'A' || text.front() == 'I')) {
      leading = "L" + std::string(text);
      text = leading;
    }
    if (text.size() != 8 || text[2] != 'X' || text[5] != 'Y') {
      RaiseInputError(InputError::UnknownCommand, place_);
    }
    if (text[0] != 'L' && text[0] != 'T') RaiseInputError(InputError::UnknownCommand, place_);
    if (text[1] != 'A' && text[1] != 'I') RaiseInputError(InputError::UnknownCommand, place_);
    auto count = [this](char c) {
      if (c < '0' || c > '0' + kMaxDigits) RaiseInputError(InputError::UnknownCommand, place_);
      return c - '0';
    };
    section_.x = {count(text[3]), count(text[4])};
    section_.y = {count(text[6]), count(text[7])};
    if (section_.x.integers + section_.x.decimals == 0 ||
        section_.y.integers + section_.y.decimals == 0) {
      RaiseInputError(InputError::UnknownCommand, place_);
    }
    section_.trailingZeros = text[0] == 'T';
    section_.incremental = text[1] == 'I';
    section_.formatKnown = true;
  }

  // ADD<code><template>[,<parameter>X<parameter>...]
  void ApertureDefinition(std::string_view text) {
    if (text.empty() || text.front() != 'D') RaiseInputError(InputError::UnknownCommand, place_);
    text.remove_prefix(1);
    std::size_t n = 0;
    std::int64_t dcode = 0;
    while (n < text.size() && IsDigit(text[n])) {
      if (dcode < 100000) dcode = dcode * 10 + (text[n] - '0');
      ++n;
    }
    if (n == 0) RaiseInputError(InputError::BadNumber, place_);
    if (dcode < kFirstDCode) RaiseInputError(InputError::BadNumber, place_);
    text.remove_prefix(n);
    const std::size_t comma = text.find(',');
    const std::string_view name = text.substr(0, comma);
    if (name.empty()) RaiseInputError(InputError::UnknownCommand, place_);
    std::array<Decimal, 4> values{};
    std::size_t count = 0;
    const bool standard =
        name.size() == 1 && std::string_view("CROP").find(name.front()) != std::string_view::npos;
    if (comma != std::string_view::npos && standard) {
      ForEachField(text.substr(comma + 1), 'X', [&](std::string_view field) {
        if (count == values.size()) RaiseInputError(InputError::UnknownCommand, place_);
        if (!ParseDecimal(field, values[count])) RaiseInputError(InputError::BadNumber, place_);
        ++count;
      });
    }
    if (standard && section_.unit == Unit::None) {
      // A CAM tool writes its apertures before the unit: they take the unit
      // of the %MO that follows before the first operation, inch without one.
      if (pending_.size() >= kMaxPendingApertures) {
        RaiseInputError(InputError::UnknownCommand, place_);
      }
      pending_.push_back(PendingAperture{dcode, name.front(), values, count});
      if (dcode <= kLastDCode) section_.defined[static_cast<std::size_t>(dcode)] = true;
      return;
    }
    Define(dcode, standard ? name.front() : '\0', values, count);
  }

  // An aperture whose unit waited for the file's %MO.
  struct PendingAperture {
    std::int64_t dcode = 0;
    char shape = 0;
    std::array<Decimal, 4> values{};
    std::size_t count = 0;
  };
  // More would be a file that never says its unit: the pending list stays bounded.
  static constexpr std::size_t kMaxPendingApertures = 1024;

  // The apertures defined before the unit, now that it is known (inch when
  // the first operation comes without one).
  void DefinePending() {
    if (pending_.empty()) return;
    if (section_.unit == Unit::None) section_.unit = Unit::Inch;
    std::vector<PendingAperture> waiting;
    waiting.swap(pending_);
    for (const PendingAperture& a : waiting) Define(a.dcode, a.shape, a.values, a.count);
  }

  // The definition of a D-code: shape 0 for a macro (defined, never flashed),
  // else a standard template's letter; the unit is known.
  void Define(std::int64_t dcode, char shape, const std::array<Decimal, 4>& values,
              std::size_t count) {
    Definition definition;
    if (shape == '\0') {
      definition.shape = Shape::Macro;  // may be defined, never flashed
    } else {
      definition = StandardAperture(shape, values, count);
    }
    // The table ends at D255: a higher D-code is read and checked here and
    // refused when it is selected.
    if (dcode > kLastDCode) return;
    const auto d = static_cast<std::size_t>(dcode);
    Definition& known = definitions_[d];
    if (known.shape != Shape::None &&
        (known.shape != definition.shape || !(known.drill == definition.drill))) {
      RaiseInputError(InputError::UnknownDCode, place_);  // one D-code cannot be two tools
    }
    known = definition;
    section_.defined[d] = true;
    if (definition.shape != Shape::Macro) {
      ApertureEntry& entry = *apertures_.For(static_cast<int>(dcode));
      entry.shape = kDefinedInFile;
      entry.diameter = definition.drill;
    }
  }

  Definition StandardAperture(char shape, const std::array<Decimal, 4>& values,
                              std::size_t count) const {
    Definition definition;
    // A pad with its hole (the last value: C's second, R's and O's third, P's
    // fourth): the drill is the hole, whatever the pad around it.
    const std::size_t holeAt = shape == 'C' ? 1 : shape == 'P' ? 3 : 2;
    if (count == holeAt + 1 && values[holeAt].digits != 0) {
      definition.shape = Shape::Round;
      definition.drill = MillimetresOf(values[holeAt], section_.unit, place_);
      return definition;
    }
    switch (shape) {
      case 'C':
        if (count < 1 || count > 2) RaiseInputError(InputError::UnknownCommand, place_);
        definition.shape = Shape::Round;
        definition.drill = MillimetresOf(values[0], section_.unit, place_);
        break;
      case 'R':
      case 'O': {
        if (count < 2 || count > 3) RaiseInputError(InputError::UnknownCommand, place_);
        definition.shape = Shape::NotRound;
        // The inscribed circle is the smaller side.
        const Real6 a = MillimetresOf(values[0], section_.unit, place_);
        const Real6 b = MillimetresOf(values[1], section_.unit, place_);
        definition.drill = b < a ? b : a;
        const std::int64_t sideX = SizeUnits(values[0]);
        const std::int64_t sideY = SizeUnits(values[1]);
        const std::int64_t longer = std::max(sideX, sideY);
        const std::int64_t shorter = std::min(sideX, sideY);
        const bool oblong = shape == 'O' ? longer > shorter : 10 * longer > 11 * shorter;
        if (oblong && shorter > 0) {
          definition.slotHalf = (longer - shorter) / 2;
          definition.slotAlongY = sideY > sideX;
        }
        break;
      }
      default: {  // 'P': outer diameter, vertices, rotation, hole
        if (count < 2 || count > 4) RaiseInputError(InputError::UnknownCommand, place_);
        const Decimal& vertices = values[1];
        if (vertices.decimals != 0 || vertices.digits < 3 || vertices.digits > 12) {
          RaiseInputError(InputError::UnknownCommand, place_);
        }
        definition.shape = Shape::NotRound;
        const long double outer =
            Real6ToLongDouble(MillimetresOf(values[0], section_.unit, place_));
        const long double n = static_cast<long double>(vertices.digits);
        definition.drill =
            RoundToReal6(outer * std::cos(std::numbers::pi_v<long double> / n)).value;
        break;
      }
    }
    return definition;
  }

  // A size's exact value in 1e-7 mm (at most six decimals, as read).
  std::int64_t SizeUnits(const Decimal& size) const {
    if (section_.unit == Unit::Inch)
      return size.digits * 254 * PowerOfTen(kMaxDigits - size.decimals);
    return size.digits * PowerOfTen(kMaxDigits + 1 - size.decimals);
  }

  // The drill of the selected aperture in millimetres after -D, the width of
  // a slot it draws; 0 for no aperture, a macro, or one of no width.
  long double SelectedWidth() const {
    const int dcode = section_.selected;
    if (dcode == 0 || dcode > kLastDCode) return 0.0L;
    if (definitions_[static_cast<std::size_t>(dcode)].shape == Shape::Macro) return 0.0L;
    return Real6ToLongDouble(
        DrillDiameter(apertures_, static_cast<std::uint8_t>(dcode), options_.scaleDrill, place_));
  }

  // ---- data blocks ----

  struct Coordinate {
    bool given = false;
    bool negative = false;
    int count = 0;           // digits written
    std::int64_t value = 0;  // their value, as far as 18 digits
  };

  void DataBlock(std::string_view text) {
    if (IsComment(text)) return;
    if (text.empty()) return;  // an empty block does nothing
    if (overlong_) RaiseInputError(InputError::UnknownCommand, place_);
    Coordinate x, y;
    bool centreOffset = false;
    int operation = 0;
    int selection = 0;
    bool endOfSection = false;
    std::size_t i = 0;
    bool comment = false;
    while (i < text.size() && !comment) {
      const char letter = text[i++];
      if (letter == 'X' || letter == 'Y' || letter == 'I' || letter == 'J') {
        Coordinate c;
        c.given = true;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) c.negative = text[i++] == '-';
        while (i < text.size() && IsDigit(text[i])) {
          if (c.count < 18) c.value = c.value * 10 + (text[i] - '0');
          ++c.count;
          ++i;
        }
        if (c.count == 0) RaiseInputError(InputError::BadNumber, place_);
        if (letter == 'X') x = c;
        if (letter == 'Y') y = c;
        // I and J, the centre of an arc, tell only whether it has a length.
        if ((letter == 'I' || letter == 'J') && c.value != 0) centreOffset = true;
        continue;
      }
      if (letter != 'G' && letter != 'D' && letter != 'M') {
        RaiseInputError(InputError::UnknownSymbol, place_);
      }
      const std::size_t start = i;
      std::int64_t value = 0;
      while (i < text.size() && IsDigit(text[i])) {
        if (value < 100000) value = value * 10 + (text[i] - '0');
        ++i;
      }
      if (i == start) RaiseInputError(InputError::BadNumber, place_);
      if (letter == 'G') {
        if (value == 4) {
          comment = true;  // the rest of the block is a comment
        } else {
          GCode(value);
        }
      } else if (letter == 'D') {
        if (value >= 1 && value <= 3) {
          operation = static_cast<int>(value);
        } else if (value >= kFirstDCode) {
          selection = static_cast<int>(std::min<std::int64_t>(value, 100000));
        } else {
          RaiseInputError(InputError::UnknownCommand, place_);
        }
      } else {
        // M00 and M01 (program stops) end a section as M02 does.
        if (value > 2) RaiseInputError(InputError::UnknownCommand, place_);
        endOfSection = true;
      }
    }
    if (x.given || y.given || operation != 0) DefinePending();
    if (selection != 0) Select(selection);
    if (x.given || y.given || operation != 0) Operate(x, y, centreOffset, operation);
    if (endOfSection) {
      section_ = Section{};
      pending_.clear();  // defined before a unit and never used
    }
  }

  void GCode(std::int64_t code) {
    switch (code) {
      case 1:
        section_.circular = false;
        return;
      case 2:
      case 3:
        section_.circular = true;
        return;
      case 36:
        section_.region = true;
        return;
      case 37:
        section_.region = false;
        return;
      case 54:  // the deprecated prefix of a selection
      case 55:  // the deprecated "prepare for flash": the flash follows
      case 74:
        section_.multiQuadrant = false;
        return;
      case 75:
        section_.multiQuadrant = true;
        return;
      case 70:
        section_.unit = Unit::Inch;
        return;
      case 71:
        section_.unit = Unit::Millimetre;
        return;
      case 90:
        section_.incremental = false;
        return;
      case 91:
        section_.incremental = true;
        return;
      default:
        RaiseInputError(InputError::UnknownCommand, place_);
    }
  }

  void Select(int dcode) {
    if (dcode > kLastDCode || !section_.defined[static_cast<std::size_t>(dcode)]) {
      RaiseInputError(InputError::UnknownDCode, place_);
    }
    section_.selected = dcode;
  }

  // The exact value of a coordinate's digits in 1e-7 mm.
  std::int64_t Position(const Coordinate& c, const AxisFormat& format) const {
    const int width = format.integers + format.decimals;
    if (c.count > width) RaiseInputError(InputError::NumberOverflow, place_);
    std::int64_t value = c.value;
    // With trailing zeros omitted the digits stand from the left of the field.
    if (section_.trailingZeros) value *= PowerOfTen(width - c.count);
    if (section_.unit == Unit::Inch) {
      value *= 254 * PowerOfTen(kMaxDigits - format.decimals);
    } else {
      value *= PowerOfTen(kMaxDigits + 1 - format.decimals);
    }
    return c.negative ? -value : value;
  }

  std::int64_t NextPosition(const Coordinate& c, const AxisFormat& format,
                            std::int64_t current) const {
    if (!c.given) return current;
    const std::int64_t value = Position(c, format);
    if (!section_.incremental) return value;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(current, value, &sum))
      RaiseInputError(InputError::NumberOverflow, place_);
    return sum;
  }

  void Operate(const Coordinate& x, const Coordinate& y, bool centreOffset, int explicitOperation) {
    if (explicitOperation != 0) section_.operation = static_cast<std::uint8_t>(explicitOperation);
    if (section_.operation == 0) RaiseInputError(InputError::UnknownCommand, place_);
    if ((x.given || y.given) && (!section_.formatKnown || section_.unit == Unit::None)) {
      RaiseInputError(InputError::UnknownCommand, place_);  // no %FS or no unit yet
    }
    const std::int64_t fromX = section_.posX, fromY = section_.posY;
    section_.posX = NextPosition(x, section_.x, fromX);
    section_.posY = NextPosition(y, section_.y, fromY);
    const bool samePoint = fromX == section_.posX && fromY == section_.posY;
    switch (section_.operation) {
      case 1:
        if (section_.circular) {
          // An arc back to its start is a full circle in G75 with a centre
          // away from it; otherwise it has no length and outlines nothing.
          if (!samePoint || (section_.multiQuadrant && centreOffset)) {
            ++hits_.Summary().drawsIgnored;
          }
          return;
        }
        if (!samePoint) {
          // A draw of its aperture's width is a slot; an edge of a region,
          // or a draw of no width, an outline.
          const long double width = section_.region ? 0.0L : SelectedWidth();
          if (width > 0.0L) {
            hits_.RecordSlot(static_cast<std::uint8_t>(section_.selected), DrillUnits(fromX),
                             DrillUnits(fromY), DrillUnits(section_.posX),
                             DrillUnits(section_.posY), width, place_);
          } else {
            ++hits_.Summary().drawsIgnored;
          }
          return;
        }
        // A zero-length edge of a region outlines nothing.
        if (!section_.region) Hit();
        return;
      case 3:
        if (section_.region) RaiseInputError(InputError::UnknownCommand, place_);
        Hit();
        return;
      default:
        return;  // a move
    }
  }

  std::int32_t DrillUnits(std::int64_t position) {
    const std::int64_t steps = RoundedQuotient(position, kUnitsPerDrillStep);
    if (steps < INT32_MIN || steps > INT32_MAX) RaiseInputError(InputError::NumberOverflow, place_);
    return static_cast<std::int32_t>(steps);
  }

  void Hit() {
    const int dcode = section_.selected;
    if (dcode == 0) RaiseInputError(InputError::UnknownDCode, place_);
    const Definition& definition = definitions_[static_cast<std::size_t>(dcode)];
    if (definition.shape == Shape::Macro) RaiseInputError(InputError::UnknownDCode, place_);
    if (definition.slotHalf > 0) {
      // An oblong pad: a slot between its end centres. With -L it is drilled
      // as one; without, the pad's centre is drilled as before and the slot
      // is counted.
      const std::int64_t dx = definition.slotAlongY ? 0 : definition.slotHalf;
      const std::int64_t dy = definition.slotAlongY ? definition.slotHalf : 0;
      hits_.RecordSlot(static_cast<std::uint8_t>(dcode), DrillUnits(section_.posX - dx),
                       DrillUnits(section_.posY - dy), DrillUnits(section_.posX + dx),
                       DrillUnits(section_.posY + dy), SelectedWidth(), place_);
      if (options_.drillSlots) return;
    }
    if (definition.shape == Shape::NotRound) {
      hits_.Summary().notRoundFlashed[static_cast<std::size_t>(dcode)] = 1;
    }
    hits_.Record(static_cast<std::uint8_t>(dcode), DrillUnits(section_.posX),
                 DrillUnits(section_.posY), place_);
  }

  const String255& inputName_;
  String255& workName_;
  Apertures& apertures_;
  const OptionSet& options_;
  std::int64_t inputSize_;
  HitRecorder hits_;
  ReadPlace place_;
  FrameText frame_;
  bool overlong_ = false;
  bool lineEnd_ = false;
  bool inParameter_ = false;
  bool parameterText_ = false;  // the open parameter block has held a frame
  Param param_ = Param::Next;
  Section section_;
  std::array<Definition, 256> definitions_{};
  std::vector<PendingAperture> pending_;
  std::int64_t blockEnd_ = 0;
};

}  // namespace

bool InputIsExtendedGerber(const String255& inputName) {
  // Extended Gerber opens with its format parameters: a "%" in the first block.
  return FirstBlockSays(inputName, [](std::string_view firstBlock) {
    return firstBlock.find('%') != std::string_view::npos;
  });
}

HitSummary ReadExtendedGerber(const String255& inputName, String255& workName, Apertures& apertures,
                              const RunSettings& settings, std::int64_t inputSize) {
  ExtendedRead read(inputName, workName, apertures, settings.options, inputSize);
  return read.Run();
}

}  // namespace tavrin
