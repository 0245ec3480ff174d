// Conversion between text and the six numeric types of the program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "textnum/real6.h"
#include "textnum/short_string.h"

namespace tavrin {

// Contract: ParseNumber returns 0 on success, else the 1-based position of the
// character where reading failed (the position just behind the text: it ended
// too early; a position past 255 is reported as 255, so that a failure never
// reads as 0), and always writes the variable: the number, or zero on failure.
// Types 0..3 are read as a longint and keep only their low 8 or 16 bits, without
// a range check ('300' as a byte is 44). FormatNumber reads NumberFormat at every
// call; no routine here allocates.

// The type of the variable being read or written (the byte code of the type).
enum class NumType : std::uint8_t {
  Shortint = 0,  // int8_t
  Byte = 1,      // uint8_t
  Integer = 2,   // int16_t
  Word = 3,      // uint16_t
  Longint = 4,   // int32_t
  Real = 5,      // Real6
};

// The two process-wide format settings. width: minimum length of the produced
// text (0: none). decimals: for Real6, 0..254 fixed notation with that many
// digits after the point (above 11 act as 11), 255 exponent notation.
struct NumberFormatSettings {
  std::uint8_t width = 0;
  std::uint8_t decimals = 255;
};
extern NumberFormatSettings NumberFormat;

// Sets NumberFormat for a stretch of calls and restores the previous settings.
class ScopedNumberFormat {
 public:
  ScopedNumberFormat(std::uint8_t width, std::uint8_t decimals) : saved_(NumberFormat) {
    NumberFormat.width = width;
    NumberFormat.decimals = decimals;
  }
  ~ScopedNumberFormat() { NumberFormat = saved_; }
  ScopedNumberFormat(const ScopedNumberFormat&) = delete;
  ScopedNumberFormat& operator=(const ScopedNumberFormat&) = delete;

 private:
  NumberFormatSettings saved_;
};

// The variable's size follows type (1, 1, 2, 2, 4 or 6 bytes).
std::uint8_t ParseNumber(std::string_view text, void* variable, NumType type);

// Writes at most maxLength (1..255, and the destination's capacity) characters
// into out, replacing what it held; returns the length written.
std::size_t FormatNumber(const void* variable, NumType type, char* out, std::size_t maxLength);

// The type code of each of the six C++ types.
template <typename T>
struct NumTypeOf;
template <>
struct NumTypeOf<std::int8_t> : std::integral_constant<NumType, NumType::Shortint> {};
template <>
struct NumTypeOf<std::uint8_t> : std::integral_constant<NumType, NumType::Byte> {};
template <>
struct NumTypeOf<std::int16_t> : std::integral_constant<NumType, NumType::Integer> {};
template <>
struct NumTypeOf<std::uint16_t> : std::integral_constant<NumType, NumType::Word> {};
template <>
struct NumTypeOf<std::int32_t> : std::integral_constant<NumType, NumType::Longint> {};
template <>
struct NumTypeOf<Real6> : std::integral_constant<NumType, NumType::Real> {};

template <typename T>
concept NumberVariable = requires {
  NumTypeOf<T>::value;
};

// Typed forms: the type code follows the variable.
template <NumberVariable T>
std::uint8_t ParseNumber(std::string_view text, T& variable) {
  return ParseNumber(text, &variable, NumTypeOf<T>::value);
}
template <NumberVariable T, std::size_t C>
void FormatNumber(const T& variable, ShortString<C>& out, std::size_t maxLength = C) {
  std::size_t n =
      FormatNumber(&variable, NumTypeOf<T>::value, out.data(), maxLength < C ? maxLength : C);
  out.set_size(n);
}
String255 NumberText(const void* variable, NumType type, std::size_t maxLength = 255);
template <NumberVariable T>
String255 NumberText(const T& variable, std::size_t maxLength = 255) {
  return NumberText(&variable, NumTypeOf<T>::value, maxLength);
}

// The twelve decimal digits d1..d12 (as '0'..'9') of |x| and its decimal
// exponent E, value d1.d2d3... * 10^E, as the Real6 writer develops them.
struct DecimalDigits {
  char digits[12];
  int exponent;
};
DecimalDigits GenerateDigits(Real6 x);

// 10 to the power n for n from 0 to 18, all an int64 holds: the readers'
// coordinate and diameter digits are scaled with it on every line.
inline constexpr std::array<std::int64_t, 19> kInt64PowersOfTen = [] {
  std::array<std::int64_t, 19> powers{};
  powers[0] = 1;
  for (std::size_t n = 1; n < powers.size(); ++n) powers[n] = powers[n - 1] * 10;
  return powers;
}();
inline std::int64_t PowerOfTen(int n) {
  return kInt64PowersOfTen[static_cast<std::size_t>(n)];
}

}  // namespace tavrin
