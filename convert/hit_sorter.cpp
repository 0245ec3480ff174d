// Hit sorting: the reader's notes give each tool's count and bounds and, per group of records, the
// tools that occur in it; a few group reads find where every tool starts.
#include "convert/hit_sorter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

#include "control/base/errors.h"
#include "control/base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "convert/extended_gerber.h"
#include "convert/gerber_reader.h"
#include "dosfile/buffered_file.h"
#include "host/positioned_io.h"
#include "options/option_set.h"
#include "report/progress.h"

namespace tavrin {

std::int32_t ChainHead = 0;
std::uint8_t CurrentTool = 0;

namespace {

// DOS "read fault": the work file ended before the records counted into it.
constexpr std::uint8_t kReadFault = 30;

// Per D-code, what the reader saw.
struct DCodeNotes {
  std::int32_t count = 0;
  std::int32_t first = 0;  // record numbers, from 1; 0 while count is 0
  std::int32_t last = 0;
  std::int64_t lineBytes = 0;
};

// For each group of consecutive records, the D-codes that occur in it. The
// number of groups is capped: when the records outgrow it, neighbouring
// groups merge and every group takes twice as many records, so the notes
// stay the same size for a file of any length.
constexpr std::size_t kMaxGroups = 2048;
using DCodeSet = std::array<std::uint64_t, 4>;

struct HitNotes {
  std::array<DCodeNotes, 256> dcodes{};
  int groupShift = 6;          // a group holds 2^groupShift records
  std::size_t groupsUsed = 0;  // groups from 0 below this may be non-empty
};

HitNotes notes;
// Apart from the notes, so that it stays in zeroed memory, which costs
// nothing until a board needs it.
std::array<DCodeSet, kMaxGroups> noteGroups;

std::array<ToolPlan, 256> plan;
std::size_t plannedTools = 0;

bool InGroup(std::size_t group, std::uint8_t dcode) {
  return ((noteGroups[group][dcode >> 6] >> (dcode & 63)) & 1) != 0;
}

void NoteHit(std::uint8_t dcode, std::int32_t record, std::int32_t x, std::int32_t y) {
  DCodeNotes& d = notes.dcodes[dcode];
  if (d.count == 0) d.first = record;
  d.last = record;
  ++d.count;
  d.lineBytes += CoordinateLineLength(x, y);
  std::size_t group = static_cast<std::size_t>(record - 1) >> notes.groupShift;
  if (group >= kMaxGroups) {
    for (std::size_t g = 0; g < kMaxGroups / 2; ++g) {
      for (std::size_t w = 0; w < 4; ++w) {
        noteGroups[g][w] = noteGroups[2 * g][w] | noteGroups[2 * g + 1][w];
      }
    }
    std::fill(noteGroups.begin() + kMaxGroups / 2, noteGroups.end(), DCodeSet{});
    ++notes.groupShift;
    group = static_cast<std::size_t>(record - 1) >> notes.groupShift;
    notes.groupsUsed = kMaxGroups / 2;
  }
  assert(group < kMaxGroups);  // a merge halves the group index of every record
  notes.groupsUsed = std::max(notes.groupsUsed, group + 1);
  noteGroups[group][dcode >> 6] |= std::uint64_t{1} << (dcode & 63);
}

// A walk over the records of one group range, in pieces of PrimaryBuffer's block.
class GroupReader {
 public:
  explicit GroupReader(BufferedFile& file) : file_(file) {}

  // Records first .. last (from 1, inclusive) in memory, in pieces; calls
  // visit(record number, bytes) from first upward (or from last downward)
  // until it answers true. Returns the record number it stopped at, or 0.
  template <typename Visit>
  std::int32_t Forward(std::int32_t first, std::int32_t last, Visit visit) {
    for (std::int32_t at = first; at <= last;) {
      const std::int32_t n = std::min(last - at + 1, Piece());
      ReadHitRecords(file_, at, n, file_.buffer->data);
      for (std::int32_t i = 0; i < n; ++i) {
        if (visit(at + i, file_.buffer->data + static_cast<std::size_t>(i) * kDrillHitSize)) {
          return at + i;
        }
      }
      at += n;
    }
    return 0;
  }
  template <typename Visit>
  std::int32_t Backward(std::int32_t first, std::int32_t last, Visit visit) {
    for (std::int32_t end = last; end >= first;) {
      const std::int32_t n = std::min(end - first + 1, Piece());
      const std::int32_t at = end - n + 1;
      ReadHitRecords(file_, at, n, file_.buffer->data);
      for (std::int32_t i = n - 1; i >= 0; --i) {
        if (visit(at + i, file_.buffer->data + static_cast<std::size_t>(i) * kDrillHitSize)) {
          return at + i;
        }
      }
      end = at - 1;
    }
    return 0;
  }

