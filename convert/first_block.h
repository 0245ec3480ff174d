// A look at the input's first block before it is read: what kind of file it is.
#pragma once

#include <string_view>

#include "textnum/short_string.h"

namespace tavrin {

// What look says of the first block of the named input. A stream (not a
// plain file, never looked at in advance) and a missing file say false: the
// usual steps report them. Any other failure to open or read the file is the
// input's read error and ends the run with its message, so that it is not
// taken for a file of another kind. Leaves ReadChannel closed and
// LastDosError at 0.
bool FirstBlockSays(const String255& inputName, bool (*look)(std::string_view firstBlock));

}  // namespace tavrin
