// The names a run works with: the files of one conversion.
#pragma once

#include <string_view>

#include "textnum/short_string.h"

namespace tavrin {

// The files of one conversion, full DOS names in upper case. The run driver
// names them once the settings are complete and hands them down; a stage
// that makes a file under one of them leaves the name it really got here.
struct RunNames {
  String255 input;       // the board's file (Gerber or extended Gerber)
  String255 hits;        // the first work file: the hit records, in the temporary directory
  String255 drillText;   // the second work file: the drill text being built, beside the drill file
  String255 drill;       // the drill file the run produces, DrillFileNameOf(names)
  String255 drillNamed;  // the drill file as -W names it; empty: after the input
};

// The drill file of a run: the name -W gives (".DRL" added when it has no
// extension), else the input's drive, directory and base name with ".DRL".
String255 DrillFileNameOf(const RunNames& names);
// A file beside the drill file: the same name with extension (".SVG", ".XNC");
// given the drill file's name, the side file of the run.
String255 SideFileNameOf(const String255& name, std::string_view extension);

}  // namespace tavrin
