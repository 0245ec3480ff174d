// Code page 866 and Unicode: one table for the upper half, the PC glyphs for the control codes.
#include "host/code_page.h"

#include <array>
#include <cstdint>

namespace tavrin::host {

namespace {

// Codes 128..255: Cyrillic letters, box drawing, and the last row's signs.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  //
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  //
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  //
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  //
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  //
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  //
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  //
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,  //
};

// What the PC screen font shows for codes 0..31; 0 is an empty cell.
constexpr std::array<char16_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
};
constexpr char16_t kDeleteGlyph = 0x2302;

}  // namespace

char32_t UnicodeOfCp866(unsigned char code) {
  if (code >= 128) return kUpperHalf[code - 128];
  if (code < 32) return kControlGlyphs[code];
  if (code == 127) return kDeleteGlyph;
  return code;
}

unsigned char Cp866OfUnicode(char32_t c, unsigned char fallback) {
  if (c < 128) return static_cast<unsigned char>(c);
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == c) return static_cast<unsigned char>(128 + i);
  }
  // Glyphs typed or named on the host stand for their codes (not the blank of 0).
  for (std::size_t i = 1; i < kControlGlyphs.size(); ++i) {
    if (kControlGlyphs[i] == c) return static_cast<unsigned char>(i);
  }
  if (c == kDeleteGlyph) return 127;
  return fallback;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t DecodeUtf8(std::string_view text, char32_t& c) {
  if (text.empty()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  c = 0xFFFD;
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  std::size_t n;
  char32_t value;
  char32_t least;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, value = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, value = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return 1;
  }
  if (text.size() < n) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 1;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  // Overlong forms and surrogates are malformed: they could hide a "/" or a control code.
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  c = value;
  return n;
}

std::string Cp866OfUtf8(std::string_view utf8, bool blankAs255) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    char32_t c;
    std::size_t n = DecodeUtf8(utf8, c);
    utf8.remove_prefix(n);
    if (blankAs255 && c == U' ') {
      out += static_cast<char>(0xFF);
    } else {
      out += static_cast<char>(Cp866OfUnicode(c));
    }
  }
  return out;
}

std::string Utf8OfCp866(std::string_view cp866, bool glyphs) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char ch : cp866) {
    auto code = static_cast<unsigned char>(ch);
    if (!glyphs && (code < 32 || code == 127)) {
      out += ch;
    } else {
      AppendUtf8(out, UnicodeOfCp866(code));
    }
  }
  return out;
}

}  // namespace tavrin::host
