// The DRL reader: a drill file cut into lines in its block, each decoded into a tool, a hole or an
// end.
#include "outputs/drl_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace tavrin {

namespace {

// A coordinate as the writer writes it: an optional minus sign, six digits.
bool TakeWrittenCoordinate(const char*& at, const char* end, std::int32_t& value) {
  const bool negative = at < end && *at == '-';
  if (negative) ++at;
  if (end - at < static_cast<std::ptrdiff_t>(kDrlCoordinateDigits)) return false;
  std::int32_t magnitude = 0;
  for (std::size_t n = 0; n < kDrlCoordinateDigits; ++n) {
    const char c = at[n];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
  }
  at += kDrlCoordinateDigits;
  value = negative ? -magnitude : magnitude;
  return true;
}

// The fast path's coordinate: an optional minus sign and six digits at at,
// with at least eight bytes readable from the digits on (the Y or the line
// end follows them). The six digits are checked and added up in one 64-bit
// word, the way a hole line's two numbers cost a few instructions each.
bool TakeWrittenCoordinateFast(const char*& at, std::int32_t& value) {
  if constexpr (std::endian::native != std::endian::little) {
    return TakeWrittenCoordinate(at, at + 1 + sizeof(std::uint64_t), value);
  }
  const bool negative = *at == '-';
  if (negative) ++at;
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  // The six digits moved up to the top bytes, two zero bytes (digits 0)
  // below them: the number as eight digits.
  word <<= 16;
  constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F00000U;
  constexpr std::uint64_t kZeros = 0x3030303030300000U;
  // Every byte is '0' to '9': its high nibble is 3 and stays 3 with 6 added.
  if ((word & kHighNibbles) != kZeros || ((word + 0x0606060606060000U) & kHighNibbles) != kZeros) {
    return false;
  }
  word &= 0x0F0F0F0F0F0F0F0FU;
  word = (word * 2561) >> 8;                                      // pairs of digits: 10 * 256 + 1
  word = ((word & 0x00FF00FF00FF00FFU) * 6553601) >> 16;          // fours: 100 * 65536 + 1
  word = ((word & 0x0000FFFF0000FFFFU) * 42949672960001U) >> 32;  // 10000 * 2^32 + 1
  at += kDrlCoordinateDigits;
  const auto magnitude = static_cast<std::int32_t>(word);
  value = negative ? -magnitude : magnitude;
  return true;
}

// The hole line the writer writes, "X<x>Y<y>" without its line end; any
// other text goes to the lenient decoder.
bool ParseWrittenHole(std::string_view text, std::int32_t& x, std::int32_t& y) {
  const char* at = text.data();
  const char* const end = at + text.size();
  if (at == end || *at++ != 'X' || !TakeWrittenCoordinate(at, end, x)) return false;
  if (at == end || *at++ != 'Y' || !TakeWrittenCoordinate(at, end, y)) return false;
  return at == end;
}

}  // namespace

void OpenDrlReader(DrlReader& reader, BufferedFile& file, FileBuffer& buffer,
                   std::string_view name) {
  OpenOnBuffer(file, buffer, kReadMode, name);
  // The block serves the reader alone, as raw memory: the file's own
  // buffering never sees text in it.
  buffer.position = 0;
  buffer.length = 0;
  reader = DrlReader{};
  reader.file = &file;
}

namespace {

// Any line, cut out by a search for its end with the block refilled as
// needed: the first lines, the tool lines and the end, and holes in any other
// form. Out of line, so that the quick path keeps no room for a decoded line.
[[gnu::noinline]] bool NextLineOfAnyForm(DrlReader& reader, DrlLine& line) {
  FileBuffer& block = *reader.file->buffer;
  char* const data = reinterpret_cast<char*>(block.data);
  std::string_view text;
  bool tooLong = false;
  for (;;) {
    if (reader.afterCr && reader.position < reader.length) {
      if (data[reader.position] == '\n') ++reader.position;
      reader.afterCr = false;
    }
    const char* const begin = data + reader.position;
    const char* const limit = data + reader.length;
    const char* end = begin;
    while (end < limit && *end != '\r' && *end != '\n') ++end;
    if (end < limit) {
      text = std::string_view(begin, static_cast<std::size_t>(end - begin));
      reader.afterCr = *end == '\r';
      reader.position = static_cast<std::size_t>(end + 1 - data);
      break;
    }
    if (reader.ended) {
      // An empty rest without a line end is the end of the data.
      if (begin == limit) return false;
      text = std::string_view(begin, static_cast<std::size_t>(limit - begin));
      reader.position = reader.length;
      break;
    }
    const std::size_t rest = reader.length - reader.position;
    if (rest == block.capacity) {
      // No line of a drill file comes near a block's length.
      text = std::string_view(begin, String255::kCapacity);
      tooLong = true;
      reader.ended = true;
      reader.position = reader.length;
      break;
    }
    std::memmove(data, begin, rest);
    reader.position = 0;
    reader.length = rest;
    std::uint16_t got = 0;
    ReadRaw(*reader.file, data + rest, static_cast<std::uint16_t>(block.capacity - rest), got);
    if (LastDosError != 0) return false;
    if (got == 0) reader.ended = true;
    reader.length += got;
  }
  ++reader.lineNumber;
  if (!tooLong && reader.currentTool != 0 && ParseWrittenHole(text, line.x, line.y)) {
    line.kind = DrlLineKind::Hole;
    line.tool = reader.currentTool;
  } else {
    line = DecodeDrlLine(text, reader.currentTool);
    if (tooLong) line.kind = DrlLineKind::Malformed;
  }
  line.lineNumber = reader.lineNumber;
  return true;
}

}  // namespace

bool NextDrlLine(DrlReader& reader, DrlLine& line) {
  LastDosError = 0;
  FileBuffer& block = *reader.file->buffer;
  char* const data = reinterpret_cast<char*>(block.data);
  // The LF of a line that ended in CR, when it is in the block already: a
  // line cut at its CR by the search below (the first after every tool line)
  // must not keep the next one from the fast path.
  if (reader.afterCr && reader.position < reader.length) {
    if (data[reader.position] == '\n') ++reader.position;
    reader.afterCr = false;
  }
  // Nearly every line is a hole line just as the writer wrote it: parsed
  // where it stands, line end and all, without a search for its end.
  if (!reader.afterCr && reader.currentTool != 0 &&
      reader.length - reader.position >= kLongestHoleLine) {
    const char* at = data + reader.position;
    std::int32_t x = 0;
    std::int32_t y = 0;
    // The longest hole line fits, so eight bytes can be read from each
    // coordinate's digits on.
    if (*at++ == 'X' && TakeWrittenCoordinateFast(at, x) && *at++ == 'Y' &&
        TakeWrittenCoordinateFast(at, y) && at[0] == '\r' && at[1] == '\n') {
      reader.position = static_cast<std::size_t>(at + 2 - data);
      line.kind = DrlLineKind::Hole;
      line.tool = reader.currentTool;
      line.x = x;
      line.y = y;
      line.lineNumber = ++reader.lineNumber;
      return true;
    }
  }
  return NextLineOfAnyForm(reader, line);
}

DrlLine ReadDrlLine(DrlReader& reader) {
  DrlLine line;
  if (!NextDrlLine(reader, line)) {
    DrlLine end;
    end.lineNumber = reader.lineNumber;
    return end;
  }
  return line;
}

}  // namespace tavrin
