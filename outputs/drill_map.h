// The drill map: the drill file drawn as an SVG picture, one circle per hole, to scale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/aperture_table.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "outputs/side_files.h"
#include "textnum/short_string.h"

namespace tavrin {

// Reads the drill text run.drillText back (ReadChannel) and draws it as plain
// SVG 1.1 into the side file's work file run.workName (WriteChannel,
// outputs/side_files.h), finished and closed for PublishSideFile, streamed: one element per hole,
// memory bounded by the number of distinct drills. Millimetres throughout (viewBox, and
// width/height that print 1:1); Y points up as on the board. Every hole is a
// circle of its drill diameter, filled in the colour of its drill; a drill of
// 0.000 is a red cross instead. A light outline frames the holes; a title
// names run.sourceName and the total; a legend gives per drill its tool
// numbers, D-codes, diameter and count. With drawPath every tool group's
// holes are joined by a thin line in drilling order. Every failure ends the
// run, leaving no map behind.
//
// What the reading adds (run.hits): for an Excellon input the legend names
// the file's own tools (T01, ...) where it names D-codes for the Gerber
// inputs; with a drill rack that changed sizes (run.drill.rackChanges) each
// bit's row lists the sizes it took with their holes; every slot left
// undrilled is a red outline of its width (run.slotDrills) from end centre to
// end centre, inside the frame, and one legend row counts them. A map
// without any of these is the same, byte for byte, as before they existed.
void WriteDrillMap(SideFileRun& run, bool drawPath);

// Per D-code of an undrilled slot of hits the diameter text of its drill as
// the drill file would write it without a rack (the drill scale and the
// metallization applied): the width the map draws it with. 256 entries, ""
// for the D-codes of no undrilled slot; no entries when there is none.
std::vector<String255> UndrilledSlotDrills(const HitSummary& hits, const Apertures& apertures,
                                           const RunSettings& settings);

// The fill of the n-th drill (0-based, in order of first use): a palette
// that stays apart for colour-blind eyes, repeated past its end.
std::string_view DrillColour(std::size_t n);
// The marker colour of a 0.000 drill.
inline constexpr std::string_view kZeroDrillColour = "#FF0000";

}  // namespace tavrin
