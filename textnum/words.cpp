// Word splitting, case tables and text edits on length-prefixed code page 866 text.
#include "textnum/words.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavrin {

CharSet WordDelimiters{kStartupDelimiters};

void SetWordDelimiters(std::string_view chars) {
  WordDelimiters = CharSet(chars);
}

namespace {

// Both tables are built once at compile time from the code page 866 layout:
// the Cyrillic small letters are split in two runs (а..п at 160, р..я at 224)
// around the box-drawing block, which must stay untouched.
constexpr std::array<std::uint8_t, 256> MakeUpperTable() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int u = c;
    if (c >= 97 && c <= 122) u = c - 32;
    if (c >= 160 && c <= 175) u = c - 32;
    if (c >= 224 && c <= 239) u = c - 80;
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(u);
  }
  return t;
}

constexpr std::array<std::uint8_t, 256> MakeLowerTable() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int l = c;
    if (c >= 65 && c <= 90) l = c + 32;
    if (c >= 128 && c <= 143) l = c + 32;
    if (c >= 144 && c <= 159) l = c + 80;
    t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(l);
  }
  return t;
}

constexpr auto kUpper = MakeUpperTable();
constexpr auto kLower = MakeLowerTable();

// Calls visit(start0, length) for each word, 0-based start, until it returns false.
template <typename Visit>
void ForEachWord(std::string_view s, Visit visit) {
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && WordDelimiters.contains(s[i])) ++i;
    if (i == s.size()) return;
    std::size_t start = i;
    while (i < s.size() && !WordDelimiters.contains(s[i])) ++i;
    if (!visit(start, i - start)) return;
  }
}

}  // namespace

char UpperChar(char c) {
  return static_cast<char>(kUpper[static_cast<std::uint8_t>(c)]);
}

char LowerChar(char c) {
  return static_cast<char>(kLower[static_cast<std::uint8_t>(c)]);
}

void UpperCase(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = UpperChar(text[i]);
}

void LowerCase(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = LowerChar(text[i]);
}

std::uint8_t WordCount(std::string_view s) {
  std::size_t count = 0;
  ForEachWord(s, [&](std::size_t, std::size_t) {
    ++count;
    return true;
  });
  return static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));
}

WordRange WordBounds(std::string_view s, std::size_t n) {
  WordRange found;
  if (n == 0) return found;
  std::size_t seen = 0;
  ForEachWord(s, [&](std::size_t start, std::size_t length) {
    if (++seen < n) return true;
    found = WordRange{start + 1, length};
    return false;
  });
  return found;
}

String255 ExtractWord(std::string_view s, std::size_t n) {
  WordRange w = WordBounds(s, n);
  if (w.start == 0) return String255();
  return String255(s.substr(w.start - 1, w.length));
}

String255 CharString(char c, std::size_t n) {
  String255 r;
  n = std::min<std::size_t>(n, String255::capacity());
  std::fill_n(r.data(), n, c);
  r.set_size(n);
  return r;
}

void CopyText(std::string_view src, std::size_t i, std::size_t count, char* dst,
              std::size_t& dstLength, std::size_t maxLength) {
  if (i == 0) i = 1;
  if (i > src.size()) {
    dstLength = 0;
    return;
  }
  std::size_t n = std::min({count, maxLength, src.size() - (i - 1)});
  // The source may be the destination itself (a text cut in place): move, not copy.
  std::memmove(dst, src.data() + (i - 1), n);
  dstLength = n;
}

std::size_t PosFrom(std::string_view pattern, std::string_view s, std::size_t p) {
  if (pattern.empty()) return 0;
  if (p == 0) p = 1;
  if (p > s.size()) return 0;
  std::size_t at = s.find(pattern, p - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t LastPos(std::string_view pattern, std::string_view s, std::size_t p) {
  if (pattern.empty() || p == 0 || s.empty()) return 0;
  p = std::min(p, s.size());
  std::size_t at = s.rfind(pattern, p - 1);
  return at == std::string_view::npos ? 0 : at + 1;
}

void ReplaceAll(std::string_view oldPattern, std::string_view newText, char* text,
                std::size_t& length, std::size_t capacity) {
  if (oldPattern.empty()) return;
  // The search resumes behind each inserted text; positions are kept wider
  // than a byte so that an insertion near the end cannot wrap the search
  // back to the start of the line.
  std::size_t p = PosFrom(oldPattern, std::string_view(text, length), 1);
  while (p > 0) {
    std::size_t at = p - 1;
    std::size_t tail = length - at - oldPattern.size();
    std::size_t inserted = std::min(newText.size(), capacity - at);
    std::size_t kept = std::min(tail, capacity - at - inserted);
    std::memmove(text + at + inserted, text + at + oldPattern.size(), kept);
    std::memcpy(text + at, newText.data(), inserted);
    length = at + inserted + kept;
    p = PosFrom(oldPattern, std::string_view(text, length), p + newText.size());
  }
}

String255 AsciizToString(const char* buffer, std::size_t bufferSize) {
  std::size_t limit = std::min<std::size_t>(bufferSize, String255::capacity());
  std::size_t n = 0;
  while (n < limit && buffer[n] != '\0') ++n;
  return String255(std::string_view(buffer, n));
}

}  // namespace tavrin
