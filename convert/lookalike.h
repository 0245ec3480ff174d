// What an input that is no drill data looks like: the line that tells a user which file it is.
#pragma once

#include <string_view>

#include "textnum/short_string.h"

namespace tavrin {

// The line said after an error in an input that looks like a file of another
// kind, from its first bytes: "This looks like an SVG picture (<svg on line
// 2).", the same for a DRL drill file, an Excellon drill file and a ZIP
// archive; empty when it looks like none of them.
String255 LookalikeOf(std::string_view firstBytes);

// LookalikeOf the first block of the named file; empty for a stream, which
// is never looked at in advance, and for a file that cannot be read (the
// usual steps report that). Leaves LastDosError at 0 and ReadChannel closed.
String255 LookalikeOfFile(const String255& inputName);

}  // namespace tavrin
