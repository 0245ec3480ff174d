// Reading and writing the program's numbers as text.
//
// Both directions run once per number of a Gerber file and once per line of
// a drill file, so everything is developed in fixed buffers on the stack.
#include "textnum/number_text.h"

#include <algorithm>
#include <cstring>

namespace tavrin {

NumberFormatSettings NumberFormat;

namespace {

// The longest text a position byte can name.
constexpr std::size_t kMaxText = 255;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The error position of 0-based index i, 1-based as callers read it. A text of
// 255 characters that ends too early fails "at 256", which a byte would turn
// into 0, success: such positions are reported as 255, still a failure.
std::uint8_t At(std::size_t i) {
  return static_cast<std::uint8_t>(std::min<std::size_t>(i + 1, kMaxText));
}

// Reads a longint from text[i..] to the end of the text, by the rules shared by
// the integer types and the exponent of a real: an optional sign, then decimal
// digits, or hexadecimal digits when the text ends in "h" or "H". i is left
// behind the last digit read; on success it is at the end of the text (or at
// the suffix). Returns 0 or the error position.
std::uint8_t ReadLongint(std::string_view text, std::size_t& i, std::int32_t& value) {
  value = 0;
  if (i >= text.size()) return At(i);
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  std::uint32_t magnitude = 0;
  if (i < text.size() && (text.back() == 'h' || text.back() == 'H')) {
    std::size_t end = text.size() - 1;  // the suffix is not a digit
    if (i == end) return At(i);
    for (; i < end; ++i) {
      auto c = static_cast<std::uint8_t>(text[i]);
      if (c >= 97) c = static_cast<std::uint8_t>(c - 32);
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return At(i);
      }
      if (magnitude >> 28) return At(i);  // the shift would lose a set bit
      magnitude = (magnitude << 4) | digit;
    }
  } else {
    std::size_t first = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      std::uint64_t next =
          std::uint64_t{magnitude} * 10 + static_cast<std::uint64_t>(text[i] - '0');
      if (next > 2147483647u) return At(i);
      magnitude = static_cast<std::uint32_t>(next);
    }
    if (i == first) return At(i);  // no digit at all: a sign alone, or no number
    if (i < text.size()) return At(i);
  }
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<std::int32_t>(magnitude);
  return 0;
}

// Reads a Real6 from text[i..]; i points past the leading blanks.
std::uint8_t ReadReal(std::string_view text, std::size_t i, Real6& value) {
  value = kReal6Zero;
  if (i >= text.size()) return At(i);
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  Real6 accumulator = kReal6Zero;
  // accumulator * 10 + digit; an overflow is reported just behind the digit.
  auto takeDigit = [&](char c) {
    Real6Result r = MultiplyByTen(accumulator);
    if (r.overflow) return false;
    r = Add(r.value, LongintToReal6(c - '0'));
    if (r.overflow) return false;
    accumulator = r.value;
    return true;
  };
  std::size_t integerDigits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++integerDigits) {
    if (!takeDigit(text[i])) return At(i + 1);
  }
  int fractionDigits = 0;
  if (integerDigits == 0 && (i >= text.size() || text[i] != '.')) return At(i);
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++fractionDigits) {
      if (!takeDigit(text[i])) return At(i + 1);
    }
  }
  std::int32_t written = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    std::uint8_t error = ReadLongint(text, i, written);
    if (error != 0) return error;
    // i now stands behind the exponent's digits (on the suffix of a hexadecimal one).
    if (written < -63 || written > 63) return At(i);
    i = text.size();  // past a hexadecimal exponent's suffix too
  }
  if (i < text.size()) return At(i);
  const std::uint8_t behind = At(text.size());
  int exponent = written - fractionDigits;
  if (exponent < -36) {
    accumulator = Divide(accumulator, PowersOfTenThousand[9]).value;  // cannot overflow
    exponent += 36;
  }
  if (exponent < -38 || exponent > 38) return behind;
  Real6Result scaled = ScaleByPowerOfTen(accumulator, exponent);
  if (scaled.overflow) return behind;
  if (!scaled.value.isZero() && negative) scaled.value = Negate(scaled.value);
  value = scaled.value;
  return 0;
}

}  // namespace

