// Creating the run's work files without ever touching a file that is not the run's own.
#pragma once

#include "dosfile/buffered_file.h"
#include "textnum/short_string.h"

namespace tavrin {

// Sets file up for writing on buffer, emptied, and creates the file at name
// only if nothing is there; when the name is taken, tries siblings of the
// same form (TAVRIN.TMP, TAVRIN1.TMP, TAVRIN2.TMP, ..., TAVRI10.TMP ...) and
// leaves the name it got in name. On return LastDosError tells the outcome
// of the last attempt. Once the file is this run's own the run owns its
// name (OwnRunFile), so that only such a file is deleted at the end of the run.
// Where the file system allows it the file has no name on disk (it vanishes
// with the process, also when the process is killed); its name is the run's
// and reaches it (host::DosCreateWork). Every output file of a run is made so:
// created here, given its name by PublishWorkFile, or dropped by
// DiscardWorkFile at the end of the run.
void CreateWorkFileOnBuffer(BufferedFile& file, FileBuffer& buffer, String255& name);

// Gives the finished work file workName (closed) the name finalName in one
// step, replacing an older file there, which stays whole until then; a
// read-only one is kept and the answer is 5. On success the run disowns
// workName: the file belongs to its name now. LastDosError tells the outcome.
void PublishWorkFile(const String255& workName, const String255& finalName);

// Discards the run's work file when the run owns it, by what the run created
// (never another file that has come to that name), and disowns it.
// LastDosError tells the outcome; nothing is printed.
void DiscardWorkFile(const String255& workName);

}  // namespace tavrin
