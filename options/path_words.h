// Command-line words that are host paths, as the shell writes them.
#pragma once

#include "textnum/short_string.h"

namespace tavrin {

// Contract: in an upper-cased command line (or dialog start line), a word
// that names a file (the input name, or the argument of -A, -G, -C, -R or -W) is a
// host path when the text before its last "/" is not empty and names an
// existing directory (case-insensitively, as every name is resolved): its
// "/" then separate directories, not words, and are written as "\". Every
// other "/" keeps the option language's meaning: "-MA/-SX2", "BOARD/MA" and
// DOS's "/MA /SX2" (no such directory before the "/"). Words are the parts
// between blanks; the line keeps its length.
String255 MarkPathWords(const String255& line);

}  // namespace tavrin
