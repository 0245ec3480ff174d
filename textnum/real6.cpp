// The six-byte real arithmetic: 40-bit significands with 8 guard bits.
//
// Every operation develops its result as a 48-bit value (the 40 significand
// bits over 8 guard bits) with the top bit set, and Finish rounds it the one
// way the program knows: add half of the last significand place, truncate.
#include "textnum/real6.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <utility>

namespace tavrin {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr int kGuardBits = 8;
constexpr std::uint64_t kTop48 = std::uint64_t{1} << 47;    // top bit of a 48-bit value
constexpr std::uint64_t kCarry48 = std::uint64_t{1} << 48;  // one past 48 bits
constexpr std::uint64_t kHalfLastPlace = std::uint64_t{1} << (kGuardBits - 1);

// wide: 48 bits with bit 47 set; exponent: biased, may lie outside 1..255 here.
Real6Result Finish(bool negative, int exponent, std::uint64_t wide) {
  wide += kHalfLastPlace;
  if (wide >= kCarry48) {
    wide >>= 1;
    ++exponent;
  }
  if (exponent > 255) return {kReal6Zero, true};
  if (exponent < 1) return {kReal6Zero, false};
  return {Real6::FromParts(negative, static_cast<std::uint8_t>(exponent), wide >> kGuardBits),
          false};
}

}  // namespace

Real6Result Add(Real6 a, Real6 b) {
  if (a.isZero()) return {b, false};
  if (b.isZero()) return {a, false};
  if (b.exponent() > a.exponent()) std::swap(a, b);
  int shift = a.exponent() - b.exponent();
  // The smaller operand cannot reach the larger one's rounding place.
  if (shift >= Real6::kSignificandBits) return {a, false};
  std::uint64_t x = a.significand() << kGuardBits;
  std::uint64_t y = (b.significand() << kGuardBits) >> shift;  // aligned: lower bits dropped
  int exponent = a.exponent();
  if (a.negative() == b.negative()) {
    std::uint64_t sum = x + y;
    if (sum >= kCarry48) {
      sum >>= 1;
      ++exponent;
    }
    return Finish(a.negative(), exponent, sum);
  }
  bool negative = a.negative();
  std::uint64_t difference;
  if (x >= y) {
    difference = x - y;
  } else {  // equal exponents, b the larger magnitude
    difference = y - x;
    negative = b.negative();
  }
  if (difference == 0) return {kReal6Zero, false};
  while (difference < kTop48) {
    difference <<= 1;
    --exponent;
  }
  return Finish(negative, exponent, difference);
}

Real6Result Subtract(Real6 a, Real6 b) {
  return Add(a, Negate(b));
}

Real6Result Multiply(Real6 a, Real6 b) {
  if (a.isZero() || b.isZero()) return {kReal6Zero, false};
  Wide product = Wide{a.significand()} * b.significand();  // 79 or 80 bits
  int exponent = a.exponent() + b.exponent() - Real6::kBias;
  std::uint64_t wide;
  if (product >> 79) {
    wide = static_cast<std::uint64_t>(product >> 32);
    ++exponent;
  } else {
    wide = static_cast<std::uint64_t>(product >> 31);
  }
  return Finish(a.negative() != b.negative(), exponent, wide);
}

Real6Result Divide(Real6 a, Real6 b) {
  if (b.isZero()) return {kReal6Zero, true};
  if (a.isZero()) return {kReal6Zero, false};
  std::uint64_t ma = a.significand();
  std::uint64_t mb = b.significand();
  int exponent = a.exponent() - b.exponent() + Real6::kBias;
  // 48 quotient bits: one more developed when the dividend's significand is the smaller.
  std::uint64_t wide;
  if (ma >= mb) {
    wide = static_cast<std::uint64_t>((Wide{ma} << 47) / mb);
  } else {
    wide = static_cast<std::uint64_t>((Wide{ma} << 48) / mb);
    --exponent;
  }
  return Finish(a.negative() != b.negative(), exponent, wide);
}

