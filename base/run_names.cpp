// The run's file names: how the drill file and the side files are named after the input.
#include "base/run_names.h"

#include "dosfile/file_names.h"

namespace tavrin {

String255 ProgramPath;
String255 ProgramName;

String255 SideFileNameOf(const String255& input, std::string_view extension) {
  return SplitName(input.view(), kDrivePart | kDirectoryPart | kBasePart) + extension;
}

String255 DrillFileNameOf(const String255& input) {
  return SideFileNameOf(input, ".DRL");
}

}  // namespace tavrin
