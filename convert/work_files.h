// Creating the run's work files without ever touching a file that is not the run's own.
#pragma once

#include "dosfile/buffered_file.h"
#include "textnum/short_string.h"

namespace tavrin {

// Sets file up for writing on buffer, emptied, and creates the file at name
// only if nothing is there; when the name is taken, tries siblings of the
// same form (TAVRIN.TMP, TAVRIN1.TMP, TAVRIN2.TMP, ..., TAVRI10.TMP ...) and
// leaves the name it got in name. On return LastDosError tells the outcome
// of the last attempt. created is set once the file is this run's own, so
// that only such a file is deleted at the end of the run.
void CreateWorkFileOnBuffer(BufferedFile& file, FileBuffer& buffer, String255& name, bool& created);

}  // namespace tavrin
