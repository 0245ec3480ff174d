// The aperture table: shape, size and drill diameter of every D-code from 10 to 255.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/errors.h"
#include "textnum/real6.h"
#include "textnum/short_string.h"

namespace tavrin {

inline constexpr int kFirstDCode = 10;
inline constexpr int kLastDCode = 255;
inline constexpr std::uint8_t kCustomShape = 6;  // an aperture drawn by its NAME.CAP file

// One D-code's aperture.
struct ApertureEntry {
  Real6 diameter;          // in aperture-file units; 0 for an undefined D-code
  std::uint8_t shape = 0;  // 0 to 8 from the aperture file; 0 = undefined
  std::int16_t size1 = 0;  // first size from the aperture file
  std::int16_t size2 = 0;  // second size from the aperture file
};

// A board's apertures, from its aperture file or from the extended Gerber
// file itself; every entry zero to begin with.
struct Apertures {
  std::array<ApertureEntry, kLastDCode - kFirstDCode + 1> entries{};
  // The highest aperture position the file may fill: its count plus 9; 9 before reading.
  std::uint8_t highestPosition = 9;
  // The shape files (NAME.CAP) the aperture file named, each once, as it
  // named them for opening.
  std::vector<String255> shapeFiles;

  // The entry of a D-code, or nullptr for the D-codes 0 to 9, which have none.
  ApertureEntry* For(int dcode) {
    if (dcode < kFirstDCode || dcode > kLastDCode) return nullptr;
    return &entries[static_cast<std::size_t>(dcode - kFirstDCode)];
  }
  const ApertureEntry* For(int dcode) const {
    if (dcode < kFirstDCode || dcode > kLastDCode) return nullptr;
    return &entries[static_cast<std::size_t>(dcode - kFirstDCode)];
  }
};

// The diameter of every defined entry from its sizes.
void DeriveDiameters(Apertures& apertures);
// The entry's diameter times the drill scale, without metallization; a
// product too large ends the run with NumberOverflowAfterScale at place.
Real6 DrillDiameter(const Apertures& apertures, std::uint8_t dcode, const Real6& scaleDrill,
                    const ReadPlace& place);

}  // namespace tavrin
