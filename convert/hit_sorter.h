// Hit sorting: the tools' order and where each tool's hits begin, planned from the reader's notes.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/aperture_table.h"
#include "convert/drill_rack.h"
#include "convert/hit_summary.h"
#include "dosfile/buffered_file.h"
#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// The key by which tools are ordered (ascending or descending, ties to the
// lowest D-code): the D-code's diameter rounded half to even, taken as an
// unsigned 16-bit number, so that a negative size sorts above every positive one.
// For extended Gerber input it is the diameter itself.
long double ToolSortKey(const Apertures& apertures, std::uint8_t dcode, bool extended);

// One tool of the sorted output: its hits in record order from start to the
// last one, then from the first one up to start, wrapping.
struct ToolPlan {
  std::uint8_t dcode = 0;
  std::int32_t start = 0;       // record number of its first hit in output order
  std::int32_t count = 0;       // its hits
  std::int64_t lineBytes = 0;   // the length of all its hole lines
  std::int64_t earlyBytes = 0;  // the length of the lines of its hits before start
};

// The sorter's answer: the tools in output order. Empty when nothing was
// planned (chaotic order, fewer than two hits): the writer then takes the
// hits in record order.
struct SortPlan {
  std::vector<ToolPlan> tools;
};

// Orders the tools by the settings' sortOrder and finds where each one's
// hits begin: each tool starts with its first hit after the last hit of the
// tool before it, wrapping to the start of the file. Reads the work file
// workName on ReadChannel; every file failure ends the run, and so does a
// work file that holds fewer records than the reader counted (a read error
// of the work file). With a rack the tools are ordered by the diameters of
// their bits (then their T numbers, then as without a rack), so that the
// D-codes of one bit stand side by side and the writer makes them one tool.
SortPlan SortHits(const HitSummary& hits, const String255& workName, const Apertures& apertures,
                  const RunSettings& settings, const RackFit& fit = {});

// Reads records first .. first + count - 1 (from 1) of the work file open on
// file (name, holding records records) into memory, count * kDrillHitSize
// bytes; a short file ends the run with a read error of name.
void ReadHitRecords(BufferedFile& file, const String255& name, std::int32_t records,
                    std::int32_t first, std::int32_t count, unsigned char* memory);

}  // namespace tavrin
