// The extended Gerber reader: drill files that carry their own format, units and apertures.
//
// An input whose first block holds a "%" is extended Gerber (RS-274X, with or
// without X2 attributes); every other input goes to ReadGerber unchanged. The
// reader fills the aperture table from the file's %AD definitions (diameters
// in millimetres), converts every coordinate exactly to the drill file's unit
// of 0.0001 inch and appends one hit per flash, or per linear draw of zero
// length, to the first work file, as ReadGerber does. Lines and frames are
// counted as ReadGerber counts them (every "*" ends a frame, inside %...%
// too); a construct it does not understand ends the run with the input-error
// messages, located at the "*" that ends the frame holding it.
#pragma once

#include <cstdint>

#include "convert/aperture_table.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// True when the first block of the named file (the first read of it into
// ReadChannelBlock) holds a "%". A stream is never peeked (its bytes pass once),
// and a missing file is not extended: the usual steps report it.
// Any other failure to open or read it is a read error of the input and ends
// the run. Otherwise leaves LastDosError at 0 and ReadChannel closed.
bool InputIsExtendedGerber(const String255& inputName);

// Reads the whole extended Gerber file into a new first work file (workName,
// left as the creation named it), fills apertures from the file's own
// definitions and returns what it recorded and what the file said of itself
// (a file whose %TF.FileFunction says NonPlated gets no metallization from
// the writer). Progress is reported against inputSize. Every error ends the
// run and does not return.
HitSummary ReadExtendedGerber(const String255& inputName, String255& workName, Apertures& apertures,
                              const RunSettings& settings, std::int64_t inputSize);

}  // namespace tavrin
