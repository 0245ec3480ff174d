// The program's string: length-prefixed code page 866 text of bounded capacity.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// A value holding at most Capacity (255 or less) bytes of text inline, without
// heap allocation. Every operation that would grow the text past the capacity
// cuts it there, so a 255-character limit cannot be forgotten by a caller: a
// file name, a line of the configuration file or a composed message simply
// ends at its capacity. Bytes are code page 866; positions are 0-based in the
// member functions (the word and text routines take the 1-based positions of
// the program's language).
template <std::size_t Capacity = 255>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255, "a length-prefixed string holds 255 at most");

 public:
  static constexpr std::size_t kCapacity = Capacity;

  constexpr ShortString() = default;
  constexpr ShortString(std::string_view text) { assign(text); }  // NOLINT: cuts like DOS
  constexpr ShortString(const char* text) { assign(std::string_view(text)); }  // NOLINT
  template <std::size_t Other>
  constexpr ShortString(const ShortString<Other>& other) {  // NOLINT: cuts like DOS
    assign(other.view());
  }

  constexpr std::size_t size() const { return length_; }
  constexpr std::size_t length() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr bool full() const { return length_ == Capacity; }
  static constexpr std::size_t capacity() { return Capacity; }

  constexpr char* data() { return chars_; }
  constexpr const char* data() const { return chars_; }
  constexpr char* begin() { return chars_; }
  constexpr char* end() { return chars_ + length_; }
  constexpr const char* begin() const { return chars_; }
  constexpr const char* end() const { return chars_ + length_; }
  constexpr char& operator[](std::size_t i) { return chars_[i]; }
  constexpr char operator[](std::size_t i) const { return chars_[i]; }
  // The byte at i as an unsigned code, as the case tables and parsers want it.
  constexpr std::uint8_t byte(std::size_t i) const { return static_cast<std::uint8_t>(chars_[i]); }
  constexpr char back() const { return chars_[length_ - 1]; }

  constexpr std::string_view view() const { return std::string_view(chars_, length_); }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(chars_, length_); }

  constexpr void clear() { length_ = 0; }
  constexpr ShortString& assign(std::string_view text) {
    length_ = 0;
    return append(text);
  }
  constexpr ShortString& append(std::string_view text) {
    std::size_t n = std::min(text.size(), Capacity - length_);
    std::copy_n(text.data(), n, chars_ + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  // Appends one byte; false (and nothing changed) when the string is full.
  constexpr bool push_back(char c) {
    if (length_ == Capacity) return false;
    chars_[length_++] = c;
    return true;
  }
  constexpr ShortString& operator+=(std::string_view text) { return append(text); }
  constexpr ShortString& operator+=(char c) {
    push_back(c);
    return *this;
  }
  // Shortens to n bytes; a longer n leaves the text as it is.
  constexpr void truncate(std::size_t n) {
    if (n < length_) length_ = static_cast<std::uint8_t>(n);
  }
  // Sets the length directly (for text filled in place through data());
  // the new length is cut to the capacity.
  constexpr void set_size(std::size_t n) {
    length_ = static_cast<std::uint8_t>(std::min(n, Capacity));
  }
  // Inserts text before position pos (0-based, at most size()); what passes
  // the capacity is cut from the end.
  constexpr void insert(std::size_t pos, std::string_view text) {
    if (pos > length_) pos = length_;
    std::size_t n = std::min(text.size(), Capacity - pos);
    std::size_t keep = std::min<std::size_t>(length_ - pos, Capacity - pos - n);
    std::copy_backward(chars_ + pos, chars_ + pos + keep, chars_ + pos + n + keep);
    std::copy_n(text.data(), n, chars_ + pos);
    length_ = static_cast<std::uint8_t>(pos + n + keep);
  }
  // Removes count bytes from position pos (0-based); clipped to the text.
  constexpr void erase(std::size_t pos, std::size_t count) {
    // The length bounded by the capacity in the compiler's eyes too: g++ 12
    // otherwise warns of copies past the array on paths that cannot occur.
    const std::size_t length = std::min<std::size_t>(length_, Capacity);
    if (pos >= length) return;
    count = std::min(count, length - pos);
    std::copy(chars_ + pos + count, chars_ + length, chars_ + pos);
    length_ = static_cast<std::uint8_t>(length - count);
  }

  friend constexpr bool operator==(const ShortString& a, const ShortString& b) {
    return a.view() == b.view();
  }
  friend constexpr bool operator==(const ShortString& a, std::string_view b) {
    return a.view() == b;
  }
  // An exact match for literals, which would otherwise convert both ways.
  friend constexpr bool operator==(const ShortString& a, const char* b) {
    return a.view() == std::string_view(b);
  }
  friend constexpr auto operator<=>(const ShortString& a, const ShortString& b) {
    return a.view() <=> b.view();
  }

 private:
  std::uint8_t length_ = 0;
  char chars_[Capacity]{};
};

using String255 = ShortString<255>;

// Concatenation yields a full-capacity string, cut at 255 like every text.
template <std::size_t A>
constexpr String255 operator+(const ShortString<A>& a, std::string_view b) {
  String255 r(a);
  r.append(b);
  return r;
}
template <std::size_t A, std::size_t B>
constexpr String255 operator+(const ShortString<A>& a, const ShortString<B>& b) {
  String255 r(a);
  r.append(b.view());
  return r;
}
template <std::size_t B>
constexpr String255 operator+(std::string_view a, const ShortString<B>& b) {
  String255 r(a);
  r.append(b.view());
  return r;
}

}  // namespace tavrin
