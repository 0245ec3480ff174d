// The drill rack: the bits a machine holds, read from its rack file, and each drill snapped to one.
//
// A rack file is text, one bit a line ("T07 1.0 -0.05 +0.10": magazine
// place, diameter with an optional unit mm, in or mil, and the tolerance
// below and above in the same unit), besides "TOLERANCE 0.05" (the file's
// tolerance either way for the bits without their own, 0.05 mm unless
// said), and "ROUND NEAREST" (the default), "ROUND UP" or "ROUND DOWN".
// ";" starts a comment, blank lines are ignored, letter case is free.
//
// The rack is read with the settings (a value of the Board); the fit of one
// board's drills to it is made after the reading, before anything is
// written, and steers the sorter (the tools' order is the bits') and the
// writer (the bits' T numbers and diameters, one tool for all the drills of
// one bit).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "convert/aperture_table.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "textnum/real6.h"
#include "textnum/short_string.h"

namespace tavrin {

// How a drill inside several bits' windows chooses among them.
enum class RackRounding : std::uint8_t {
  Nearest,  // the nearest bit; of two as near, the smaller
  Up,       // the smallest bit not smaller than the drill (press-fit, plated holes)
  Down,     // the largest bit not larger than the drill
};

// One bit of the rack; sizes in millimetres.
struct RackBit {
  std::uint8_t number = 0;  // T<number>, 1 to 99: its magazine place
  long double diameter = 0;
  long double minus = -1;  // how much smaller a drill it takes; negative: the file's tolerance
  long double plus = -1;   // how much larger; negative: the file's tolerance
};

// A rack file as read; given is false for a run without one (-RN).
struct Rack {
  bool given = false;
  std::vector<RackBit> bits;  // in the file's order
  RackRounding rounding = RackRounding::Nearest;
  long double tolerance = 0.05L;  // mm, either way
};

// Reads one line of a rack file (without its line end) into rack; false
// when the line is not one of the rack file's forms or repeats a T number.
bool ReadRackLine(std::string_view line, Rack& rack);

// Reads the rack file name into rack. Returns "" on success, else the
// name, " (line ", its number, ": ", the offending line as read, ")!". A
// file that cannot be opened or read ends the run.
String255 LoadRackFile(const String255& name, Rack& rack);

// The bit the rack's rounding gives a drill of diameter millimetres among
// the bits whose window holds it; nullptr when none does.
const RackBit* ChooseBit(const Rack& rack, long double diameter);

// The drill of a D-code as it is drilled: its aperture's times the drill
// scale, plus the metallization when asked for and the file is not
// non-plated; a sum too large ends the run at the reading's end.
Real6 FinishedDrill(const Apertures& apertures, std::uint8_t dcode, const HitSummary& hits,
                    const RunSettings& settings);

// One source size that a bit took and that is not already the bit's size.
struct RackChange {
  long double source = 0;    // mm, the drill as it was asked for
  std::uint8_t number = 0;   // the bit's T number
  long double diameter = 0;  // the bit's diameter, mm
  String255 diameterText;    // the bit's diameter as the drill file writes it
  std::int32_t holes = 0;    // holes of that size
};

// The fit of one board's drills to the rack.
struct RackFit {
  bool used = false;  // a rack was given; everything below is then set
  // Per D-code with holes: its tool number (the bit's, or for a drill of
  // 0.000, which no bit takes, the lowest numbers the rack leaves free in
  // D-code order), the bit's diameter (0 for such a drill) and the diameter
  // text of its tool lines.
  std::array<std::uint32_t, 256> toolNumber{};
  std::array<long double, 256> bitDiameter{};
  std::vector<String255> diameterText;  // 256 entries when used
  // The sizes that changed, by the bits' diameters, then T numbers, then the source size.
  std::vector<RackChange> changes;
};

// Fits every drill of the board to the rack (an unused fit without one).
// A drill that no bit takes is named, with its D-codes and holes, in a
// line "No drill in the rack for 2.500 mm (D14, 12 holes)!" of its own, and
// the run then ends with status 1 before the drill file is begun.
RackFit FitToRack(const Rack& rack, const HitSummary& hits, const Apertures& apertures,
                  const RunSettings& settings);

// The text of a refusal, without its line end.
String255 RackRefusalText(const String255& diameterText, const std::vector<std::uint8_t>& dcodes,
                          std::int32_t holes);

}  // namespace tavrin