 private:
  std::int32_t Piece() const {
    return static_cast<std::int32_t>(file_.buffer->capacity / kDrillHitSize);
  }
  BufferedFile& file_;
};

std::int32_t GroupFirst(std::size_t group) {
  return static_cast<std::int32_t>((group << notes.groupShift) + 1);
}
std::int32_t GroupLast(std::size_t group) {
  const std::int64_t last = static_cast<std::int64_t>((group + 1) << notes.groupShift);
  return static_cast<std::int32_t>(std::min<std::int64_t>(last, HitCount));
}
std::size_t GroupOf(std::int32_t record) {
  return static_cast<std::size_t>(record - 1) >> notes.groupShift;
}

// The first record of dcode with a number above after; the D-code has one.
std::int32_t NextOf(GroupReader& reader, std::uint8_t dcode, std::int32_t after) {
  auto isTool = [dcode](std::int32_t, const unsigned char* r) { return r[0] == dcode; };
  for (std::size_t g = GroupOf(after + 1); GroupFirst(g) <= HitCount; ++g) {
    if (!InGroup(g, dcode)) continue;
    const std::int32_t found =
        reader.Forward(std::max(after + 1, GroupFirst(g)), GroupLast(g), isTool);
    if (found != 0) return found;
  }
  assert(false);  // the D-code's last record lies above after
  return notes.dcodes[dcode].first;
}

// The last record of dcode with a number below before; the D-code has one.
std::int32_t PreviousOf(GroupReader& reader, std::uint8_t dcode, std::int32_t before) {
  auto isTool = [dcode](std::int32_t, const unsigned char* r) { return r[0] == dcode; };
  for (std::size_t g = GroupOf(before - 1) + 1; g-- > 0;) {
    if (!InGroup(g, dcode)) continue;
    const std::int32_t found =
        reader.Backward(GroupFirst(g), std::min(before - 1, GroupLast(g)), isTool);
    if (found != 0) return found;
  }
  assert(false);  // the D-code's first record lies below before
  return notes.dcodes[dcode].last;
}

// The tools with hits, in output order: by key, ties to the lowest D-code.
void OrderTools() {
  plannedTools = 0;
  for (int d = kFirstDCode; d <= kLastDCode; ++d) {
    const DCodeNotes& n = notes.dcodes[static_cast<std::size_t>(d)];
    if (n.count == 0) continue;
    ToolPlan& tool = plan[plannedTools++];
    tool = ToolPlan{};
    tool.dcode = static_cast<std::uint8_t>(d);
    tool.count = n.count;
    tool.lineBytes = n.lineBytes;
  }
  std::array<long double, 256> keys{};
  for (std::size_t i = 0; i < plannedTools; ++i) keys[plan[i].dcode] = ToolSortKey(plan[i].dcode);
  const bool descending = liveOptions.sortOrder == kDescendingOrder;
  std::stable_sort(plan.begin(), plan.begin() + static_cast<std::ptrdiff_t>(plannedTools),
                   [&](const ToolPlan& a, const ToolPlan& b) {
                     return descending ? keys[a.dcode] > keys[b.dcode]
                                       : keys[a.dcode] < keys[b.dcode];
                   });
}

// Each tool starts behind the last hit of the tool before it, wrapping; the
// first starts at its first hit.
void FindStarts(GroupReader& reader) {
  std::int32_t previousLast = 0;
  for (std::size_t i = 0; i < plannedTools; ++i) {
    ToolPlan& tool = plan[i];
    const DCodeNotes& n = notes.dcodes[tool.dcode];
    tool.start = previousLast == 0 || previousLast >= n.last
                     ? n.first
                     : NextOf(reader, tool.dcode, previousLast);
    previousLast = tool.start == n.first ? n.last : PreviousOf(reader, tool.dcode, tool.start);
    assert(tool.start >= 1 && tool.start <= HitCount);  // a start is a record of the file
  }
}

// The length of each tool's lines before its start, in one pass over the
// records, which also tells whether the file holds every record counted.
void MeasureEarlyLines(GroupReader& reader) {
  std::array<std::int32_t, 256> startOf{};
  std::array<std::int64_t, 256> early{};
  std::array<std::int32_t, 256> seen{};
  for (std::size_t i = 0; i < plannedTools; ++i) startOf[plan[i].dcode] = plan[i].start;
  const std::int64_t total = HitCount;
  reader.Forward(1, HitCount, [&](std::int32_t k, const unsigned char* r) {
    // A report per link made, as the hits are placed one after another.
    if (k < HitCount) ReportProgress(k - 1, total);
    const std::uint8_t d = r[0];
    ++seen[d];
    if (k < startOf[d])
      early[d] += CoordinateLineLength(DrillHitField(r + 1), DrillHitField(r + 5));
    return false;
  });
  for (std::size_t i = 0; i < plannedTools; ++i) {
    ToolPlan& tool = plan[i];
    tool.earlyBytes = early[tool.dcode];
    // The file holds what the reader wrote; anything else is another
    // process's doing, and the order would no longer be the file's.
    if (seen[tool.dcode] != tool.count) {
      LastDosError = kReadFault;
      CheckDosError(WorkFileName, AccessKind::Read);
    }
    assert(tool.earlyBytes <= tool.lineBytes);  // the early hits are some of the tool's hits
  }
}

}  // namespace

void ResetHitNotes() {
  notes.dcodes.fill(DCodeNotes{});
  notes.groupShift = 6;
  // Only the groups a read used are cleared: the rest was never touched,
  // and memory never touched costs nothing.
  std::fill(noteGroups.begin(), noteGroups.begin() + static_cast<std::ptrdiff_t>(notes.groupsUsed),
            DCodeSet{});
  notes.groupsUsed = 0;
  plannedTools = 0;
}

void RecordHit(std::uint8_t dcode, std::int32_t x, std::int32_t y) {
  // A hole needs a tool: a flash with no aperture selected has no drill.
  if (dcode < kFirstDCode) RaiseInputError(InputError::UnknownDCode);
  DrillHit hit;
  hit.dcode = dcode;
  // Scaled here, at the hit, so that a coordinate the drill file cannot
  // hold is reported at the frame that made it.
  hit.x = ScaleCoordinate(Axis::X, x);
  hit.y = ScaleCoordinate(Axis::Y, y);
  unsigned char record[kDrillHitSize];
  EncodeDrillHit(hit, record);
  WriteBlock(SecondaryFile, kDrillHitSize, record);
  ++HitCount;
  CheckDosError(WorkFileName, AccessKind::Write);
  NoteHit(dcode, HitCount, hit.x, hit.y);
}

long double ToolSortKey(std::uint8_t dcode) {
  const ApertureEntry* entry = ApertureFor(dcode);
  if (entry == nullptr) return 0;
  // Millimetre sizes would tie when rounded (0.6 and 1.4): extended input
  // orders by the diameter itself.
  if (ExtendedInput) return Real6ToLongDouble(entry->diameter);
  const long double rounded = std::nearbyintl(Real6ToLongDouble(entry->diameter));
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(rounded));
}

