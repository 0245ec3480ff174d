// Tests of the six-byte real: its layout, its rounding arithmetic and conversions.
#include "textnum/real6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <utility>

namespace tavrin {
namespace {

__extension__ typedef unsigned __int128 Wide;

Real6 Bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
            std::uint8_t b5) {
  return Real6::FromBytes(b0, b1, b2, b3, b4, b5);
}

// Byte-exact comparison (operator== compares values, and every zero is equal).
::testing::AssertionResult SameBytes(Real6 a, Real6 b) {
  if (a.bytes == b.bytes) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " != " << b;
}

// The reference: the Real6 nearest to magnitude * 2^scale, ties away from zero,
// worked out on the exact integer value. overflow when it lies above the range.
Real6Result Nearest(bool negative, Wide magnitude, int scale) {
  if (magnitude == 0) return {kReal6Zero, false};
  int bits = 0;
  for (Wide m = magnitude; m != 0; m >>= 1) ++bits;
  Wide significand;
  if (bits > 40) {
    int drop = bits - 40;
    significand = magnitude >> drop;
    Wide rest = magnitude - (significand << drop);
    if (rest >= (Wide{1} << (drop - 1))) ++significand;
    if (significand >> 40) {
      significand >>= 1;
      ++bits;
    }
  } else {
    significand = magnitude << (40 - bits);
  }
  // value = significand * 2^(scale + bits - 40) = (significand / 2^39) * 2^(e - 129)
  int exponent = scale + bits - 40 + 39 + Real6::kBias;
  if (exponent > 255) return {kReal6Zero, true};
  if (exponent < 1) return {kReal6Zero, false};
  return {Real6::FromParts(negative, static_cast<std::uint8_t>(exponent),
                           static_cast<std::uint64_t>(significand)),
          false};
}

// The power of two of a Real6's significand's last place.
int Scale(Real6 x) {
  return x.exponent() - Real6::kBias - 39;
}

void ExpectResult(Real6Result got, Real6Result want, const char* what, Real6 a, Real6 b) {
  EXPECT_EQ(got.overflow, want.overflow)
      << what << " " << Real6ToLongDouble(a) << " " << Real6ToLongDouble(b);
  EXPECT_TRUE(SameBytes(got.value, want.value))
      << what << " " << Real6ToLongDouble(a) << " " << Real6ToLongDouble(b);
}

TEST(Real6, KnownValuesAndTheirBytes) {
  EXPECT_TRUE(SameBytes(LongintToReal6(1), Bytes(0x81, 0, 0, 0, 0, 0)));
  EXPECT_TRUE(SameBytes(Divide(kReal6One, LongintToReal6(10)).value,
                        Bytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C)));  // 0.1
  EXPECT_TRUE(SameBytes(LongintToReal6(-2), Bytes(0x82, 0, 0, 0, 0, 0x80)));
  EXPECT_TRUE(SameBytes(LongintToReal6(0), kReal6Zero));
  EXPECT_EQ(Real6ToLongDouble(Bytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C)),
            std::ldexp(static_cast<long double>(0xCCCCCCCCCDull), -43));
  // The largest and the smallest magnitude.
  EXPECT_EQ(Real6ToLongDouble(Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F)),
            std::ldexp(static_cast<long double>((std::uint64_t{1} << 40) - 1), 126 - 39));
  EXPECT_EQ(Real6ToLongDouble(Bytes(0x01, 0, 0, 0, 0, 0)), std::ldexp(1.0L, -128));
  // Exponent 0 is zero whatever the other bytes hold.
  EXPECT_EQ(Real6ToLongDouble(Bytes(0x00, 1, 2, 3, 4, 0x85)), 0.0L);
}

TEST(Real6, PowersOfTenThousandAreTheNearestToTheExactPowers) {
  for (int k = 0; k < 10; ++k) {
    Wide power = 1;
    for (int i = 0; i < 4 * k; ++i) power *= 10;
    EXPECT_TRUE(
        SameBytes(PowersOfTenThousand[static_cast<std::size_t>(k)], Nearest(false, power, 0).value))
        << "10^" << 4 * k;
  }
}

