// Page layout of the built-in manual: marked-up UTF-8 text in, code page 866 page out.
//
// The manual is written as readable paragraphs and laid out by the compiler, so
// the text can be edited without counting blanks. One source line is one block,
// told by how it starts; a line starting with two blanks continues the block
// before it:
//   (empty)    an empty line of the page
//   ---        a rule of 70 thin lines across the page
//   = Text     a centred heading, underlined with thin lines
//   # Text     a centred heading, underlined with double lines
//   ^ Text     a centred line
//   | Text     a line written as it stands (examples, file contents)
//   * Text     a bulleted paragraph: the triangle, a blank, the text; its
//              further lines are indented under the text
//   Text       a paragraph with a first-line indent of three blanks
// Inside paragraphs and headings, "~" marks where a word may be hyphenated
// ("~" after a hyphen breaks the word there without a second hyphen), "@" is a
// blank that neither stretches nor breaks (quoted texts of the program keep
// their blanks), and a lone "-" stays on the line of the word before it.
// Paragraph lines are filled greedily, hyphenated at the marks when the next
// word does not fit, and justified to 70 columns by widening the gaps between
// words; a one-letter word does not end a line; the last line of a paragraph
// stays ragged.
// Every line ends with CR LF. Anything that cannot be laid out (a character
// outside the manual's set, a word or heading wider than the page) throws, which
// in a constant evaluation stops the build.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace tavrin::manual_layout {

inline constexpr std::size_t kPageWidth = 70;
inline constexpr std::string_view kParagraphLead = "   ";  // the first-line indent
inline constexpr std::string_view kBulletLead = "\x10 ";   // 16 shows as a triangle
inline constexpr std::size_t kBulletIndent = 2;            // under the bullet's text
inline constexpr char kThinLine = '\xC4';                  // ─
inline constexpr char kDoubleLine = '\xCD';                // ═

// The code page 866 byte of a character of the manual's set: printable ASCII,
// the Russian alphabet with Ё and ё, and the two box-drawing lines.
constexpr char Cp866(char32_t code) {
  if (code >= 0x20 && code < 0x7F) return static_cast<char>(code);
  if (code >= 0x410 && code <= 0x43F) return static_cast<char>(0x80 + (code - 0x410));
  if (code >= 0x440 && code <= 0x44F) return static_cast<char>(0xE0 + (code - 0x440));
  if (code == 0x401) return static_cast<char>(0xF0);
  if (code == 0x451) return static_cast<char>(0xF1);
  if (code == 0x2500) return kThinLine;
  if (code == 0x2550) return kDoubleLine;
  throw std::invalid_argument("character outside the manual's code page 866 set");
}

struct DecodedChar {
  char32_t code;
  std::size_t length;
};

constexpr DecodedChar DecodeUtf8(std::u8string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(text[i]); };
  const char32_t lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (lead >= 0x80 && lead < 0xC0) throw std::invalid_argument("broken UTF-8 in the manual");
  if (at + length > text.size()) throw std::invalid_argument("cut UTF-8 in the manual");
  char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (std::size_t i = 1; i < length; ++i) code = (code << 6) | (byte(at + i) & 0x3F);
  return {code, length};
}

// Counts the bytes of the page and, when given a place, writes them there: the
// same pass serves to size the page and to fill it.
class PageSink {
 public:
  constexpr explicit PageSink(char* out) : out_(out) {}
  constexpr void Put(char c) {
    if (out_ != nullptr) out_[size_] = c;
    ++size_;
  }
  constexpr void Repeat(char c, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Put(c);
  }
  constexpr void EndLine() {
    Put('\r');
    Put('\n');
  }
  constexpr std::size_t size() const { return size_; }

 private:
  char* out_;
  std::size_t size_ = 0;
};

