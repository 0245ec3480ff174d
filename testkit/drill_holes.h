// Holes as the tests read them back: from a written drill file and from gerbv's export of an input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// One hole: position in millionths of an inch, diameter in mm.
struct Hole {
  std::int64_t x = 0;
  std::int64_t y = 0;
  double mm = 0;
};

// The order of holes on the drill file's grid of 0.0001 inch, so that a
// reading a few millionths off still pairs with its hole.
bool ByPlace(const Hole& a, const Hole& b);

// The holes of a drill file: "TnC<mm>" gives a tool, "X<n>Y<n>" a hole in
// 0.0001 inch of the current tool.
std::vector<Hole> DrlHoles(const std::string& drl);

// The flashes of gerbv's RS-274X export: inch with six decimals, apertures
// "%ADDnn<shape>,<inch>X...*%", "G54Dnn*" before the flashes that use one.
// Each flash is sized as the program drills its aperture: the hole of a pad
// that has one, else a circle's diameter, a rectangle's or an obround's
// shorter side, a polygon's inscribed circle.
std::vector<Hole> GerbvFlashes(const std::string& gerber);

}  // namespace testkit
