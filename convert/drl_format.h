// The DRL line: the one place where a drill file's lines are formatted and parsed.
//
// A drill file is the header, then per tool a tool line "T<n>C<diameter>"
// and its hole lines "X<x>Y<y>", then "M30", every line ending in CR LF.
// Coordinates are in 0.0001 inch, at least six digits with a minus sign in
// front ("X-000123Y004500"); a diameter has three decimals. The writer and the
// path pass write these lines; the path pass, the DRL reader and whatever
// reads a drill file back parse them here.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "textnum/real6.h"
#include "textnum/short_string.h"

namespace tavrin {

inline constexpr std::string_view kDrlHeader = "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\n";
inline constexpr std::string_view kDrlTrailer = "M30\r\n";
// The largest coordinate a drill file holds, either sign.
inline constexpr std::int32_t kDrlCoordinateLimit = 999999;
// A coordinate the drill file can hold.
inline constexpr bool InsideDrlRange(std::int64_t value) {
  return value >= -kDrlCoordinateLimit && value <= kDrlCoordinateLimit;
}
// The longest hole line: two signs, twelve digits, X, Y, CR LF.
inline constexpr std::size_t kLongestHoleLine = 18;

// The length of a hole line: "X", six digits, "Y", six digits, CR LF, and one
// more for each negative coordinate.
inline constexpr std::int64_t HoleLineLength(std::int32_t x, std::int32_t y) {
  return 16 + (x < 0 ? 1 : 0) + (y < 0 ? 1 : 0);
}

// The digits of a coordinate, without its sign.
inline constexpr std::size_t kDrlCoordinateDigits = 6;

// "00" to "99", for two digits at a time.
inline constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Six digits of a coordinate inside the range, a minus sign in front: drill
// readers take "00-123" for 0. Inline: the writer calls it twice a hole.
inline char* PutDrlCoordinate(char* out, std::int32_t value) {
  assert(InsideDrlRange(value));  // checked at the hit
  if (value < 0) {
    *out++ = '-';
    value = -value;
  }
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 4; i >= 0; i -= 2) {
    std::memcpy(out + i, &kDigitPairs[2 * static_cast<std::size_t>(v % 100)], 2);
    v /= 100;
  }
  return out + kDrlCoordinateDigits;
}

// Writes the hole line of x, y (inside the limit) at out; its length.
inline std::size_t FormatHoleLine(std::int32_t x, std::int32_t y, char* out) {
  char* p = out;
  *p++ = 'X';
  p = PutDrlCoordinate(p, x);
  *p++ = 'Y';
  p = PutDrlCoordinate(p, y);
  *p++ = '\r';
  *p++ = '\n';
  const auto length = static_cast<std::size_t>(p - out);
  assert(static_cast<std::int64_t>(length) == HoleLineLength(x, y));
  return length;
}
// A hole line exactly as FormatHoleLine writes it, CR LF included; false for
// any other text, so that writing the point again gives the same bytes.
bool ParseHoleLine(std::string_view line, std::int32_t& x, std::int32_t& y);

// The diameter text of a drill: three decimals, a negative drill and a zero
// that kept its sign as "0.000".
String255 DiameterText(const Real6& drill);
// "T<number>C<diameter>" and CR LF.
String255 ToolLine(std::uint32_t number, const String255& diameterText);

// The kinds of line a drill file read back holds.
enum class DrlLineKind : std::uint8_t {
  Header,     // "/DBGRID 1", "/DBUNIT 2", "M72" or another line starting with "/"
  Tool,       // "T<number>C<diameter>": a tool selection with its drill
  Hole,       // "X<x>Y<y>": one hole of the current tool
  End,        // "M30"
  Malformed,  // anything else, or a hole before the first tool
  EndOfFile,  // no more lines (or a read failure: see LastDosError)
};

// One line of a drill file, decoded.
struct DrlLine {
  DrlLineKind kind = DrlLineKind::EndOfFile;
  std::uint32_t lineNumber = 0;  // 1-based line of the file
  String255 text;                // the line as it stands, without its line end
  // Tool lines: their number; hole lines: the number of the last tool line
  // before them.
  std::uint32_t tool = 0;
  // Tool lines: the diameter text after "C" exactly as written and its value
  // in thousandths (0.800 is 800; further decimals are cut).
  String255 diameterText;
  std::int64_t diameterThousandths = 0;
  // Hole lines: the coordinates in the file's unit (0.0001 inch).
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// Decodes one line's text (without line end) more leniently than the writer
// writes it: the sign of a coordinate may also stand behind its padding
// ("00-123"), as drill files of both habits have it. The tool of a hole line
// is currentTool, and a tool line sets currentTool.
DrlLine DecodeDrlLine(std::string_view text, std::uint32_t& currentTool);

}  // namespace tavrin
