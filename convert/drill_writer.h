// The drill file writer: the hits in their output order as DRL text, and what it wrote.
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_path_pass.h"
#include "convert/drill_rack.h"
#include "convert/hit_sorter.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// One tool line of the drill file and the holes under it.
struct DrillTool {
  std::uint32_t number = 0;  // T<number>, from 1; with a rack the bit's
  std::uint8_t dcode = 0;    // the D-code it drills (with a rack, the first of its bit's)
  std::int32_t count = 0;    // its hole lines
};

// The smallest box, in DRL units, that holds a set of holes; empty until the first.
struct HoleExtent {
  std::int32_t minX = INT32_MAX;
  std::int32_t maxX = INT32_MIN;
  std::int32_t minY = INT32_MAX;
  std::int32_t maxY = INT32_MIN;
  void Include(std::int32_t x, std::int32_t y) {
    minX = x < minX ? x : minX;
    maxX = x > maxX ? x : maxX;
    minY = y < minY ? y : minY;
    maxY = y > maxY ? y : maxY;
  }
  bool Holds(std::int32_t x, std::int32_t y) const {
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
  }
  bool Empty() const { return minX > maxX; }
};

// What the writer wrote: the tool table, the drill map, the Excellon copy and
// the travel line take it from here.
struct DrillResult {
  std::vector<DrillTool> tools;  // in the file's order; chaotic order repeats a D-code
  // Per D-code the text after "C" of its tool lines, set for every D-code written.
  std::vector<String255> diameterText = std::vector<String255>(256);
  // Per D-code the first tool number it was given (with a rack, its bit's); 0 = not written.
  std::vector<std::uint32_t> firstTool = std::vector<std::uint32_t>(256);
  // Per D-code of a tool line (DrillTool::dcode) the extent of the holes
  // written under its tool lines: the drill map's frame without a pass of its own.
  std::vector<HoleExtent> extent = std::vector<HoleExtent>(256);
  std::int32_t holes = 0;               // hole lines written
  bool pathShortened = false;           // -O: the path pass reordered each tool's holes
  TravelFigures travel;                 // its figures, when it did
  std::vector<RackChange> rackChanges;  // the sizes the rack's bits changed
};

// Writes the drill text of hits into the second work file names.drillText
// in the order of plan (record order when it planned none), with the path
// shortened when the settings ask for it, then renames it to names.drill in
// one step, replacing an older drill file. Every failure ends the run and
// leaves an older drill file as it was; so does a first work file that holds
// fewer records than the reader counted. The drill of a D-code is its
// aperture's times the drill scale, plus the metallization when asked for
// and the file is not non-plated. With a rack the fit gives each D-code its
// bit's number and diameter, and the D-codes of one bit that follow one
// another in the plan (or in record order) are one tool.
DrillResult WriteDrillFile(RunNames& names, const HitSummary& hits, const SortPlan& plan,
                           const Apertures& apertures, const RunSettings& settings,
                           const RackFit& fit = {});
// WriteDrillFile in its two steps, so that what is made from the drill text
// can be made (and refused) before anything outside the run changes: the
// text, finished and closed in the second work file names.drillText, with
// names.drill set to the name it will take; then the one rename.
DrillResult WriteDrillText(RunNames& names, const HitSummary& hits, const SortPlan& plan,
                           const Apertures& apertures, const RunSettings& settings,
                           const RackFit& fit = {});
void PublishDrillFile(const RunNames& names);

}  // namespace tavrin
