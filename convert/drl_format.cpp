// The DRL line: hole lines written two digits at a time, the lenient parse of a file read back.
#include "convert/drl_format.h"

#include <array>
#include <cassert>
#include <charconv>
#include <cstring>

#include "textnum/number_text.h"

namespace tavrin {

namespace {

// A coordinate exactly as FormatHoleLine writes it: an optional minus sign
// (never before a zero), then six digits.
bool TakeCoordinate(std::string_view& text, std::int32_t& value) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.size() < kDrlCoordinateDigits) return false;
  std::int32_t magnitude = 0;
  for (std::size_t n = 0; n < kDrlCoordinateDigits; ++n) {
    if (text[n] < '0' || text[n] > '9') return false;
    magnitude = magnitude * 10 + (text[n] - '0');
  }
  text.remove_prefix(kDrlCoordinateDigits);
  if (negative && magnitude == 0) return false;
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

bool ParseHoleLine(std::string_view line, std::int32_t& x, std::int32_t& y) {
  if (line.empty() || line.front() != 'X') return false;
  line.remove_prefix(1);
  if (!TakeCoordinate(line, x)) return false;
  if (line.empty() || line.front() != 'Y') return false;
  line.remove_prefix(1);
  if (!TakeCoordinate(line, y)) return false;
  return line == "\r\n";
}

String255 DiameterText(const Real6& drill) {
  // A negative drill, and a zero that kept a sign, are written as 0.000.
  const Real6 shown = drill <= kReal6Zero ? kReal6Zero : drill;
  ScopedNumberFormat threeDecimals(NumberFormat.width, 3);
  return NumberText(shown);
}

String255 ToolLine(std::uint32_t number, const String255& diameterText) {
  // A chaotic order has a tool line per change of D-code: the number is
  // written without the number formatter's generality.
  char digits[12];
  auto* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  String255 line = "T";
  line += std::string_view(digits, static_cast<std::size_t>(end - digits));
  line += "C";
  line += diameterText.view();
  line += "\r\n";
  return line;
}

// The lenient parse of a drill file read back.
namespace {

// Coordinates of the file hold at most six digits; nine keep any longer
// text inside 32 bits without a further check.
constexpr std::size_t kMaxCoordinateDigits = 9;
// A drill of more than a kilometre is no drill: twelve digits stay inside
// 64 bits when multiplied by 1000.
constexpr std::size_t kMaxDiameterDigits = 12;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A coordinate text: zeros, then an optional minus sign, then digits. The
// sign may stand in front of the padding ("-000123") or behind it
// ("00-123"), as drill files of both habits have it.
bool ParseLenientCoordinate(std::string_view text, std::int32_t& value) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == '0') ++at;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  if (negative ? at == text.size() : text.empty()) return false;
  std::int64_t magnitude = 0;
  std::size_t digits = 0;
  for (; at < text.size(); ++at) {
    if (!IsDigit(text[at]) || ++digits > kMaxCoordinateDigits) return false;
    magnitude = magnitude * 10 + (text[at] - '0');
  }
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return true;
}

// Digits, optionally a point and more digits.
bool ParseDiameter(std::string_view text, std::int64_t& thousandths) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() || whole.size() > kMaxDiameterDigits) return false;
  if (point != std::string_view::npos && fraction.empty()) return false;
  std::int64_t value = 0;
  for (char c : whole) {
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  for (std::size_t i = 0; i < fraction.size(); ++i) {
    if (!IsDigit(fraction[i])) return false;
  }
  for (std::size_t i = 0; i < 3; ++i) {
    value = value * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  thousandths = value;
  return true;
}

bool ParseToolNumber(std::string_view text, std::uint32_t& number) {
  if (text.empty() || text.size() > kMaxCoordinateDigits) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  number = value;
  return number != 0;
}

}  // namespace

DrlLine DecodeDrlLine(std::string_view text, std::uint32_t& currentTool) {
  DrlLine line;
  line.text = text;
  line.kind = DrlLineKind::Malformed;
  if (text == "M72" || (!text.empty() && text[0] == '/')) {
    line.kind = DrlLineKind::Header;
  } else if (text == "M30") {
    line.kind = DrlLineKind::End;
  } else if (!text.empty() && text[0] == 'T') {
    const std::size_t c = text.find('C');
    if (c == std::string_view::npos) return line;
    const std::string_view diameter = text.substr(c + 1);
    if (ParseToolNumber(text.substr(1, c - 1), line.tool) &&
        ParseDiameter(diameter, line.diameterThousandths)) {
      line.diameterText = diameter;
      line.kind = DrlLineKind::Tool;
      currentTool = line.tool;
    }
  } else if (!text.empty() && text[0] == 'X') {
    const std::size_t y = text.find('Y');
    if (y == std::string_view::npos || currentTool == 0) return line;
    if (ParseLenientCoordinate(text.substr(1, y - 1), line.x) &&
        ParseLenientCoordinate(text.substr(y + 1), line.y)) {
      line.tool = currentTool;
      line.kind = DrlLineKind::Hole;
    }
  }
  return line;
}

}  // namespace tavrin
