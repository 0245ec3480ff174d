// Generated boards for tests and benchmarks: a Gerber file of many flashes and its aperture file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct BoardRecipe {
  std::int64_t flashes = 1000000;  // holes on the board
  int apertures = 100;             // D-codes in use, 1 to 246, in aperture-file order
  int longestRun = 20;             // flashes of one aperture in a row: 1 to this many
  std::uint32_t seed = 1;          // the same seed gives the same board
};

// The D-codes of the first count aperture-file positions (the wheel order:
// D10..D19, D70, D71, D20..D29, D72, D73, D30..).
std::vector<int> WheelDCodes(int count);

// An aperture file for recipe: round apertures whose sizes repeat every 40
// D-codes, so that several D-codes share a diameter.
std::string ApertureFileText(const BoardRecipe& recipe);

// Writes the Gerber file (flashes at random points in runs of random length
// over the apertures in random order, CR LF lines, a final M02) and the
// aperture file. The Gerber text is written as it is made, so a board of any
// size costs little memory.
void WriteBoard(const BoardRecipe& recipe, const std::string& gerberPath,
                const std::string& aperturePath);

}  // namespace testkit