std::uint8_t ParseNumber(std::string_view text, void* variable, NumType type) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (type == NumType::Real) {
    Real6 value;
    std::uint8_t error = ReadReal(text, i, value);
    std::memcpy(variable, &value, sizeof value);
    return error;
  }
  std::int32_t value = 0;
  std::uint8_t error = ReadLongint(text, i, value);
  if (error != 0) value = 0;
  // A narrower variable keeps the low bits of the longint, unchecked: '300'
  // read as a byte is 44, as the program has always stored it.
  auto bits = static_cast<std::uint32_t>(value);
  if (type == NumType::Shortint || type == NumType::Byte) {
    auto low = static_cast<std::uint8_t>(bits);
    std::memcpy(variable, &low, sizeof low);
  } else if (type == NumType::Integer || type == NumType::Word) {
    auto low = static_cast<std::uint16_t>(bits);
    std::memcpy(variable, &low, sizeof low);
  } else {
    std::memcpy(variable, &bits, sizeof bits);
  }
  return error;
}

DecimalDigits GenerateDigits(Real6 x) {
  DecimalDigits out;
  std::fill(std::begin(out.digits), std::end(out.digits), '0');
  out.exponent = 0;
  if (x.isZero()) return out;
  x = Abs(x);
  // A first guess of the decimal exponent from the binary one (77/256 ~ log10 2).
  auto guess = static_cast<std::int16_t>((x.exponent() - 128) * 77 + 5);
  int exponent = guess >> 8;  // arithmetic shift: floor division
  if (exponent == -39) exponent = -38;
  Real6 scaled = ScaleByPowerOfTen(x, -exponent).value;
  if (scaled < kReal6One) {
    scaled = MultiplyByTen(scaled).value;
    --exponent;
  }
  // Fixed point: 4 integer bits over 44 fraction bits. The 40-bit significand
  // over its 8 guard bits fits with room for the shift, so nothing is lost.
  constexpr int kFractionBits = 44;
  constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
  int shift = kFractionBits - 39 + (scaled.exponent() - Real6::kBias);
  std::uint64_t fixed = scaled.significand() << shift;
  for (char& digit : out.digits) {
    digit = static_cast<char>('0' + (fixed >> kFractionBits));
    fixed = (fixed & kFractionMask) * 10;
  }
  out.exponent = exponent;
  return out;
}

namespace {

constexpr std::int32_t kPowersOfTen[10] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                           10000,      1000,      100,      10,      1};

std::size_t WriteLongint(std::int32_t value, char* out) {
  std::size_t n = 0;
  auto magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    out[n++] = '-';
    magnitude = 0u - magnitude;
  }
  std::size_t p = 0;
  while (p < 9 && static_cast<std::uint32_t>(kPowersOfTen[p]) > magnitude) ++p;
  for (; p < 10; ++p) {
    auto power = static_cast<std::uint32_t>(kPowersOfTen[p]);
    out[n++] = static_cast<char>('0' + magnitude / power);
    magnitude %= power;
  }
  return n;
}

// The digit at 1-based position k of the retained digits ("0" beyond twelve).
char DigitAt(const DecimalDigits& d, int k) {
  return k >= 1 && k <= 12 ? d.digits[k - 1] : '0';
}

// Keeps s significant digits, rounding half up at digit s + 1; s < 0 clears all.
void RoundDigits(DecimalDigits& d, int s) {
  if (s < 0) {
    std::fill(std::begin(d.digits), std::end(d.digits), '0');
    return;
  }
  bool up = d.digits[s] >= '5';  // digit s + 1; s is at most 11 here
  std::fill(d.digits + s, std::end(d.digits), '0');
  if (!up) return;
  int k = s - 1;
  for (; k >= 0; --k) {
    if (d.digits[k] != '9') {
      ++d.digits[k];
      return;
    }
    d.digits[k] = '0';
  }
  // Carried out of the first digit: 9.99.. became 10.
  d.digits[0] = '1';
  ++d.exponent;
}