TEST(Real6, RoundTripsThroughItsSixBytesAndLongDouble) {
  std::mt19937_64 random(20261222);
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t r = random();
    Real6 x = Bytes(static_cast<std::uint8_t>(1 + r % 255), static_cast<std::uint8_t>(r >> 8),
                    static_cast<std::uint8_t>(r >> 16), static_cast<std::uint8_t>(r >> 24),
                    static_cast<std::uint8_t>(r >> 32), static_cast<std::uint8_t>(r >> 40));
    unsigned char stored[6];
    std::memcpy(stored, &x, sizeof x);
    Real6 back;
    std::memcpy(&back, stored, sizeof back);
    ASSERT_TRUE(SameBytes(back, x));
    ASSERT_TRUE(SameBytes(Real6::FromParts(x.negative(), x.exponent(), x.significand()), x));
    Real6Result again = RoundToReal6(Real6ToLongDouble(x));
    ASSERT_FALSE(again.overflow);
    ASSERT_TRUE(SameBytes(again.value, x));
  }
}

TEST(Real6, RoundToReal6RoundsToNearestTiesAway) {
  struct Case {
    long double value;
    Real6Result expected;
  } cases[] = {
      // half of the last place above 1: a tie, away from zero
      {1.0L + std::ldexp(1.0L, -40), {Bytes(0x81, 1, 0, 0, 0, 0), false}},
      {-(1.0L + std::ldexp(1.0L, -40)), {Bytes(0x81, 1, 0, 0, 0, 0x80), false}},
      // just below the tie: down
      {1.0L + std::ldexp(1.0L, -40) - std::ldexp(1.0L, -63), {kReal6One, false}},
      // the carry out of the significand raises the exponent
      {2.0L - std::ldexp(1.0L, -41), {Bytes(0x82, 0, 0, 0, 0, 0), false}},
      // 0.1 as long double rounds to the stored 0.1
      {0.1L, {Bytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C), false}},
      // the largest magnitude, and what rounds beyond it
      {std::ldexp(2.0L - std::ldexp(1.0L, -39), 126),
       {Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F), false}},
      {std::ldexp(2.0L - std::ldexp(1.0L, -40), 126), {kReal6Zero, true}},
      {1e39L, {kReal6Zero, true}},
      // the smallest magnitude, and below it zero
      {std::ldexp(1.0L, -128), {Bytes(0x01, 0, 0, 0, 0, 0), false}},
      {std::ldexp(1.0L, -129), {kReal6Zero, false}},
      {1e-4000L, {kReal6Zero, false}},
      {0.0L, {kReal6Zero, false}},
      {INFINITY, {kReal6Zero, true}},
      {NAN, {kReal6Zero, true}},
  };
  for (const Case& c : cases) {
    Real6Result got = RoundToReal6(c.value);
    EXPECT_EQ(got.overflow, c.expected.overflow) << c.value;
    EXPECT_TRUE(SameBytes(got.value, c.expected.value)) << c.value;
  }
}

TEST(Real6, IntegerConversions) {
  std::mt19937 random(7);
  for (int i = 0; i < 10000; ++i) {
    auto v = static_cast<std::int32_t>(random());
    ASSERT_EQ(Real6ToLongDouble(LongintToReal6(v)), static_cast<long double>(v)) << v;
    ASSERT_EQ(RoundToLongint(LongintToReal6(v)), v);
  }
  EXPECT_EQ(Real6ToLongDouble(LongintToReal6(INT32_MIN)), -2147483648.0L);
  struct Case {
    long double value;
    std::optional<std::int32_t> rounded;
    std::optional<std::int32_t> truncated;
  } cases[] = {
      {2.5L, 3, 2},                               // tie away from zero
      {-2.5L, -3, -2},                            // the same below zero
      {2.4999L, 2, 2},                            // below the tie
      {2147483647.0L, 2147483647, 2147483647},    // the largest longint
      {2147483647.5L, std::nullopt, 2147483647},  // rounds out of range
      {-2147483648.0L, INT32_MIN, INT32_MIN},     // the most negative longint
      {1e20L, std::nullopt, std::nullopt},        // far out of range
  };
  for (const Case& c : cases) {
    Real6 x = RoundToReal6(c.value).value;
    EXPECT_EQ(RoundToLongint(x), c.rounded) << c.value;
    EXPECT_EQ(TruncToLongint(x), c.truncated) << c.value;
  }
}

TEST(Real6, ComparesByValue) {
  const Real6 ordered[] = {
      Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF),  // most negative
      LongintToReal6(-3),
      LongintToReal6(-2),
      Bytes(0x01, 0, 0, 0, 0, 0x80),  // smallest negative
      kReal6Zero,
      Bytes(0x01, 0, 0, 0, 0, 0),  // smallest positive
      Bytes(0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F),
      kReal6One,
      Bytes(0x81, 1, 0, 0, 0, 0),
      LongintToReal6(2),
      Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F),  // largest
  };
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      EXPECT_EQ(Compare(ordered[i], ordered[j]), i <=> j) << i << " " << j;
    }
  }
  EXPECT_EQ(Bytes(0, 5, 0, 0, 0, 0x80), kReal6Zero);  // any zero equals zero
}

