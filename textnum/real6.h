// Real6: the program's six-byte real number and the arithmetic its conversions use.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <type_traits>

namespace tavrin {

// Layout, byte for byte as stored and compared: byte 0 is the exponent e biased
// by 129 (e = 0 means zero, whatever the other bytes hold); bytes 1..5 are the
// 39 fraction bits f, least significant byte first, with the sign in the top
// bit of byte 5. Value = (-1)^s * (1 + f / 2^39) * 2^(e - 129).
// 1.0 is 81 00 00 00 00 00, 0.1 is 7D CD CC CC CC 4C.
struct Real6 {
  std::array<std::uint8_t, 6> bytes{};

  static constexpr int kBias = 129;
  static constexpr int kSignificandBits = 40;  // the 39 stored bits and the implicit one
  static constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 39;

  static constexpr Real6 FromBytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                   std::uint8_t b3, std::uint8_t b4, std::uint8_t b5) {
    return Real6{{b0, b1, b2, b3, b4, b5}};
  }
  // significand: 40 bits with bit 39 set (the hidden one); exponent 1..255.
  static constexpr Real6 FromParts(bool negative, std::uint8_t exponent,
                                   std::uint64_t significand) {
    Real6 r;
    if (exponent == 0) return r;
    r.bytes[0] = exponent;
    std::uint64_t f = significand & (kHiddenBit - 1);
    for (std::size_t i = 1; i <= 5; ++i) {
      r.bytes[i] = static_cast<std::uint8_t>(f >> (8 * (i - 1)));
    }
    if (negative) r.bytes[5] = static_cast<std::uint8_t>(r.bytes[5] | 0x80);
    return r;
  }

  constexpr std::uint8_t exponent() const { return bytes[0]; }
  constexpr bool isZero() const { return bytes[0] == 0; }
  constexpr bool negative() const { return (bytes[5] & 0x80) != 0; }
  // The 40-bit significand with the hidden one; 0 for zero.
  constexpr std::uint64_t significand() const {
    if (isZero()) return 0;
    std::uint64_t f = bytes[5] & 0x7F;
    for (std::size_t i = 4; i >= 1; --i) f = (f << 8) | bytes[i];
    return f | kHiddenBit;
  }
};
static_assert(sizeof(Real6) == 6 && std::is_trivially_copyable_v<Real6>,
              "Real6 is stored and passed as its six bytes");

inline constexpr Real6 kReal6Zero{};
inline constexpr Real6 kReal6One = Real6::FromBytes(0x81, 0, 0, 0, 0, 0);

// 10^0, 10^4, ..., 10^36, each the nearest Real6 to the exact power.
inline constexpr std::array<Real6, 10> PowersOfTenThousand = {
    Real6::FromBytes(0x81, 0x00, 0x00, 0x00, 0x00, 0x00),
    Real6::FromBytes(0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C),
    Real6::FromBytes(0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E),
    Real6::FromBytes(0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68),
    Real6::FromBytes(0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E),
    Real6::FromBytes(0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D),
    Real6::FromBytes(0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53),
    Real6::FromBytes(0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01),
    Real6::FromBytes(0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D),
    Real6::FromBytes(0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40),
};

// Overflow is reported, never raised: every operation that can leave the range
// returns a Real6Result whose overflow flag is set when the result's exponent
// would pass 255 (value is then zero, and the caller treats it as its error).
// A result whose exponent would fall below 1 is zero, without a flag.
//
// Rounding: the 40-bit significands carry 8 guard bits below them; bits below
// those are dropped when operands are aligned, products formed or quotients
// developed; the result is rounded by adding half of its last place and
// truncating (ties away from zero).
struct Real6Result {
  Real6 value;
  bool overflow = false;
};

Real6Result Add(Real6 a, Real6 b);  // returns the larger operand when exponents differ by 40+
Real6Result Subtract(Real6 a, Real6 b);
Real6Result Multiply(Real6 a, Real6 b);
Real6Result Divide(Real6 a, Real6 b);  // a divisor of zero is reported as overflow
// x * 10 as x + x/4 with the exponent raised by 3.
Real6Result MultiplyByTen(Real6 x);
// x * 10^n for n in -38..38: the entry for |n| div 4 of PowersOfTenThousand, times
// ten |n| mod 4 times, multiplies x (n >= 0) or divides it (n < 0).
// n outside -38..38 is reported as overflow.
Real6Result ScaleByPowerOfTen(Real6 x, int n);

constexpr Real6 Negate(Real6 x) {
  if (x.isZero()) return x;
  x.bytes[5] = static_cast<std::uint8_t>(x.bytes[5] ^ 0x80);
  return x;
}
constexpr Real6 Abs(Real6 x) {
  x.bytes[5] = static_cast<std::uint8_t>(x.bytes[5] & 0x7F);
  return x;
}

// Any longint becomes a Real6 exactly (32 bits fit the significand).
Real6 LongintToReal6(std::int32_t v);
// To longint: rounded half away from zero, or truncated toward zero; empty
// when the result does not fit 32 bits.
std::optional<std::int32_t> RoundToLongint(Real6 x);
std::optional<std::int32_t> TruncToLongint(Real6 x);

// The exact value of x (a long double holds the 40-bit significand and the range).
long double Real6ToLongDouble(Real6 x);
double Real6ToDouble(Real6 x);  // rounded by double's own rule
// The nearest Real6 to v, ties away from zero, as a product formed in extended
// precision is stored; overflow above the range, zero below it. NaN and infinity
// are reported as overflow.
Real6Result RoundToReal6(long double v);

// Ordering and equality by value: every zero is equal to every other zero.
std::strong_ordering Compare(Real6 a, Real6 b);
inline bool operator==(Real6 a, Real6 b) {
  return Compare(a, b) == 0;
}
inline std::strong_ordering operator<=>(Real6 a, Real6 b) {
  return Compare(a, b);
}

// For diagnostics and test messages: the six bytes in hexadecimal and the value.
std::ostream& operator<<(std::ostream& out, Real6 x);

}  // namespace tavrin
