// The summary screens around a conversion: the options block, the tool table, the warnings, the
// travel, the elapsed time.
//
// All text goes through the console messages, so that it reaches the run log
// while mirroring is on. The options block shows two items to a line (the
// second from column 35); the tool table lines its values up on tab stops.
#pragma once

#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "convert/excellon_reader.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "textnum/real6.h"
#include "textnum/short_string.h"

namespace tavrin {

// The framed "Options" block of the settings in force; an extended input
// takes its apertures from the file.
void ShowOptions(const RunSettings& settings, bool extended);
// The same for an Excellon input: in the apertures' place the line of how
// its numbers are read, each fact with its source.
void ShowOptions(const RunSettings& settings, const ExcellonFacts& facts);
// That line: "Excellon: METRIC, trailing zeros kept, 3.3 (line 4)" when one
// source gave everything, else "Excellon: INCH (-X), TZ (line 3), 2.4 (by
// unit)"; within the block's 70 columns.
String255 ExcellonFormatLine(const ExcellonFacts& facts);
// After an item of the options block: to column 35 when the cursor stands in
// column 33 or before, otherwise to a new line.
void NextOptionSlot();

// The value with 10 decimals, trailing zeros and then a trailing "." removed:
// 10 gives "10", 0.025 gives "0.025". Leaves NumberFormat's decimals at 255.
String255 ShortNumber(const Real6& value);

// The framed "File Information" table: one row per drill tool (number, drill
// diameter, hits) as the writer wrote them, then the total.
void ShowToolTable(const DrillResult& drill);

// The line of one size a rack's bit changed, without its line end:
// "Rack: 1.0017 mm -> T07 1.000 (-0.0017), 24 holes".
String255 RackChangeLine(const RackChange& change);
// Those lines after the tool table, one per changed size; none without a rack.
void ShowRackChanges(const DrillResult& drill);

// One warning line after the tool table, on the screen and in the run log,
// ended as the table's lines are (CR LF). The text is the whole line,
// "Warning: " included.
void ShowWarning(const String255& text);
// Directly after the tool table: "Warning: D20 has no size (tool T2)!" for
// every D-code written with a drill of no real size (not described by the
// aperture file, or a size of 0 or below), with the first tool number it
// got, in the order of those numbers.
// An Excellon input names its own tools (sourceTools, per D-code): each of
// them is named in the D-code's place, "Warning: T05 has no size (tool T2)!".
void ShowSizeWarnings(const Apertures& apertures, const DrillResult& drill,
                      const std::vector<String255>* sourceTools = nullptr);
// The lines after those, from what the reader found: for an input of draws
// and no hole at all, "Warning: no holes, 2354 draws: is this a drill
// drawing?"; for an extended file one line per flashed D-code that is not
// round, the count of ignored draws, and the non-plated note when -MM was
// asked for. Nothing for a run that has nothing to say.
void ShowReaderWarnings(const HitSummary& hits, const RunSettings& settings);

// The units check, for every input: "Warning: holes span 2540 x 1800 mm,
// check the units!" when the holes spread over more than 1,000 mm on either
// axis, and "Warning: drill 20.320 mm, check the units!" for a drill above
// 10 mm (the largest), as a wrong unit or scale makes them.
void ShowUnitWarnings(const HitSummary& hits, const DrillResult& drill);

// "Travel: 48812 mm, optimized 5805 mm (11.9%)": whole millimetres, the
// share with one decimal (100.0% when there was no travel at all).
String255 TravelLine(const TravelFigures& travel);
// The travel line behind the warnings, when the path was shortened.
void ShowTravel(const DrillResult& drill);

// The time in words: "1 hour ", "2 minutes 5 seconds", "0 seconds"...
void ShowElapsedTime(const Real6& seconds);

}  // namespace tavrin
