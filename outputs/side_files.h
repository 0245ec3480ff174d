// The files written beside the drill file from its text (drill map, Excellon copy): made whole or
// not at all, never older than the drill file beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/drill_writer.h"
#include "convert/hit_summary.h"
#include "outputs/drl_reader.h"
#include "textnum/short_string.h"

namespace tavrin {

// Contract: a side file is drawn from the drill text this run wrote, read
// through its second work file before that takes the drill file's name, so
// that no other run that replaces the drill file meanwhile can change what
// it shows. It is built in a work file of its own on WriteChannel, closed
// and kept unnamed until the run installs the set: the older side files
// removed first, then the drill file, the map and the copy, each in one
// replacing rename, so a reader never sees one half written and never an
// older map beside a newer drill file. From ClaimSideFile on, its name
// belongs to this run: if the run then fails, EndRun deletes whatever stands
// there (a file from an earlier run would no longer match the new drill
// file), except a read-only file, which is kept as the drill file is. Every
// failure ends the run.

// One side file's making: the drill text it is drawn from, what the writer
// wrote into it, the input's name for its title, and its own work file (its
// name as the creation leaves it). What the reading told that the drill text
// cannot (an Excellon file's own tool names, the slots left undrilled) comes
// from hits; slotDrills holds per D-code of an undrilled slot the diameter
// text of its drill, the slot's width ("" for the others, or no entries).
struct SideFileRun {
  const String255& drillText;
  const String255& sourceName;
  const DrillResult& drill;
  String255& workName;
  const HitSummary& hits;
  const std::vector<String255>& slotDrills;
  // The board's name as the command line gave it, code page 866, for the
  // copy's comment; empty: the copy names sourceName.
  String255 givenName = String255();
};

// The side files a run can make, one of each.
enum class SideFile : std::uint8_t { DrillMap, ExcellonCopy };
// Marks name as this run's file of the kind (replacing an earlier claim of
// the kind), to be deleted if the run fails from now on.
void ClaimSideFile(SideFile kind, const String255& name);
// Creates the side file's work file for writing on WriteChannel, checked.
void CreateSideWorkFile(SideFileRun& run);
// The most one write of a side file's text takes, DOS's limit.
inline constexpr std::size_t kLongestSideWrite = 0xFFFF;
// Appends text of any length to the side file being built, checked. A text
// from 16 KB up to kLongestSideWrite bytes goes to the file in one write.
void WriteSideText(SideFileRun& run, std::string_view text);
// Closes the side file's work file, checked; it waits, unnamed, for
// PublishSideFile.
void FinishSideFile(SideFileRun& run);
// Renames the finished work file workName to name, replacing a file there,
// checked under name.
void PublishSideFile(const String255& workName, const String255& name);
// Before the drill file is installed: deletes whatever stands at each of
// names. A read-only file at one of them or at drill ends the run (5, under
// its name) before any is deleted, so the run changes nothing.
void RemoveOlderSideFiles(const std::vector<String255>& names, const String255& drill);
// Reads the drill text back on ReadChannel and hands each tool and hole line
// to each, in the file's order, up to "M30". Every line is checked against
// what the writer wrote (tool numbers in order, their diameter texts, each
// tool's count of holes, coordinates inside the file's range and inside the
// extent the writer noted for the tool's holes, the "M30"):
// any other text ends the run as a drill file changed under it, so a
// consumer never meets a tool or a value outside its tables. A read failure
// ends the run too.
template <class Each>
void ReadDrillFileBack(const SideFileRun& run, Each&& each);

// ReadDrillFileBack's reading and checks, a line at a time: nearly every line
// is a hole of the current tool, checked inline; the others go out of line.
class DrillTextReadBack {
 public:
  // Opens the drill text on ReadChannel, checked.
  explicit DrillTextReadBack(const SideFileRun& run);
  // The next tool or hole line into line; false once the "M30" has come and
  // the end has been checked (the file is closed then).
  bool Next(DrlLine& line) {
    const bool read = NextDrlLine(reader_, line);
    if (read && line.kind == DrlLineKind::Hole && holesLeft_ != 0 && InsideDrlRange(line.x) &&
        InsideDrlRange(line.y) && extent_->Holds(line.x, line.y)) {
      --holesLeft_;
      return true;
    }
    return NextOtherLine(line, read);
  }

 private:
  // Any line but an expected hole in line, or none when read is false (the
  // end of the text, a failed read): a tool line checked, the first lines
  // passed over, the end checked; anything else ends the run.
  bool NextOtherLine(DrlLine& line, bool read);

  const SideFileRun& run_;
  DrlReader reader_;
  std::size_t toolsSeen_ = 0;
  std::int64_t holesLeft_ = 0;          // of the current tool
  const HoleExtent* extent_ = nullptr;  // of the current tool's holes
};

template <class Each>
void ReadDrillFileBack(const SideFileRun& run, Each&& each) {
  DrillTextReadBack back(run);
  DrlLine line;
  while (back.Next(line)) each(line);
}
// How a name is written into a side file. Control characters (below 32, and
// 127) become "?" in both kinds: a line feed in an XNC header starts a line
// the viewer obeys, and XML cannot carry them at all. For markup the code page
// 866 text becomes UTF-8 with the characters XML reserves (& < > " ') escaped.
enum class NameMarkup : std::uint8_t { Plain, Xml };
std::string EscapeName(std::string_view cp866, NameMarkup markup);

// EndRun's step after a failed run: deletes every claimed side file.
void DeleteClaimedSideFiles();

}  // namespace tavrin
