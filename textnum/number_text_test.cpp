// Tests of reading and writing numbers: error positions, stored values, layouts.
#include "textnum/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>

namespace tavrin {
namespace {

__extension__ typedef __int128 Wide;

constexpr NumType kShortint = NumType::Shortint;
constexpr NumType kByte = NumType::Byte;
constexpr NumType kInteger = NumType::Integer;
constexpr NumType kWord = NumType::Word;
constexpr NumType kLongint = NumType::Longint;
constexpr NumType kReal = NumType::Real;

std::size_t WidthOf(NumType type) {
  constexpr std::size_t widths[] = {1, 1, 2, 2, 4, 6};
  return widths[static_cast<int>(type)];
}

// The variable's value, read as the type code names it.
long double ValueOf(const unsigned char* v, NumType type) {
  std::int8_t i8;
  std::uint8_t u8;
  std::int16_t i16;
  std::uint16_t u16;
  std::int32_t i32;
  Real6 r;
  switch (type) {
    case NumType::Shortint:
      return std::memcpy(&i8, v, 1), i8;
    case NumType::Byte:
      return std::memcpy(&u8, v, 1), u8;
    case NumType::Integer:
      return std::memcpy(&i16, v, 2), i16;
    case NumType::Word:
      return std::memcpy(&u16, v, 2), u16;
    case NumType::Longint:
      return std::memcpy(&i32, v, 4), i32;
    case NumType::Real:
      return std::memcpy(&r, v, 6), Real6ToLongDouble(r);
  }
  return 0;
}

struct ParseCase {
  std::string text;
  NumType type;
  std::uint8_t error;
  long double value;  // exact; zero on every failure
};

TEST(ParseNumber, ErrorPositionsAndStoredValues) {
  const ParseCase cases[] = {
      {"", kLongint, 1, 0},      // empty text
      {"   ", kLongint, 4, 0},   // blanks only: ends too early
      {"12 ", kLongint, 3, 0},   // a trailing blank is an error
      {"+", kLongint, 2, 0},     // a sign alone
      {"-", kLongint, 2, 0},     // a sign alone
      {"  +5", kLongint, 0, 5},  // leading blanks, plus sign
      {"\t5", kLongint, 1, 0},   // a tab is not skipped
      {"2147483647", kLongint, 0, 2147483647},
      {"2147483648", kLongint, 10, 0},   // magnitude beyond 2147483647
      {"-2147483648", kLongint, 11, 0},  // rejected although in range
      {"1Fh", kLongint, 0, 31},
      {"1fh", kLongint, 0, 31},
      {"1FH", kLongint, 0, 31},  // capital suffix
      {"-10h", kLongint, 0, -16},
      {"h", kLongint, 1, 0},            // no hexadecimal digits
      {"-h", kLongint, 2, 0},           // a sign and no digits
      {"FFFFFFFFh", kLongint, 0, -1},   // all 32 bits used
      {"000000FFh", kLongint, 0, 255},  // leading zeros shift out nothing
      {"100000000h", kLongint, 9, 0},   // the ninth digit shifts a bit out
      {"1Gh", kLongint, 2, 0},          // not a hexadecimal digit
      {"12a", kLongint, 3, 0},          // not a decimal digit
      {"300", kByte, 0, 44},            // low 8 bits, no range check
      {"-1", kByte, 0, 255},
      {"200", kShortint, 0, -56},
      {"40000", kInteger, 0, -25536},  // low 16 bits
      {"-1", kWord, 0, 65535},
      {"70000", kWord, 0, 4464},
      {"x", kWord, 1, 0},
      {"", kReal, 1, 0},
      {"   ", kReal, 4, 0},
      {"12 ", kReal, 3, 0},
      {"+", kReal, 2, 0},
      {".", kReal, 0, 0},  // a point alone reads zero
      {"-.", kReal, 0, 0},
      {"5.", kReal, 0, 5},
      {".5", kReal, 0, 0.5},
      {"-.5", kReal, 0, -0.5},
      {"  -12.5", kReal, 0, -12.5},
      {"0.25e1", kReal, 0, 2.5},
      {"1e3", kReal, 0, 1000},
      {"1E+3", kReal, 0, 1000},
      {"1eAh", kReal, 0, 1e10L},  // hexadecimal exponent
      {"1,5", kReal, 2, 0},
      {"E5", kReal, 1, 0},    // no digits before the exponent
      {"1.5E", kReal, 5, 0},  // the exponent is missing
      {"1e+", kReal, 4, 0},   // sign without exponent digits
      {"1e 5", kReal, 3, 0},  // no blank inside the number
      {"1.5X", kReal, 4, 0},
      {"1e39", kReal, 5, 0},                // decimal exponent beyond 38
      {"2e38", kReal, 5, 0},                // overflow of the product
      {"1e-40", kReal, 0, 0},               // below the smallest Real6
      {".00000000001e-63", kReal, 0, 0},    // total exponent -74: accepted, underflows
      {".000000000001e-63", kReal, 18, 0},  // total exponent -75: behind the text
      {"1e-64", kReal, 6, 0},               // exponent outside -63..63
      {"1e63", kReal, 5, 0},                // a valid exponent, too large a number
      {"1e64", kReal, 5, 0},                // exponent outside -63..63
      {"1e40h", kReal, 5, 0},               // hexadecimal 64: on the suffix
      {"1e100000", kReal, 9, 0},            // exponent beyond 16 bits
      {"1e99x", kReal, 5, 0},
      {"1e5x", kReal, 4, 0},
      {std::string(40, '1'), kReal, 41, 0},              // the accumulator overflows
      {"0." + std::string(60, '0') + "1", kReal, 0, 0},  // below the smallest Real6
      // 255 characters that end too early would fail behind the text, at 256:
      // reported at 255, never as the 0 of success
      {std::string(255, ' '), kLongint, 255, 0},
      {std::string(254, ' ') + "-", kReal, 255, 0},
      {"." + std::string(253, '0') + "1", kReal, 255, 0},  // exponent -254
  };
  for (const ParseCase& c : cases) {
    unsigned char variable[8];
    std::memset(variable, 0xAB, sizeof variable);  // whatever it held before
    EXPECT_EQ(ParseNumber(c.text, variable, c.type), c.error)
        << "'" << c.text << "' as type " << static_cast<int>(c.type);
    EXPECT_EQ(ValueOf(variable, c.type), c.value) << "'" << c.text << "'";
    for (std::size_t i = WidthOf(c.type); i < sizeof variable; ++i) {
      EXPECT_EQ(variable[i], 0xAB) << "'" << c.text << "' wrote beyond its variable";
    }
  }
}

TEST(ParseNumber, FailureStoresAllZeroBytes) {
  Real6 r = kReal6One;
  EXPECT_EQ(ParseNumber("1x", r), 2);
  EXPECT_EQ(r.bytes, kReal6Zero.bytes);
  std::int32_t v = 77;
  EXPECT_EQ(ParseNumber("7x", v), 2);
  EXPECT_EQ(v, 0);
}

TEST(ParseNumber, ZeroIsUnsigned) {
  for (const char* text : {"-0", "-.", "-0.000", "-1e-50"}) {
    Real6 r = kReal6One;
    EXPECT_EQ(ParseNumber(text, r), 0) << text;
    EXPECT_EQ(r.bytes, kReal6Zero.bytes) << text;
  }
}

TEST(ParseNumber, RealsBeyondExactDecimals) {
  struct Case {
    std::string text;
    const char* shown;  // with the initial format settings
  } cases[] = {
      {"1e38", " 1.0000000000E+38"},
      {"1e-38", " 1.0000000000E-38"},  // not zero: above the smallest Real6
      {"123456789e8", " 1.2345678900E+16"},
      {std::string(39, '1'), " 1.1111111111E+38"},
      {"0.1", " 1.0000000000E-01"},
  };
  for (const Case& c : cases) {
    Real6 r;
    ASSERT_EQ(ParseNumber(c.text, r), 0) << c.text;
    EXPECT_EQ(NumberText(r), c.shown) << c.text;
  }
  Real6 tenth;
  ParseNumber(".1", tenth);
  EXPECT_EQ(tenth.bytes, Real6::FromBytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C).bytes);
}

TEST(FormatNumber, Integers) {
  struct Case {
    std::int32_t value;
    NumType type;
    std::uint8_t width;
    std::size_t max;
    const char* expected;
  } cases[] = {
      {0, kLongint, 0, 255, "0"},
      {-5, kLongint, 0, 255, "-5"},
      {7, kLongint, 3, 255, "  7"},        // right-aligned in the width
      {12345, kLongint, 3, 255, "12345"},  // longer than the width
      {7, kLongint, 5, 3, "  7"},          // the width is cut to the maximum
      {12345, kLongint, 0, 3, "123"},      // the text is cut to the maximum
      {INT32_MIN, kLongint, 0, 255, "-2147483648"},
      {INT32_MAX, kLongint, 0, 255, "2147483647"},
      {1000000000, kLongint, 0, 255, "1000000000"},
      {-128, kShortint, 0, 255, "-128"},
      {255, kByte, 0, 255, "255"},
      {-32768, kInteger, 0, 255, "-32768"},
      {65535, kWord, 0, 255, "65535"},
  };
  for (const Case& c : cases) {
    ScopedNumberFormat format(c.width, 2);  // decimals do not matter for integers
    EXPECT_EQ(NumberText(&c.value, c.type, c.max), c.expected) << c.value;
  }
}

struct RealCase {
  const char* value;  // read with ParseNumber
  std::uint8_t width;
  std::uint8_t decimals;
  const char* expected;
};

void ExpectReals(const RealCase* begin, const RealCase* end) {
  for (const RealCase* c = begin; c != end; ++c) {
    Real6 x;
    ASSERT_EQ(ParseNumber(c->value, x), 0) << c->value;
    ScopedNumberFormat format(c->width, c->decimals);
    EXPECT_EQ(NumberText(x), c->expected)
        << c->value << " width " << int{c->width} << " decimals " << int{c->decimals};
  }
}

TEST(FormatNumber, RealsInExponentNotation) {
  const RealCase cases[] = {
      {"1", 0, 255, " 1.0000000000E+00"},  // width 0 means 17: eleven digits
      {"-12.5", 0, 255, "-1.2500000000E+01"},
      {"0", 0, 255, " 0.0000000000E+00"},
      {"1.5E-8", 0, 255, " 1.5000000000E-08"},
      {"1E-30", 0, 255, " 1.0000000000E-30"},
      {"1.2345E15", 0, 255, " 1.2345000000E+15"},
      {"1", 10, 255, " 1.000E+00"},  // four digits in width 10
      {"1", 3, 255, " 1.0E+00"},     // never fewer than two digits
      {"-1", 10, 255, "-1.000E+00"},
      {"1", 20, 255, "    1.0000000000E+00"},             // at most eleven digits, then blanks
      {"9.96", 3, 255, " 1.0E+01"},                       // the rounding carries into the exponent
      {"1.7014118346E38", 0, 255, " 1.7014118346E+38"},   // about the largest Real6
      {"2.9387358771E-39", 0, 255, " 2.9387358771E-39"},  // about the smallest Real6
      {"123456789012345", 0, 255, " 1.2345678901E+14"},   // beyond eleven digits
  };
  ExpectReals(std::begin(cases), std::end(cases));
}

TEST(FormatNumber, RealsInFixedNotation) {
  const RealCase cases[] = {
      {"0.1", 0, 3, "0.100"},
      {"1.1", 0, 2, "1.10"},
      {"2.5", 0, 0, "3"},  // half rounds up
      {"0.5", 0, 0, "1"},  // a carry out of the first digit
      {"0.4", 0, 0, "0"},
      {"0.006", 0, 2, "0.01"},    // rounding into a leading zero place
      {"-0.001", 0, 2, "-0.00"},  // the sign stays on a zero result
      {"0.0001", 0, 2, "0.00"},   // too small to keep any digit
      {"123.456", 0, 1, "123.5"},
      {"9.99", 0, 1, "10.0"},                     // the carry adds an integer digit
      {"12345.678", 0, 11, "12345.67800000000"},  // eleven digits, then zeros
      {"1.5E-8", 0, 11, "0.00000001500"},
      {"1.5", 0, 200, "1.50000000000"},  // decimals above 11 act as 11
      {"0", 0, 2, "0.00"},
      {"1e20", 0, 0, "100000000000000000000"},
      {"1.1", 8, 2, "    1.10"},  // right-aligned in the width
  };
  ExpectReals(std::begin(cases), std::end(cases));
}

TEST(NumberText, CutsAtTheMaximumLength) {
  Real6 x;
  ASSERT_EQ(ParseNumber("1.1", x), 0);
  ScopedNumberFormat format(0, 2);
  EXPECT_EQ(NumberText(x, 4), "1.10");
  EXPECT_EQ(NumberText(x, 3), "1.1");
  String255 out("old text");
  FormatNumber(x, out, 2);
  EXPECT_EQ(out, "1.");
  ShortString<3> small;
  FormatNumber(x, small);  // the destination's capacity is a maximum too
  EXPECT_EQ(small, "1.1");
}

TEST(NumberFormat, StartsAtWidthZeroAndExponentNotation) {
  EXPECT_EQ(NumberFormat.width, 0);
  EXPECT_EQ(NumberFormat.decimals, 255);
  {
    ScopedNumberFormat format(5, 1);
    EXPECT_EQ(NumberFormat.width, 5);
  }
  EXPECT_EQ(NumberFormat.width, 0);
  EXPECT_EQ(NumberFormat.decimals, 255);
}

TEST(NumberText, IntegersRoundTripForEveryNarrowValueAndManyLongints) {
  auto check = [](auto value) {
    String255 text = NumberText(value);
    ASSERT_EQ(text, std::to_string(value));
    decltype(value) back{};
    // The most negative longint is printed but cannot be read back.
    if (!(std::is_same_v<decltype(value), std::int32_t> && value == INT32_MIN)) {
      ASSERT_EQ(ParseNumber(text, back), 0) << text.str();
      ASSERT_EQ(back, value);
    }
  };
  for (int v = -128; v <= 127; ++v) check(static_cast<std::int8_t>(v));
  for (int v = 0; v <= 255; ++v) check(static_cast<std::uint8_t>(v));
  for (int v = -32768; v <= 32767; ++v) check(static_cast<std::int16_t>(v));
  for (int v = 0; v <= 65535; ++v) check(static_cast<std::uint16_t>(v));
  std::mt19937 random(4711);
  for (int i = 0; i < 100000; ++i) {
    auto v = static_cast<std::int32_t>(random());
    check(v);
    // The same bits in hexadecimal, in either case of digits and suffix.
    char hex[16];
    std::snprintf(hex, sizeof hex, i % 2 ? "%Xh" : "%xH", static_cast<std::uint32_t>(v));
    std::int32_t back = 0;
    ASSERT_EQ(ParseNumber(hex, back), 0) << hex;
    ASSERT_EQ(back, v) << hex;
  }
}

TEST(GenerateDigits, EveryExponentGivesALeadingDigitAndTheValue) {
  std::mt19937_64 random(99);
  for (int e = 1; e <= 255; ++e) {
    for (int variant = 0; variant < 40; ++variant) {
      std::uint64_t significand = variant == 0   ? Real6::kHiddenBit
                                  : variant == 1 ? (Real6::kHiddenBit << 1) - 1
                                                 : Real6::kHiddenBit | (random() >> 25);
      Real6 x = Real6::FromParts(false, static_cast<std::uint8_t>(e), significand);
      DecimalDigits d = GenerateDigits(x);
      ASSERT_GE(d.digits[0], '1') << e;
      ASSERT_LE(d.digits[0], '9') << e;
      long double shown = std::stold(std::string(d.digits, 12)) * std::pow(10.0L, d.exponent - 11);
      long double exact = Real6ToLongDouble(x);
      // Twelve truncated digits, and the roundings of the scaling.
      ASSERT_LE(std::fabs(shown - exact), exact * 2e-11L) << e << " " << exact;
    }
  }
}

// Decimal numbers of up to seven digits, read and written back with eight
// significant digits: the text must come back exactly.
TEST(NumberText, DecimalTextsRoundTrip) {
  std::mt19937_64 random(1996);
  ScopedNumberFormat format(14, 255);  // eight significant digits
  for (int i = 0; i < 30000; ++i) {
    std::uint64_t k = 1 + random() % 9999999;
    int p = static_cast<int>(random() % 61) - 30;
    bool negative = random() % 2 != 0;
    std::string digits = std::to_string(k);
    std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(p);
    Real6 x;
    ASSERT_EQ(ParseNumber(text, x), 0) << text;
    long double exact = static_cast<long double>(k) * std::pow(10.0L, p);
    ASSERT_LE(std::fabs(std::fabs(Real6ToLongDouble(x)) - exact), exact * std::ldexp(1.0L, -37))
        << text;
    int e = static_cast<int>(digits.size()) - 1 + p;
    std::string mantissa = digits + std::string(8 - digits.size(), '0');
    char expected[32];
    std::snprintf(expected, sizeof expected, "%c%c.%sE%c%02d", negative ? '-' : ' ', mantissa[0],
                  mantissa.c_str() + 1, e < 0 ? '-' : '+', std::abs(e));
    ASSERT_EQ(NumberText(x), expected) << text;
  }
}

// Fixed notation against decimal rounding worked out on the integer digits,
// for values k / 10^q and as many decimals as keep ten significant digits.
TEST(NumberText, FixedNotationMatchesDecimalRounding) {
  std::mt19937_64 random(866);
  int checked = 0;
  while (checked < 30000) {
    std::int64_t k = 1 + static_cast<std::int64_t>(random() % 999999999);
    int q = static_cast<int>(random() % 10);
    bool negative = random() % 2 != 0;
    int exponent = static_cast<int>(std::to_string(k).size()) - 1 - q;
    int most = std::min(11, 9 - exponent);
    if (most < 0) continue;
    int d = static_cast<int>(random() % static_cast<std::uint64_t>(most + 1));
    Wide scaled = k;
    if (d >= q) {
      for (int i = q; i < d; ++i) scaled *= 10;
    } else {
      Wide unit = 1;
      for (int i = d; i < q; ++i) unit *= 10;
      Wide rest = scaled % unit;
      scaled /= unit;
      if (rest * 2 == unit) continue;  // a decimal tie: the binary value decides
      if (rest * 2 > unit) ++scaled;
    }
    std::string digits;
    for (Wide s = scaled; s != 0; s /= 10) digits.insert(digits.begin(), char('0' + int(s % 10)));
    if (digits.size() < static_cast<std::size_t>(d + 1)) {
      digits.insert(0, std::string(static_cast<std::size_t>(d + 1) - digits.size(), '0'));
    }
    std::string expected = negative ? "-" : "";
    expected += digits.substr(0, digits.size() - static_cast<std::size_t>(d));
    if (d > 0) expected += "." + digits.substr(digits.size() - static_cast<std::size_t>(d));

    std::string text = std::to_string(k);
    if (q > 0) {
      if (text.size() <= static_cast<std::size_t>(q)) {
        text.insert(0, std::string(static_cast<std::size_t>(q) + 1 - text.size(), '0'));
      }
      text.insert(text.size() - static_cast<std::size_t>(q), ".");
    }
    if (negative) text.insert(0, "-");
    Real6 x;
    ASSERT_EQ(ParseNumber(text, x), 0) << text;
    ScopedNumberFormat format(0, static_cast<std::uint8_t>(d));
    ASSERT_EQ(NumberText(x), expected) << text << " with " << d << " decimals";
    ++checked;
  }
}

}  // namespace
}  // namespace tavrin
