// Shortening the drilling path of a written drill text: each tool's coordinate lines reordered
// in place.
//
// Contract: drill is the open work file holding the whole drill text (the
// header, the tool groups, M30), read and written at its own offsets through
// the file layer. Only the order of the coordinate lines inside each tool
// group changes; the same lines are permuted, so every group keeps its bytes'
// length and the file its size. Each tool's path starts where the previous
// tool's ended (the first at 0,0). A tool of up to limits.inMemoryHits is ordered in
// memory; a larger one is sorted along a Hilbert curve in runs through
// scratch, an open work file whose content is no longer needed, and then
// improved in windows. A group holding a line the writer would not have
// written stays as it is. Failures end the run with the file's name.
#pragma once

#include <cstdint>

#include "dosfile/buffered_file.h"
#include "textnum/short_string.h"

namespace tavrin {

// How many holes of one tool are ordered in memory at once.
struct PathLimits {
  std::uint32_t inMemoryHits = 262144;  // a larger tool goes through sorted runs
  std::uint32_t windowHits = 65536;     // improved together along its Hilbert order
};

// The machine's travel in DRL units (0.0001 inch), from 0,0 through every hole.
struct TravelFigures {
  double before = 0.0;  // in the order the writer gave
  double after = 0.0;   // in the order the pass left
};

// Reorders the drill text in drill (see above); the travel before and after.
TravelFigures ShortenDrillPath(BufferedFile& drill, BufferedFile& scratch, PathLimits limits = {});

}  // namespace tavrin
