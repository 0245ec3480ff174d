// What a reader made of a board: the hits in the first work file and the notes about them.
//
// Both readers hand every hit to one HitRecorder, which scales it, appends
// its record to the first work file and keeps the notes the sorter and the
// writer need (per D-code its count, first and last record and the length of
// its lines; per group of records the D-codes in it). A read returns the
// recorder's HitSummary; nothing of it lives on after the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/errors.h"
#include "convert/drill_hit.h"
#include "dosfile/buffered_file.h"
#include "options/option_set.h"
#include "textnum/short_string.h"

namespace tavrin {

// A slot: a hole as long as a draw or an oblong pad, of its aperture's
// width. Its end centres are in drill file units (0.0001 inch), scaled.
struct Slot {
  std::uint8_t dcode = 0;
  std::int32_t x1 = 0, y1 = 0;
  std::int32_t x2 = 0, y2 = 0;
};

// Per D-code, what the reader saw.
struct DCodeNotes {
  std::int32_t count = 0;
  std::int32_t first = 0;  // record numbers, from 1; 0 while count is 0
  std::int32_t last = 0;
  std::int64_t lineBytes = 0;  // the length of all its hole lines
};

// For each group of consecutive records, the D-codes that occur in it. The
// number of groups is capped: when the records outgrow it, neighbouring
// groups merge and every group takes twice as many records, so the notes
// stay the same size for a file of any length.
inline constexpr std::size_t kMaxHitGroups = 2048;
using DCodeSet = std::array<std::uint64_t, 4>;

struct HitSummary {
  std::int32_t count = 0;  // records in the first work file
  std::array<DCodeNotes, 256> dcodes{};
  std::vector<DCodeSet> groups = std::vector<DCodeSet>(kMaxHitGroups);
  int groupShift = 6;          // a group holds 2^groupShift records
  std::size_t groupsUsed = 0;  // groups from 0 below this may be non-empty
  // Where the reading ended: the place of an error that a later stage finds
  // in what was read (a drill too large for its number).
  ReadPlace end;
  // The smallest X and Y the plotter position took (from 0, 0): the size of
  // a custom aperture drawn by a shape file.
  std::int16_t lowestX = 0;
  std::int16_t lowestY = 0;

  // Draws that make no hole and are no slot: D01 of non-zero length with an
  // aperture of no width, arcs and region edges (extended Gerber).
  std::int32_t drawsIgnored = 0;
  // Slots met, and the holes the drilled ones became (-L); without -L each
  // is kept for the drill map and the first one named by the warning.
  std::int32_t slots = 0;
  std::int32_t slotHoles = 0;
  std::vector<Slot> undrilledSlots;
  // What an extended Gerber file said of itself (an Excellon file too: both
  // carry their own sizes in millimetres, sorted by the size itself).
  bool extended = false;
  bool nonPlated = false;                           // the last %TF.FileFunction said NonPlated
  std::array<std::uint8_t, 256> notRoundFlashed{};  // 1 for a D-code of R, O or P that made a hit

  // What an Excellon file said: per D-code the file's own tool names that it
  // stands for (its drills of one final size share it), whether those holes
  // are non-plated, and the final drill by which tools are ordered.
  bool excellon = false;
  std::vector<String255> sourceTools;  // 256 entries for an Excellon file, else none
  std::array<std::uint8_t, 256> notMetallized{};
  std::array<long double, 256> toolKeys{};

  // The bounds of the recorded holes, as written (scaled), for the units
  // check after the tool table; meaningful while count > 0.
  std::int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;

  bool InGroup(std::size_t group, std::uint8_t dcode) const {
    return ((groups[group][dcode >> 6] >> (dcode & 63)) & 1) != 0;
  }
};

// The coordinate times the scale, rounded half to even; a scale of exactly
// 1.0 leaves it unchanged. Outside -999,999..999,999 it ends the run with
// NumberOverflowAfterScale at place.
std::int32_t ScaleCoordinate(const Real6& scale, std::int32_t coordinate, const ReadPlace& place);

// The one way a reader adds a hit.
class HitRecorder {
 public:
  // Hits go to work (open for writing, named workName) scaled by options.
  HitRecorder(BufferedFile& work, const String255& workName, const OptionSet& options)
      : work_(work),
        workName_(workName),
        options_(options),
        unscaled_(options.scaleX.bytes == kReal6One.bytes &&
                  options.scaleY.bytes == kReal6One.bytes) {}

  // The D-code and the position in input units, unscaled. Scales the
  // position; a scaled coordinate outside the drill file's range ends the
  // run with NumberOverflowAfterScale at place, the frame that makes the hit.
  // A hit without an aperture (D-code below 10) ends it with UnknownDCode.
  // Otherwise appends the record, counts it and notes it; a write failure
  // ends the run.
  void Record(std::uint8_t dcode, std::int32_t x, std::int32_t y, const ReadPlace& place);

  // A slot of the D-code from one end centre to the other, in input units
  // as Record takes them, width its drill in millimetres (after -D). With
  // -L it becomes holes of the D-code from end to end, evenly spaced,
  // neighbours at most a quarter of the width apart (the ridge between two
  // stays below 1% of the width); without, it is counted and kept, no hole.
  void RecordSlot(std::uint8_t dcode, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2, long double widthMillimetres, const ReadPlace& place);
  // The parts of a slot that is drawn in several segments (a routed path):
  // each segment drilled as RecordSlot drills one, without counting it (-L
  // only), and the path counted once, shown by its first segment.
  void DrillSegment(std::uint8_t dcode, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, long double widthMillimetres, const ReadPlace& place);
  void CountSlot(std::uint8_t dcode, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                 std::int32_t y2, const ReadPlace& place);

  HitSummary& Summary() { return summary_; }

 private:
  void Note(std::uint8_t dcode, std::int32_t x, std::int32_t y);
  // Appends a hole already in drill file units.
  void RecordScaled(const DrillHit& hit);

  BufferedFile& work_;
  const String255& workName_;
  const OptionSet& options_;
  // Both scales exactly 1 (stored one way only, so a byte compare finds it),
  // decided once: the usual board then only has its range checked.
  bool unscaled_;
  HitSummary summary_;
};

}  // namespace tavrin
