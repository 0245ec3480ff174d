// The configuration file TAVRIN.CFG: where it is looked for, and how it is read.
//
// The file is plain text, keywords in any case and lines in any order:
// CONFIGURE TAVRIN <version> (required), OPTIONS <options>, METALLIZATION <mm>,
// EXTENDED FILE <extension>, LOG SIZE <bytes>, COMMENT <text>. Its options line
// goes into the settings' option record; the rest into their ConfigValueSet.
#pragma once

#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// The path to read: the name itself (relative to the current directory) when a
// file of that name exists, else the name completed with the program's own
// drive and directory when that exists, else the path under which the
// configuration dialog creates the file (the dialog may end the run instead).
String255 FindConfigFile(const String255& name, RunSettings& settings);
// The path FindConfigFile would read without asking: the name itself or the
// name beside the program; empty when neither exists.
String255 ExistingConfigFile(const String255& name, const String255& programPath);

// Finds the file named configFile, stores the path found there, and reads
// the file into settings (its line end too). Returns the error text, empty when the file was
// accepted: "<path> (<word 1 of the bad line>...)!" for a bad line, and
// "<path> (CONFIGURE...)!" when no valid version line was seen. DOS errors
// while opening or reading end the run through CheckDosError.
String255 ReadConfigFile(String255& configFile, RunSettings& settings);

}  // namespace tavrin