namespace detail {

constexpr bool IsSpace(char8_t c) {
  return c == u8' ' || c == u8'\n';
}

// Columns taken by a run of source text: markers of hyphenation take none,
// a run of blanks and line breaks inside a glued word takes one.
constexpr std::size_t Width(std::u8string_view text, std::size_t from, std::size_t to) {
  std::size_t width = 0;
  for (std::size_t at = from; at < to;) {
    if (text[at] == u8'~') {
      ++at;
    } else if (IsSpace(text[at])) {
      ++width;
      while (at < to && IsSpace(text[at])) ++at;
    } else {
      at += DecodeUtf8(text, at).length;
      ++width;
    }
  }
  return width;
}

constexpr void Emit(std::u8string_view text, std::size_t from, std::size_t to, PageSink& page) {
  for (std::size_t at = from; at < to;) {
    if (text[at] == u8'~') {
      ++at;
    } else if (IsSpace(text[at])) {
      page.Put(' ');
      while (at < to && IsSpace(text[at])) ++at;
    } else if (text[at] == u8'@') {
      page.Put(' ');
      ++at;
    } else {
      const DecodedChar c = DecodeUtf8(text, at);
      page.Put(Cp866(c.code));
      at += c.length;
    }
  }
}

constexpr std::size_t SkipSpace(std::u8string_view text, std::size_t at, std::size_t end) {
  while (at < end && IsSpace(text[at])) ++at;
  return at;
}

// The end of the word starting at `at`; a following lone "-" belongs to it.
constexpr std::size_t WordEnd(std::u8string_view text, std::size_t at, std::size_t end) {
  while (at < end && !IsSpace(text[at])) ++at;
  const std::size_t next = SkipSpace(text, at, end);
  if (next < end && text[next] == u8'-' && (next + 1 == end || IsSpace(text[next + 1]))) {
    return next + 1;
  }
  return at;
}

// One piece of a line: a word or the part of it before or after a hyphenation mark.
struct Piece {
  std::size_t from = 0;
  std::size_t to = 0;
  bool hyphen = false;  // a "-" follows the piece at the end of the line
};

// A letter or digit: what counts towards the length of a carried word part.
constexpr bool IsLetter(DecodedChar c) {
  return c.length > 1 || (c.code >= u8'0' && c.code <= u8'9') ||
         ((c.code | 0x20) >= u8'a' && (c.code | 0x20) <= u8'z');
}

constexpr std::size_t LetterCount(std::u8string_view text, std::size_t from, std::size_t to) {
  std::size_t letters = 0;
  for (std::size_t at = from; at < to;) {
    const DecodedChar c = DecodeUtf8(text, at);
    if (IsLetter(c)) ++letters;
    at += c.length;
  }
  return letters;
}

// A Russian word of one letter ("в", "и", "с", "к", "а", "о", "у", "я").
constexpr bool IsOneLetterWord(std::u8string_view text, const Piece& piece) {
  if (piece.hyphen || piece.to - piece.from != 2) return false;
  const DecodedChar c = DecodeUtf8(text, piece.from);
  return c.length == 2 &&
         ((c.code >= 0x410 && c.code <= 0x44F) || c.code == 0x401 || c.code == 0x451);
}

inline constexpr std::size_t kMaxPiecesPerLine = kPageWidth / 2 + 1;

// Lays out one paragraph: the first line starts with `lead` (code page 866
// bytes, one column each), the further lines with `indent` blanks.
constexpr void Paragraph(std::u8string_view text, std::size_t at, std::size_t end,
                         std::string_view lead, std::size_t indent, PageSink& page) {
  std::size_t line = 0;
  at = SkipSpace(text, at, end);
  while (at < end) {
    const std::size_t room = kPageWidth - (line == 0 ? lead.size() : indent);
    Piece pieces[kMaxPiecesPerLine];
    std::size_t count = 0;
    std::size_t used = 0;  // columns of the pieces with one blank between them
    while (at < end && count < kMaxPiecesPerLine) {
      const std::size_t to = WordEnd(text, at, end);
      const std::size_t gap = count == 0 ? 0 : 1;
      const std::size_t width = Width(text, at, to);
      if (used + gap + width <= room) {
        pieces[count++] = {at, to, false};
        used += gap + width;
        at = SkipSpace(text, to, end);
        continue;
      }
      // The word does not fit: break it at the last mark that leaves room for
      // the hyphen. The last word of a paragraph is not broken, nor is a word
      // whose carried part would be shorter than three letters ("-ся", "-ей."),
      // so that no stub stands alone at the start of a line.
      std::size_t mark = to;
      std::size_t markWidth = 0;  // columns of the broken part with its hyphen
      bool markHyphen = false;
      if (SkipSpace(text, to, end) < end) {
        const std::size_t letters = LetterCount(text, at, to);
        std::size_t before = 0;  // columns of text[at, m)
        std::size_t seen = 0;    // letters of text[at, m)
        for (std::size_t m = at; m < to;) {
          if (text[m] == u8'~') {
            const bool hyphen = m == at || text[m - 1] != u8'-';
            if (letters - seen >= 3 && used + gap + before + (hyphen ? 1 : 0) <= room) {
              mark = m;
              markWidth = before + (hyphen ? 1 : 0);
              markHyphen = hyphen;
            }
            ++m;
          } else if (IsSpace(text[m])) {
            ++before;
            m = SkipSpace(text, m, to);
          } else {
            const DecodedChar c = DecodeUtf8(text, m);
            ++before;
            if (IsLetter(c)) ++seen;
            m += c.length;
          }
        }
      }
      if (mark != to) {
        pieces[count++] = {at, mark, markHyphen};
        used += gap + markWidth;
        at = mark + 1;
      } else if (count == 0) {
        throw std::length_error("a word of the manual is wider than the page");
      } else if (count > 1 && IsOneLetterWord(text, pieces[count - 1])) {
        // A one-letter preposition or conjunction does not end a line: it
        // goes down with the word it belongs to.
        --count;
        at = pieces[count].from;
        used -= 1 + Width(text, pieces[count].from, pieces[count].to);
      }
      break;
    }
    const bool last = at >= end;
    if (line == 0) {
      for (const char c : lead) page.Put(c);
    } else {
      page.Repeat(' ', indent);
    }
    // The blanks missing to the full width go to the gaps, one more to the
    // first gaps on even lines and to the last ones on odd lines, so that the
    // wider gaps do not line up down the page.
    const std::size_t gaps = count - 1;
    const std::size_t extra = last || gaps == 0 ? 0 : room - used;
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) {
        const std::size_t rank = line % 2 == 0 ? i - 1 : gaps - i;
        page.Repeat(' ', 1 + extra / gaps + (rank < extra % gaps ? 1 : 0));
      }
      Emit(text, pieces[i].from, pieces[i].to, page);
      if (pieces[i].hyphen) page.Put('-');
    }
    page.EndLine();
    ++line;
  }
}

