// The process as a new run finds it, for runs inside a test or fuzz process.
#pragma once

namespace testkit {

// Contract: pairs the read, write and log channels with their buffers, each
// buffer emptied and given a block of the full capacity that lasts as long
// as the process, and each channel initialised in read mode, as the start of
// a run finds them. A channel still open is not closed: the caller closes it
// first. Needs neither GoogleTest nor a test fixture, so that the fuzz
// targets share it.
void PairRunBuffers();

// Everything process-wide that a run leaves behind, back to a process's
// start, each by its owner's reset (the list of process-wide state in
// HACKING.md): open channels closed, the buffers paired, the run's end (status,
// error reported, files owned), the console's log copy, the DOS error code,
// the number format and the word delimiters of a run. What a conversion itself
// needs comes as values and needs no reset.
void StartFreshRun();

}  // namespace testkit
