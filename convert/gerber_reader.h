// The Gerber reader: flashes of an RS-274-D photoplotter file become DrillHit records.
#pragma once

#include <cstdint>

#include "convert/aperture_table.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// Reads the whole file inputName into a new first work file (workName, left
// as the creation named it) with the apertures loaded, and returns what it
// recorded. Progress is reported against inputSize (0 draws nothing). Every
// error (file or input) ends the run and does not return.
HitSummary ReadGerber(const String255& inputName, String255& workName, const Apertures& apertures,
                      const RunSettings& settings, std::int64_t inputSize);

// Reads and checks a shape file (NAME.CAP); nothing is written. The
// summary's lowest X and Y tell the custom aperture's size.
HitSummary CheckShapeFile(const String255& name, const Apertures& apertures,
                          const RunSettings& settings);

// The start and the end of a read, shared by this reader and the extended
// Gerber one. StartRead opens the input on ReadChannel and, when hits are
// collected, creates the work file on WriteChannel (workName is left as the
// creation named it, and the run owns it from then on). CloseReadFiles
// closes what StartRead opened. A file error ends the run.
void StartRead(const String255& inputName, String255& workName, bool collectHits);
void CloseReadFiles(const String255& workName, bool collectHits);

}  // namespace tavrin
