// The spine of a run: start-up, gathering the run's settings, the conversion.
//
// main() calls the three steps once each, in this order, each handed what the
// one before it returned, and then EndRun. Every step may end the run
// (RunEnded thrown by EndRun or DirectExit).
#pragma once

#include <cstdint>
#include <vector>

#include "convert/conversion.h"
#include "convert/excellon_reader.h"
#include "dosfile/file_names.h"
#include "options/option_set.h"
#include "options/shell_words.h"
#include "textnum/short_string.h"

namespace tavrin {

// The integrity self-check of the built-in texts (banner, driver messages,
// usage screen, manual): false when any of them differs from what was built in.
bool BuiltInTextsIntact();
// The one line a damaged program shows instead of running.
void ReportDamagedProgram();

// What start-up found: the command line (upper-cased, path words marked) and
// whether it fitted, and the temporary directory for the first work file
// (ending in a backslash when not empty).
struct ProgramStart {
  String255 commandLine;
  bool commandLineTooLong = false;
  String255 tempDirectory;
  // The program file (DOS form, upper case): the usage screen's name, the
  // manual and a global configuration file are found from it.
  String255 programPath;
  // The names the shell gave whole, which the command line holds as markers,
  // and the arguments whose directory is not there (shell_words.h).
  std::vector<String255> names;
  std::vector<MissingDirectory> missingDirectories;
  // "--help" or "-h" was given: the usage screen, and nothing else.
  bool helpAsked = false;
};

// A run ready to convert: its settings and its board.
struct RunPlan {
  RunSettings settings;
  Board board;
  ExcellonFacts excellonFacts;  // an Excellon input: how its first section reads
};

// Ctrl-Break handler, DOS version test, banner, the three work buffers, the
// command line, the program's path, the temporary directory, word delimiters.
// "--version" ends the run here, before the banner, with the version lines.
ProgramStart StartUp();

// Options from the command line, the configuration file and the dialog start;
// the manual offer; the aperture file; the manual when asked for; the run's
// file names and the input look-up. Ends the run quietly when there is no input.
RunPlan GatherRunSettings(const ProgramStart& start);

// Run log, options block, progress line and clock, the conversion, the side
// files, tool table, warnings, travel, the closing "is created ... within ..." line.
void RunConversion(RunPlan& run);

// The capacities the three work buffers were given.
extern std::uint32_t ReadChannelCapacity;
extern std::uint32_t WriteChannelCapacity;
extern std::uint32_t LogBufferCapacity;

}  // namespace tavrin
