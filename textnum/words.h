// Word splitting, code page 866 case rules and the small text edits of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textnum/short_string.h"

namespace tavrin {

// Contract: positions are 1-based as in the program's language (0 means "none");
// every routine that produces or edits text cuts it at the destination's
// capacity. Words are maximal runs of characters outside WordDelimiters.

// A set of byte values, small enough to copy and test in constant time.
class CharSet {
 public:
  constexpr CharSet() = default;
  constexpr explicit CharSet(std::string_view chars) {
    for (char c : chars) add(c);
  }
  constexpr void add(char c) {
    auto b = static_cast<std::uint8_t>(c);
    bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  constexpr bool contains(char c) const {
    auto b = static_cast<std::uint8_t>(c);
    return ((bits_[b >> 6] >> (b & 63)) & 1) != 0;
  }
  friend constexpr bool operator==(const CharSet&, const CharSet&) = default;

 private:
  std::uint64_t bits_[4]{};
};

// The two states of the delimiter set: before start-up, and for the whole run
// (options and keywords are separated by blanks and "/", never by tabs).
inline constexpr std::string_view kStartupDelimiters = " \t";
inline constexpr std::string_view kRunDelimiters = " /";

// The process-wide delimiter set read by WordCount, WordBounds and ExtractWord.
// It holds kStartupDelimiters until StartUp calls SetWordDelimiters(kRunDelimiters).
extern CharSet WordDelimiters;
void SetWordDelimiters(std::string_view chars);

// Code page 866 case of one byte: Latin and Cyrillic letters only; ё (241),
// Ё (240), the box-drawing characters and every other code stay as they are.
char UpperChar(char c);
char LowerChar(char c);

// Case conversion in place.
void UpperCase(char* text, std::size_t length);
void LowerCase(char* text, std::size_t length);
template <std::size_t C>
void UpperCase(ShortString<C>& s) {
  UpperCase(s.data(), s.size());
}
template <std::size_t C>
void LowerCase(ShortString<C>& s) {
  LowerCase(s.data(), s.size());
}

// Number of words in s (0..128 for a 255-character text).
std::uint8_t WordCount(std::string_view s);

// Start (1-based) and length of word n; {0, 0} for n = 0 or n beyond the last word.
struct WordRange {
  std::size_t start = 0;
  std::size_t length = 0;
  friend constexpr bool operator==(const WordRange&, const WordRange&) = default;
};
WordRange WordBounds(std::string_view s, std::size_t n);

// Word n of s, or the empty string when there is no such word.
String255 ExtractWord(std::string_view s, std::size_t n);

// n copies of c (n 0..255).
String255 CharString(char c, std::size_t n);

// dst receives the characters of src from position i (1-based; 0 counts as 1)
// on, at most count of them and at most maxLength (and dst's capacity); empty
// when i lies beyond the end of src.
void CopyText(std::string_view src, std::size_t i, std::size_t count, char* dst,
              std::size_t& dstLength, std::size_t maxLength);
template <std::size_t C>
void CopyText(std::string_view src, std::size_t i, std::size_t count, ShortString<C>& dst,
              std::size_t maxLength = C) {
  std::size_t n = 0;
  CopyText(src, i, count, dst.data(), n, maxLength < C ? maxLength : C);
  dst.set_size(n);
}

// Removes the characters from..to (1-based, inclusive; from 0 counts as 1).
// Nothing happens for an empty s, to < from, or from beyond the end; a to at
// or past the end cuts s to from - 1 characters.
template <std::size_t C>
void DeleteRange(ShortString<C>& s, std::size_t from, std::size_t to) {
  if (from == 0) from = 1;
  if (s.empty() || to < from || from > s.size()) return;
  if (to >= s.size()) {
    s.truncate(from - 1);
  } else {
    s.erase(from - 1, to - from + 1);
  }
}

// Position of the first occurrence of pattern that begins at p (1-based; 0
// counts as 1) or later; 0 when there is none or the pattern is empty.
std::size_t PosFrom(std::string_view pattern, std::string_view s, std::size_t p);

// Position of the last occurrence of pattern that begins at or before p (p is
// lowered to the length of s); 0 when there is none or the pattern is empty.
std::size_t LastPos(std::string_view pattern, std::string_view s, std::size_t p);

// Replaces every occurrence of oldPattern in s by newText, left to right; the
// search goes on behind each inserted text, so a newText holding oldPattern
// cannot loop. The result is cut at s's capacity. An empty oldPattern changes nothing.
void ReplaceAll(std::string_view oldPattern, std::string_view newText, char* text,
                std::size_t& length, std::size_t capacity);
template <std::size_t C>
void ReplaceAll(std::string_view oldPattern, std::string_view newText, ShortString<C>& s) {
  std::size_t n = s.size();
  ReplaceAll(oldPattern, newText, s.data(), n, C);
  s.set_size(n);
}

// A zero-ended text (as DOS and the host return names) as a length-prefixed
// string: at most 255 characters (and never more than bufferSize bytes) before the zero.
String255 AsciizToString(const char* buffer, std::size_t bufferSize);
// In place: s's character area was filled with a zero-ended text; its length
// becomes that of the text (its full capacity when no zero is found).
template <std::size_t C>
void AsciizToString(ShortString<C>& s) {
  std::size_t n = 0;
  while (n < C && s.data()[n] != '\0') ++n;
  s.set_size(n);
}

}  // namespace tavrin