void ReadHitRecords(BufferedFile& file, std::int32_t first, std::int32_t count,
                    unsigned char* memory) {
  assert(first >= 1 && count >= 0 && first - 1 + static_cast<std::int64_t>(count) <= HitCount);
  const auto offset =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(first - 1) * kDrillHitSize);
  const auto bytes = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) * kDrillHitSize);
  std::uint32_t got = 0;
  LastDosError = host::DosReadAt(file.handle, offset, memory, bytes, got);
  CheckDosError(WorkFileName, AccessKind::Read);
  if (got != bytes) {
    LastDosError = kReadFault;
    CheckDosError(WorkFileName, AccessKind::Read);
  }
}

std::span<const ToolPlan> PlannedTools() {
  return {plan.data(), plannedTools};
}

void SortHits() {
  OpenOnBuffer(PrimaryFile, PrimaryBuffer, kUpdateMode, WorkFileName.view());
  CheckDosError(WorkFileName, AccessKind::Write);
  plannedTools = 0;
  for (int d = kFirstDCode; d <= kLastDCode; ++d) {
    ApertureFor(d)->remaining = notes.dcodes[static_cast<std::size_t>(d)].count;
  }
  NextProgressPhase();
  if (HitCount >= 2 && liveOptions.sortOrder != kChaoticOrder) {
    GroupReader reader(PrimaryFile);
    OrderTools();
    FindStarts(reader);
    MeasureEarlyLines(reader);
    ChainHead = plan[0].start;
    CurrentTool = plan[plannedTools - 1].dcode;
    for (std::size_t i = 0; i < plannedTools; ++i) ApertureFor(plan[i].dcode)->remaining = 0;
  }
  ProgressPhaseDone();
  // The block served as memory for the reads only: nothing in it is the file's.
  PrimaryBuffer.position = 0;
  PrimaryBuffer.length = 0;
  CloseFile(PrimaryFile);
  CheckDosError(WorkFileName, AccessKind::Write);
}

}  // namespace tavrin
