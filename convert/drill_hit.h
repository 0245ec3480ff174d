// One hit as the first work file holds it: a 9-byte record of D-code and scaled position.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// One hit as a 9-byte little-endian record of the first work file; record k
// (from 1) lies at byte 9 * (k - 1). The position is already scaled to the
// drill file's units, so the writer only formats it.
struct DrillHit {
  std::uint8_t dcode = 0;
  std::int32_t x = 0;  // scaled, -999,999..999,999
  std::int32_t y = 0;  // scaled, -999,999..999,999
};

inline constexpr std::size_t kDrillHitSize = 9;

// The record's bytes in the work file, and back.
inline void EncodeDrillHit(const DrillHit& hit, unsigned char* bytes) {
  bytes[0] = hit.dcode;
  const auto x = static_cast<std::uint32_t>(hit.x);
  const auto y = static_cast<std::uint32_t>(hit.y);
  for (int i = 0; i < 4; ++i) {
    bytes[1 + i] = static_cast<unsigned char>(x >> (8 * i));
    bytes[5 + i] = static_cast<unsigned char>(y >> (8 * i));
  }
}
inline std::int32_t DrillHitField(const unsigned char* at) {
  return static_cast<std::int32_t>(
      static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
      (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24));
}
inline DrillHit DecodeDrillHit(const unsigned char* bytes) {
  return DrillHit{bytes[0], DrillHitField(bytes + 1), DrillHitField(bytes + 5)};
}

}  // namespace tavrin
