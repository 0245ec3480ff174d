// The run's file names: how the drill file and the side files are named after the input.
#include "base/run_names.h"

#include "dosfile/file_names.h"

namespace tavrin {

String255 SideFileNameOf(const String255& name, std::string_view extension) {
  return SplitName(name.view(), kDrivePart | kDirectoryPart | kBasePart) + extension;
}

String255 DrillFileNameOf(const RunNames& names) {
  if (names.drillNamed.empty()) return SideFileNameOf(names.input, ".DRL");
  return CompleteName(names.drillNamed.view(), ".DRL");
}

}  // namespace tavrin
