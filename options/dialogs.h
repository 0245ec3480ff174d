// The console dialogs: creating a missing configuration file, and the "-?" start prompt.
#pragma once

#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// Asks whether to create the configuration file configFile (the one the
// command line names), asks for each setting (into settings: the fixed
// options, the configuration values) and writes the six-line file in
// the current directory (Local) or beside the program (Global). Returns the
// path of the file it created. A "no", or the end of piped input, ends the run
// as a declined dialog; nothing is written then.
String255 ConfigDialog(const String255& configFile, RunSettings& settings);

// Asks for the input file name and options in one line and returns it,
// upper-cased; the run driver takes the file name and options from it. The
// end of piped input ends the run as a declined dialog.
String255 StartDialog();

}  // namespace tavrin
