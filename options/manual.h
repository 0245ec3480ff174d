// Writing the built-in manual to TAVRIN.DOC beside the program, and offering to do so.
#pragma once

#include "textnum/short_string.h"

namespace tavrin {

// Writes ManualText byte for byte into TAVRIN.DOC in the program's own
// directory, replacing an older file, and prints the path with " is created".
// A file error ends the run with its message.
void WriteManual(const String255& programPath);

// Offers to write the manual when the program file is newly installed or
// copied (its archive attribute is set) and no manual of the right size lies
// beside it or in the current directory. Yes or Enter writes it; No or Esc
// clears the archive attribute so that the question does not come again. The
// offer is made only at a terminal, and only when the program's directory is
// writable.
void OfferManual(const String255& programPath);

}  // namespace tavrin