TEST(Real6, AdditionEdges) {
  const Real6 one = kReal6One;
  struct Case {
    const char* what;
    Real6 a;
    Real6 b;
    Real6Result expected;
  } cases[] = {
      {"1 + 1", one, one, {LongintToReal6(2), false}},
      {"1 - 1 is an unsigned zero", one, Negate(one), {kReal6Zero, false}},
      {"x + 0", LongintToReal6(7), kReal6Zero, {LongintToReal6(7), false}},
      {"0 + x", kReal6Zero, LongintToReal6(-7), {LongintToReal6(-7), false}},
      {"3 + -5", LongintToReal6(3), LongintToReal6(-5), {LongintToReal6(-2), false}},
      // 2^39 + 1 is exact in 40 bits
      {"2^39 + 1", Bytes(0xA8, 0, 0, 0, 0, 0), one, {Bytes(0xA8, 1, 0, 0, 0, 0), false}},
      // 2^39 + 1.5: the half is half of the last place, rounded away from zero
      {"2^39 + 1.5",
       Bytes(0xA8, 0, 0, 0, 0, 0),
       Bytes(0x81, 0, 0, 0, 0, 0x40),
       {Bytes(0xA8, 2, 0, 0, 0, 0), false}},
      {"-(2^39) - 1.5",
       Bytes(0xA8, 0, 0, 0, 0, 0x80),
       Bytes(0x81, 0, 0, 0, 0, 0xC0),
       {Bytes(0xA8, 2, 0, 0, 0, 0x80), false}},
      // exponents 40 apart: the larger operand unchanged, although 1.5 is more
      // than half of 2^40's last place
      {"2^40 + 1.5",
       Bytes(0xA9, 0, 0, 0, 0, 0),
       Bytes(0x81, 0, 0, 0, 0, 0x40),
       {Bytes(0xA9, 0, 0, 0, 0, 0), false}},
      {"-(2^40) + 1.5",
       Bytes(0xA9, 0, 0, 0, 0, 0x80),
       Bytes(0x81, 0, 0, 0, 0, 0x40),
       {Bytes(0xA9, 0, 0, 0, 0, 0x80), false}},
      // 3 - (2^-9 + 257 * 2^-48): the aligned subtrahend loses its last bit, which
      // makes the difference a tie rounded up (exactly it lies just below the tie)
      {"3 - b",
       LongintToReal6(3),
       Bytes(0x79, 0x01, 0x01, 0, 0, 0x80),
       {Bytes(0x82, 0, 0, 0, 0xC0, 0x3F), false}},
      // the largest value doubled overflows
      {"max + max",
       Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F),
       Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F),
       {kReal6Zero, true}},
      // a difference below the smallest magnitude is zero
      {"tiny - tiny",
       Bytes(0x01, 1, 0, 0, 0, 0),
       Bytes(0x01, 0, 0, 0, 0, 0x80),
       {kReal6Zero, false}},
  };
  for (const Case& c : cases) {
    Real6Result got = Add(c.a, c.b);
    EXPECT_EQ(got.overflow, c.expected.overflow) << c.what;
    EXPECT_TRUE(SameBytes(got.value, c.expected.value)) << c.what;
  }
  EXPECT_TRUE(SameBytes(Subtract(LongintToReal6(3), LongintToReal6(5)).value, LongintToReal6(-2)));
}

TEST(Real6, MultiplicationDivisionAndScalingEdges) {
  const Real6 max = Bytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F);
  const Real6 min = Bytes(0x01, 0, 0, 0, 0, 0);
  EXPECT_TRUE(Multiply(max, LongintToReal6(2)).overflow);
  EXPECT_TRUE(MultiplyByTen(max).overflow);
  EXPECT_FALSE(Multiply(min, Divide(kReal6One, LongintToReal6(2)).value).overflow);
  EXPECT_TRUE(Multiply(min, Divide(kReal6One, LongintToReal6(2)).value).value.isZero());
  EXPECT_TRUE(Divide(kReal6One, kReal6Zero).overflow);
  EXPECT_TRUE(Divide(kReal6Zero, kReal6Zero).overflow);
  EXPECT_TRUE(SameBytes(Divide(kReal6Zero, kReal6One).value, kReal6Zero));
  EXPECT_TRUE(
      SameBytes(Multiply(LongintToReal6(-3), LongintToReal6(4)).value, LongintToReal6(-12)));
  EXPECT_TRUE(SameBytes(MultiplyByTen(LongintToReal6(-3)).value, LongintToReal6(-30)));
  // 10^n for n up to 17 is exact (5^17 fits 40 bits), so scaling 1 gives it exactly.
  Wide power = 1;
  for (int n = 0; n <= 17; ++n, power *= 10) {
    EXPECT_TRUE(SameBytes(ScaleByPowerOfTen(kReal6One, n).value, Nearest(false, power, 0).value))
        << n;
  }
  EXPECT_TRUE(ScaleByPowerOfTen(kReal6One, 39).overflow);
  EXPECT_TRUE(ScaleByPowerOfTen(kReal6One, -39).overflow);
  EXPECT_TRUE(ScaleByPowerOfTen(LongintToReal6(2), 38).overflow);
}