std::size_t WriteReal(Real6 x, std::size_t fieldWidth, char* out) {
  DecimalDigits d = GenerateDigits(x);
  std::size_t n = 0;
  const std::uint8_t decimals = NumberFormat.decimals;
  if (decimals != 255) {
    int places = std::min<int>(decimals, 11);
    int s = std::min(places + d.exponent + 1, 11);
    RoundDigits(d, s);
    if (x.negative()) out[n++] = '-';
    int k = 1;  // next digit to print
    if (d.exponent < 0) {
      out[n++] = '0';
    } else {
      for (; k <= d.exponent + 1; ++k) out[n++] = DigitAt(d, k);
    }
    if (places > 0) {
      out[n++] = '.';
      int zeros = d.exponent < 0 ? std::min(places, -d.exponent - 1) : 0;
      for (int z = 0; z < zeros; ++z) out[n++] = '0';
      for (int p = zeros; p < places; ++p, ++k) out[n++] = DigitAt(d, k);
    }
    return n;
  }
  int s = std::min(std::max(static_cast<int>(fieldWidth) - 6, 2), 11);
  RoundDigits(d, s);
  out[n++] = x.negative() ? '-' : ' ';
  out[n++] = d.digits[0];
  if (s > 1) {
    out[n++] = '.';
    for (int k = 2; k <= s; ++k) out[n++] = d.digits[k - 1];
  }
  int e = d.exponent;
  out[n++] = 'E';
  out[n++] = e < 0 ? '-' : '+';
  if (e < 0) e = -e;
  out[n++] = static_cast<char>('0' + e / 10 % 10);
  out[n++] = static_cast<char>('0' + e % 10);
  return n;
}

// The caller's variable read at the width of its type; it need not be aligned.
template <typename T>
T LoadAs(const void* variable) {
  T value;
  std::memcpy(&value, variable, sizeof value);
  return value;
}

}  // namespace

std::size_t FormatNumber(const void* variable, NumType type, char* out, std::size_t maxLength) {
  maxLength = std::min(maxLength, kMaxText);
  // Longest texts: a 39-digit integer part, the point and 11 decimals, and a sign.
  char text[64];
  std::size_t n = 0;
  std::size_t fieldWidth = NumberFormat.width;
  switch (type) {
    case NumType::Shortint:
      n = WriteLongint(LoadAs<std::int8_t>(variable), text);
      break;
    case NumType::Byte:
      n = WriteLongint(LoadAs<std::uint8_t>(variable), text);
      break;
    case NumType::Integer:
      n = WriteLongint(LoadAs<std::int16_t>(variable), text);
      break;
    case NumType::Word:
      n = WriteLongint(LoadAs<std::uint16_t>(variable), text);
      break;
    case NumType::Longint:
      n = WriteLongint(LoadAs<std::int32_t>(variable), text);
      break;
    case NumType::Real: {
      const Real6 x = LoadAs<Real6>(variable);
      if (fieldWidth == 0 && NumberFormat.decimals == 255) fieldWidth = 17;
      n = WriteReal(x, fieldWidth, text);
      break;
    }
  }
  std::size_t length = std::max(std::min(fieldWidth, maxLength), std::min(n, maxLength));
  if (n >= length) {
    std::memcpy(out, text, length);
  } else {
    std::size_t pad = length - n;
    std::memset(out, ' ', pad);
    std::memcpy(out + pad, text, n);
  }
  return length;
}

String255 NumberText(const void* variable, NumType type, std::size_t maxLength) {
  String255 r;
  r.set_size(FormatNumber(variable, type, r.data(), maxLength));
  return r;
}

}  // namespace tavrin