Real6Result MultiplyByTen(Real6 x) {
  if (x.isZero()) return {x, false};
  // x * 10 = (x + x/4) * 8: one addition of the value shifted by two bits.
  std::uint64_t wide = x.significand() << kGuardBits;
  std::uint64_t sum = wide + (wide >> 2);
  int exponent = x.exponent() + 3;
  if (sum >= kCarry48) {
    sum >>= 1;
    ++exponent;
  }
  return Finish(x.negative(), exponent, sum);
}

Real6Result ScaleByPowerOfTen(Real6 x, int n) {
  if (n < -38 || n > 38) return {kReal6Zero, true};
  int magnitude = n < 0 ? -n : n;
  Real6 power = PowersOfTenThousand[static_cast<std::size_t>(magnitude / 4)];
  for (int i = 0; i < magnitude % 4; ++i) power = MultiplyByTen(power).value;  // at most 1E38
  return n < 0 ? Divide(x, power) : Multiply(x, power);
}

Real6 LongintToReal6(std::int32_t v) {
  if (v == 0) return kReal6Zero;
  std::uint64_t magnitude =
      v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
            : static_cast<std::uint64_t>(v);
  int top = 63 - __builtin_clzll(magnitude);
  return Real6::FromParts(v < 0, static_cast<std::uint8_t>(Real6::kBias + top),
                          magnitude << (39 - top));
}

namespace {

std::optional<std::int32_t> FitLongint(long double v) {
  if (v < -2147483648.0L || v > 2147483647.0L) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<std::int32_t> RoundToLongint(Real6 x) {
  return FitLongint(std::roundl(Real6ToLongDouble(x)));
}

std::optional<std::int32_t> TruncToLongint(Real6 x) {
  return FitLongint(std::truncl(Real6ToLongDouble(x)));
}

long double Real6ToLongDouble(Real6 x) {
  if (x.isZero()) return 0.0L;
  long double magnitude =
      std::ldexp(static_cast<long double>(x.significand()), x.exponent() - Real6::kBias - 39);
  return x.negative() ? -magnitude : magnitude;
}

double Real6ToDouble(Real6 x) {
  return static_cast<double>(Real6ToLongDouble(x));
}

Real6Result RoundToReal6(long double v) {
  if (!std::isfinite(v)) return {kReal6Zero, true};
  if (v == 0.0L) return {kReal6Zero, false};
  int binaryExponent = 0;
  long double fraction = std::frexp(std::fabs(v), &binaryExponent);  // in [0.5, 1)
  // The 48 leading bits, the rest dropped as the arithmetic drops them; Finish
  // then rounds to nearest with ties away from zero.
  auto wide = static_cast<std::uint64_t>(std::ldexp(fraction, 48));
  if (binaryExponent > 1000 || binaryExponent < -1000) {
    return {kReal6Zero, binaryExponent > 0};
  }
  return Finish(v < 0, binaryExponent + 128, wide);
}

std::strong_ordering Compare(Real6 a, Real6 b) {
  // Exponent over fraction orders magnitudes; the sign then orders values.
  auto key = [](Real6 x) -> std::int64_t {
    if (x.isZero()) return 0;
    auto magnitude = static_cast<std::int64_t>((std::uint64_t{x.exponent()} << 39) |
                                               (x.significand() & (Real6::kHiddenBit - 1)));
    return x.negative() ? -magnitude : magnitude;
  };
  return key(a) <=> key(b);
}

std::ostream& operator<<(std::ostream& out, Real6 x) {
  char text[64];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X (%.12Lg)", x.bytes[0], x.bytes[1],
                x.bytes[2], x.bytes[3], x.bytes[4], x.bytes[5], Real6ToLongDouble(x));
  return out << text;
}

}  // namespace tavrin
