// Creating the run's work files without ever touching a file that is not the run's own.
#pragma once

#include "dosfile/buffered_file.h"
#include "textnum/short_string.h"

namespace tavrin {

// Creates name on file (set up and unopened) only if nothing is at that
// name; when the name is taken, tries siblings of the same form (TAVRIN.TMP,
// TAVRIN1.TMP, TAVRIN2.TMP, ..., TAVRI10.TMP ...) and leaves the name it got
// in name. On return LastDosError tells the outcome of the last attempt.
void CreateWorkFile(BufferedFile& file, String255& name);

}  // namespace tavrin