// Generates operands over the whole range, with exponent pairs close together
// as often as far apart, and every sign combination.
class OperandSource {
 public:
  explicit OperandSource(std::uint64_t seed) : random_(seed) {}
  Real6 Any() { return Make(static_cast<int>(1 + random_() % 255)); }
  Real6 Near(Real6 other) {
    int spread = static_cast<int>(random_() % 4 == 0 ? 50 : 10);
    int e = other.exponent() + static_cast<int>(random_() % (2 * spread + 1)) - spread;
    return Make(std::clamp(e, 1, 255));
  }

 private:
  Real6 Make(int exponent) {
    std::uint64_t r = random_();
    std::uint64_t significand = Real6::kHiddenBit | (r & (Real6::kHiddenBit - 1));
    switch (random_() % 8) {  // significands at the ends of their range
      case 0:
        significand = Real6::kHiddenBit;
        break;
      case 1:
        significand = (Real6::kHiddenBit << 1) - 1;
        break;
      case 2:
        significand |= 0xFF;  // low bits all set
        break;
      default:
        break;
    }
    return Real6::FromParts((random_() & 1) != 0, static_cast<std::uint8_t>(exponent), significand);
  }
  std::mt19937_64 random_;
};

// The sum by the rule: exact when the signs agree (the bits dropped from the
// aligned operand cannot change the rounding then); with opposite signs the
// smaller operand loses its bits below the 8 guard bits before the subtraction.
Real6Result ReferenceSum(Real6 a, Real6 b) {
  if (a.isZero()) return {b, false};
  if (b.isZero()) return {a, false};
  if (b.exponent() > a.exponent()) std::swap(a, b);
  int d = a.exponent() - b.exponent();
  if (d >= 40) return {a, false};
  Wide big = Wide{a.significand()} << d;  // both in units of b's last place
  Wide small = b.significand();
  if (a.negative() == b.negative()) return Nearest(a.negative(), big + small, Scale(b));
  if (d > 8) small = (small >> (d - 8)) << (d - 8);
  if (big >= small) return Nearest(a.negative(), big - small, Scale(b));
  return Nearest(b.negative(), small - big, Scale(b));
}

TEST(Real6, ArithmeticAgreesWithExactIntegerReference) {
  OperandSource source(0x7A5E1);
  for (int i = 0; i < 200000; ++i) {
    Real6 a = source.Any();
    Real6 b = i % 2 == 0 ? source.Near(a) : source.Any();
    ExpectResult(Add(a, b), ReferenceSum(a, b), "add", a, b);
    ExpectResult(Subtract(a, b), ReferenceSum(a, Negate(b)), "subtract", a, b);
    // The exact product of the significands, rounded once.
    ExpectResult(Multiply(a, b),
                 Nearest(a.negative() != b.negative(), Wide{a.significand()} * b.significand(),
                         Scale(a) + Scale(b)),
                 "multiply", a, b);
    // The quotient developed to 64 bits with a sticky bit for any remainder.
    Wide dividend = Wide{a.significand()} << 64;
    Wide quotient = dividend / b.significand();
    bool inexact = quotient * b.significand() != dividend;
    ExpectResult(Divide(a, b),
                 Nearest(a.negative() != b.negative(), (quotient << 1) | (inexact ? 1 : 0),
                         Scale(a) - Scale(b) - 65),
                 "divide", a, b);
    // Ten times, rounded once.
    ExpectResult(MultiplyByTen(a), Nearest(a.negative(), Wide{a.significand()} * 10, Scale(a)),
                 "times ten", a, b);
    if (::testing::Test::HasFailure()) break;  // one failing pair says enough
  }
}

}  // namespace
}  // namespace tavrin
