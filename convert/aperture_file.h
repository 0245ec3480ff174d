// The aperture file: the D-codes' shapes and sizes, as PCGERBER writes them, read into the table.
#pragma once

#include "convert/aperture_table.h"
#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// Reads the aperture file name into apertures, checking every custom
// aperture's NAME.CAP with the Gerber reader (its size is what the shape
// draws below the origin). Returns "" on success, else the name, " (", the
// offending line as read, ")!"; a custom aperture named like a device (CON,
// AUX, NUL...) is such a line. A file that cannot be opened or read ends the
// run. The line end of the last line read goes into settings.
String255 LoadApertureFile(const String255& name, Apertures& apertures, RunSettings& settings);

}  // namespace tavrin
