// The shell's arguments as one command line: a name that holds blanks or "/" stays one name.
#pragma once

#include <string>
#include <vector>

#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// An argument with a "/" whose directory is not there, kept to say so when
// the line is rejected: "NOSUB/BOARD" and its directory "NOSUB".
struct MissingDirectory {
  String255 argument;
  String255 directory;
  // Split as DOS would, a piece after a "/" becomes an option that names a
  // file which is not there ("-Gx/run.log": "/RUN.LOG" is the rack file
  // UN.LOG): the argument was meant as a path, and the line is rejected.
  bool misread = false;
};

// The command line made of the shell's arguments.
struct ShellCommandLine {
  // Upper-cased, path words marked (MarkPathWords), each name standing as
  // its marker: a control code and its number in names.
  String255 line;
  // The options did not fit 255 characters; names do not count.
  bool tooLong = false;
  // The names, upper-cased, "/" written as "\" and every blank as code 255
  // (the DOS view of a blank in a host name, which the program keeps).
  std::vector<String255> names;
  std::vector<MissingDirectory> missingDirectories;
};

// Contract: arguments are the shell's words in code page 866. One is a name,
// kept whole whatever it holds, when it names an existing file (as given or
// with the default extension) or the text before its last "/" names an
// existing directory, and it stands where a name is read: the first
// argument (unless it starts with "-"), the rest of an "-A", "-G", "-C" or
// "-W" argument, or the argument after a lone "-A", "-G", "-C" or "-W"
// (the two then read as one word). Every other argument is joined behind a
// blank as DOS's command line was and split at blanks and "/" as before.
ShellCommandLine CommandLineOfArguments(const std::vector<std::string>& arguments);

// The text with every name marker replaced by its name.
String255 WithShellNames(const String255& text, const std::vector<String255>& names);
// The file names of the options (aperture file, run log, configuration file,
// drill file) with their markers replaced.
void PutShellNames(OptionSet& options, const std::vector<String255>& names);

}  // namespace tavrin