constexpr void Centred(std::u8string_view text, std::size_t from, std::size_t to, char rule,
                       PageSink& page) {
  const std::size_t width = Width(text, from, to);
  if (width + 2 > kPageWidth) throw std::length_error("a heading of the manual is too wide");
  const std::size_t column = (kPageWidth - width) / 2;
  page.Repeat(' ', column);
  Emit(text, from, to, page);
  page.EndLine();
  if (rule == 0) return;
  // The rule reaches one column beyond the heading on either side.
  page.Repeat(' ', column - 1);
  page.Repeat(rule, width + 2);
  page.EndLine();
}

constexpr void Verbatim(std::u8string_view text, std::size_t from, std::size_t to, PageSink& page) {
  std::size_t width = 0;
  for (std::size_t at = from; at < to; ++width) {
    const DecodedChar c = DecodeUtf8(text, at);
    page.Put(Cp866(c.code));
    at += c.length;
  }
  if (width > kPageWidth) throw std::length_error("a verbatim line of the manual is too wide");
  page.EndLine();
}

}  // namespace detail

// Lays out `source` (the markup above, every line ended by a line feed; a
// line feed at the very start is not part of the text) into `page`.
constexpr void LayOut(std::u8string_view source, PageSink& page) {
  std::size_t at = !source.empty() && source[0] == u8'\n' ? 1 : 0;
  while (at < source.size()) {
    // The block runs to the first line feed not followed by two blanks.
    std::size_t end = at;
    while (true) {
      end = source.find(u8'\n', end);
      if (end == std::u8string_view::npos) end = source.size();
      if (end + 2 < source.size() && source[end + 1] == u8' ' && source[end + 2] == u8' ') {
        ++end;
        continue;
      }
      break;
    }
    const std::u8string_view block = source.substr(at, end - at);
    const std::size_t text = at + 2;  // after a marker and its blank
    if (block.empty()) {
      page.EndLine();
    } else if (block == u8"---") {
      page.Repeat(kThinLine, kPageWidth);
      page.EndLine();
    } else if (block.starts_with(u8"= ")) {
      detail::Centred(source, text, end, kThinLine, page);
    } else if (block.starts_with(u8"# ")) {
      detail::Centred(source, text, end, kDoubleLine, page);
    } else if (block.starts_with(u8"^ ")) {
      detail::Centred(source, text, end, 0, page);
    } else if (block.starts_with(u8"|")) {
      detail::Verbatim(source, at + 1, end, page);
    } else if (block.starts_with(u8"* ")) {
      detail::Paragraph(source, text, end, kBulletLead, kBulletIndent, page);
    } else {
      detail::Paragraph(source, at, end, kParagraphLead, 0, page);
    }
    at = end + 1;
  }
}

// The size in bytes of the laid-out page.
constexpr std::size_t LaidOutSize(std::u8string_view source) {
  PageSink page(nullptr);
  LayOut(source, page);
  return page.size();
}

}  // namespace tavrin::manual_layout
