// The benchmark boards of the drilling path, and the outside solver's reference paths for them.
//
// The boards are drawn with a generator whose numbers are the same on every
// standard library (the library's distributions and shuffle are not), so
// that they match the reference paths computed for them once by
// scripts/path_reference.py, which draws the same numbers. The lengths are
// kept in convert/testdata/path_reference.txt.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/drill_path.h"

namespace testkit {

enum class PathBoard { kRandom = 0, kParts = 1, kGrid = 2 };

// The holes of one tool in the order a CAD output would give them, behind the
// start at 0,0, in DRL units (0.0001 inch) on a board of about 10 by 8 inches:
// vias anywhere; parts of two pin rows placed in rows; a square grid.
std::vector<tavrin::PathPoint> MakePathBoard(PathBoard board, std::int64_t holes);

// The reference path's length for these stops (a board made above), 0 when
// none is stored for it.
double ReferencePathLength(PathBoard board, const std::vector<tavrin::PathPoint>& stops);

}  // namespace testkit
