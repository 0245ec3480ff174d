// The Excellon reader: the drill files CAD tools write by default, read into the same hit records.
//
// An Excellon file is line by line: a header (M48 to "%" or M95) with the
// unit, the zeros the numbers keep, the digits and the tools' sizes, then
// the body with tool selections and coordinates, to M30. Its number format
// is taken from -X, the header's INCH or METRIC line (M71, M72), then a
// format comment of the kind KiCad and Altium write, then the unit's usual
// digits; a number that none of them tells how to read ends the run with
// "Unknown number format", never a guess. Every distinct final drill gets a
// D-code of its own (10 to 255) in the board's apertures, round, its size in
// millimetres, so that the sorter and the writer treat it as the extended
// reader's; the file's own tool names for each D-code go into the summary.
// Lines are counted as the Gerber readers count them (a run of CR and LF
// ends one line); there are no frames, so an error names its line alone.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/aperture_table.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// True when the first block of the named regular file reads as Excellon: no
// "*" stands before its first coordinate, and before that coordinate it
// holds M48, an INCH or METRIC line, M71 or M72, or a tool word Tnn. A
// stream is never peeked, and a file that cannot be opened is not Excellon.
// Leaves LastDosError at 0 and ReadChannel closed.
bool InputIsExcellon(const String255& inputName);

// Where a fact of the number format came from.
inline constexpr std::int32_t kFactNotGiven = 0;
inline constexpr std::int32_t kFactFromOption = -1;  // -X
inline constexpr std::int32_t kFactByUnit = -2;      // the unit's usual digits
inline constexpr std::int32_t kFactFromFile = -3;    // to be read from a stream as it comes
// Otherwise a fact's source is the line that gave it.

// How the first section's numbers are read: each fact with its source.
struct ExcellonFacts {
  ExcellonUnit unit = ExcellonUnit::Unknown;
  ExcellonZeros zeros = ExcellonZeros::Unknown;
  int integers = 0;  // with decimals, 0 while not known
  int decimals = 0;
  std::int32_t unitSource = kFactNotGiven;
  std::int32_t zerosSource = kFactNotGiven;
  std::int32_t digitsSource = kFactNotGiven;
};

// The facts of the first section as far as its first coordinate: of a
// regular file read from its start (quietly: an error is the read's to
// report), of a stream only what -X gives, the rest to be read as it comes.
ExcellonFacts LookAtExcellonFormat(const String255& inputName, const RunSettings& settings);

// A tool list, named with -A for an Excellon input: sizes for the tools that
// the drill file uses without defining them (some CAD tools keep them only
// in a comment or a file of their own). Each size as written, in its unit;
// one without a unit is in the drill file's own unit, known at the hole.
enum class ListedUnit : std::uint8_t { DrillFiles, Millimetre, Inch, Mil };
struct ListedTool {
  int number = 0;
  ListedUnit unit = ListedUnit::DrillFiles;
  std::int64_t digits = 0;  // the size's digits, decimals among them
  int decimals = 0;
};
struct ExcellonToolList {
  std::vector<ListedTool> tools;  // the first line of a tool number counts
};

// Reads a tool list: lines "Tnn <diameter>[mm|in|mil]", in any case; every
// other line is ignored. A missing file is an empty list (a configuration's
// "-A" may name an aperture file that is not there); one that cannot be read
// ends the run.
ExcellonToolList LoadExcellonToolList(const String255& name);

// Reads the whole Excellon file into a new first work file (workName, left
// as the creation named it), fills apertures with one round entry per final
// drill and returns what it recorded and what the file said of itself.
// Progress is reported per line against inputSize. Every error ends the run
// and does not return.
// A tool the file selects but never sizes takes its size from toolList.
HitSummary ReadExcellon(const String255& inputName, String255& workName, Apertures& apertures,
                        const RunSettings& settings, std::int64_t inputSize,
                        const ExcellonToolList& toolList = ExcellonToolList{});

}  // namespace tavrin
