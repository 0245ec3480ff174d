// The files written beside the drill file from its text (drill map, Excellon copy): made whole or
// not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "convert/drill_writer.h"
#include "outputs/drl_reader.h"
#include "textnum/short_string.h"

namespace tavrin {

// Contract: a side file is built in the second work file on WriteChannel
// (free again once the drill file is installed) and takes its name in one
// replacing rename, like the drill file, so a reader never sees it half
// written. From ClaimSideFile on, its name belongs to this run: if the run
// then fails, EndRun deletes whatever stands there (a file from an earlier
// run would no longer match the new drill file), except a read-only file,
// which is kept as the drill file is. Every failure ends the run.

// One run's making of its side files: the drill file they are drawn from,
// what the writer wrote into it, the input's name for their titles, and the
// second work file they are built in (its name as the creation leaves it).
struct SideFileRun {
  const String255& drillName;
  const String255& sourceName;
  const DrillResult& drill;
  String255& workName;
};

// The side files a run can make, one of each.
enum class SideFile : std::uint8_t { DrillMap, ExcellonCopy };
// Marks name as this run's file of the kind (replacing an earlier claim of
// the kind), to be deleted if the run fails from now on.
void ClaimSideFile(SideFile kind, const String255& name);
// Creates the second work file for writing on WriteChannel, checked.
void CreateSideWorkFile(SideFileRun& run);
// Appends text of any length to the side file being built, checked.
void WriteSideText(SideFileRun& run, std::string_view text);
// Closes the second work file and renames it to name, replacing a file there,
// checked under name.
void PublishSideFile(SideFileRun& run, const String255& name);
// Reads the drill file back on ReadChannel and hands each tool and hole line
// to each, in the file's order; ends at "M30" or the end of the text. A read
// failure or a line the drill writer never writes ends the run.
void ReadDrillFileBack(const SideFileRun& run, const std::function<void(const DrlLine&)>& each);
// EndRun's step after a failed run: deletes every claimed side file.
void DeleteClaimedSideFiles();

}  // namespace tavrin
