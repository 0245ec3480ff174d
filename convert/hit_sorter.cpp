// Hit sorting: the reader's notes give each tool's count and bounds and, per group of records, the
// tools that occur in it; a few group reads find where every tool starts.
#include "convert/hit_sorter.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>

#include "base/errors.h"
#include "base/progress.h"
#include "convert/aperture_table.h"
#include "convert/drill_hit.h"
#include "convert/drl_format.h"
#include "dosfile/buffered_file.h"
#include "host/positioned_io.h"
#include "options/option_set.h"

namespace tavrin {

namespace {

// DOS "read fault": the work file ended before the records counted into it.
constexpr std::uint8_t kReadFault = 30;

// A walk over the records of one group range, in pieces of ReadChannelBlock's block.
class GroupReader {
 public:
  GroupReader(BufferedFile& file, const String255& name, std::int32_t records)
      : file_(file), name_(name), records_(records) {}

  // Records first .. last (from 1, inclusive) in memory, in pieces; calls
  // visit(record number, bytes) from first upward (or from last downward)
  // until it answers true. Returns the record number it stopped at, or 0.
  template <typename Visit>
  std::int32_t Forward(std::int32_t first, std::int32_t last, Visit visit) {
    for (std::int32_t at = first; at <= last;) {
      const std::int32_t n = std::min(last - at + 1, Piece());
      ReadHitRecords(file_, name_, records_, at, n, file_.buffer->data);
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
      ReadHitRecords(file_, name_, records_, at, n, file_.buffer->data);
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
  const String255& name_;
  std::int32_t records_;
};

// The work of one planning: the reader's notes, the records, the plan so far.
struct Planning {
  const HitSummary& notes;
  GroupReader& reader;
  SortPlan& plan;
};

std::int32_t GroupFirst(const HitSummary& notes, std::size_t group) {
  return static_cast<std::int32_t>((group << notes.groupShift) + 1);
}
std::int32_t GroupLast(const HitSummary& notes, std::size_t group) {
  const std::int64_t last = static_cast<std::int64_t>((group + 1) << notes.groupShift);
  return static_cast<std::int32_t>(std::min<std::int64_t>(last, notes.count));
}
std::size_t GroupOf(const HitSummary& notes, std::int32_t record) {
  return static_cast<std::size_t>(record - 1) >> notes.groupShift;
}

// The first record of dcode with a number above after; the D-code has one.
std::int32_t NextOf(const Planning& p, std::uint8_t dcode, std::int32_t after) {
  const HitSummary& notes = p.notes;
  auto isTool = [dcode](std::int32_t, const unsigned char* r) { return r[0] == dcode; };
  for (std::size_t g = GroupOf(notes, after + 1); GroupFirst(notes, g) <= notes.count; ++g) {
    if (!notes.InGroup(g, dcode)) continue;
    const std::int32_t found =
        p.reader.Forward(std::max(after + 1, GroupFirst(notes, g)), GroupLast(notes, g), isTool);
    if (found != 0) return found;
  }
  assert(false);  // the D-code's last record lies above after
  return notes.dcodes[dcode].first;
}

// The last record of dcode with a number below before; the D-code has one.
std::int32_t PreviousOf(const Planning& p, std::uint8_t dcode, std::int32_t before) {
  const HitSummary& notes = p.notes;
  auto isTool = [dcode](std::int32_t, const unsigned char* r) { return r[0] == dcode; };
  for (std::size_t g = GroupOf(notes, before - 1) + 1; g-- > 0;) {
    if (!notes.InGroup(g, dcode)) continue;
    const std::int32_t found =
        p.reader.Backward(GroupFirst(notes, g), std::min(before - 1, GroupLast(notes, g)), isTool);
    if (found != 0) return found;
  }
  assert(false);  // the D-code's first record lies below before
  return notes.dcodes[dcode].last;
}

// The tools with hits, in output order: by key, ties to the lowest D-code.
void OrderTools(const HitSummary& notes, const Apertures& apertures, const RackFit& fit,
                bool descending, std::vector<ToolPlan>& plan) {
  for (int d = kFirstDCode; d <= kLastDCode; ++d) {
    const DCodeNotes& n = notes.dcodes[static_cast<std::size_t>(d)];
    if (n.count == 0) continue;
    ToolPlan tool;
    tool.dcode = static_cast<std::uint8_t>(d);
    tool.count = n.count;
    tool.lineBytes = n.lineBytes;
    plan.push_back(tool);
  }
  std::array<long double, 256> keys{};
  for (const ToolPlan& tool : plan) {
    // An Excellon file's tools may differ in plating: the reader keys each
    // by the drill it gets.
    keys[tool.dcode] = notes.excellon ? notes.toolKeys[tool.dcode]
                                      : ToolSortKey(apertures, tool.dcode, notes.extended);
  }
  // Equal drills of an extended Gerber file become one tool: its D-codes in
  // the order they first appear.
  const bool byFirstUse = notes.extended && !notes.excellon;
  std::stable_sort(plan.begin(), plan.end(), [&](const ToolPlan& a, const ToolPlan& b) {
    if (keys[a.dcode] != keys[b.dcode]) {
      return descending ? keys[a.dcode] > keys[b.dcode] : keys[a.dcode] < keys[b.dcode];
    }
    return byFirstUse && notes.dcodes[a.dcode].first < notes.dcodes[b.dcode].first;
  });
  if (!fit.used) return;
  std::stable_sort(plan.begin(), plan.end(), [&](const ToolPlan& a, const ToolPlan& b) {
    const long double bitA = fit.bitDiameter[a.dcode];
    const long double bitB = fit.bitDiameter[b.dcode];
    if (bitA != bitB) return descending ? bitA > bitB : bitA < bitB;
    return fit.toolNumber[a.dcode] < fit.toolNumber[b.dcode];
  });
}

// Each tool starts behind the last hit of the tool before it, wrapping; the
// first starts at its first hit.
void FindStarts(const Planning& p) {
  std::int32_t previousLast = 0;
  for (ToolPlan& tool : p.plan.tools) {
    const DCodeNotes& n = p.notes.dcodes[tool.dcode];
    tool.start =
        previousLast == 0 || previousLast >= n.last ? n.first : NextOf(p, tool.dcode, previousLast);
    previousLast = tool.start == n.first ? n.last : PreviousOf(p, tool.dcode, tool.start);
    assert(tool.start >= 1 && tool.start <= p.notes.count);  // a start is a record of the file
  }
}

// The length of each tool's lines before its start, in one pass over the
// records, which also tells whether the file holds every record counted.
void MeasureEarlyLines(const Planning& p, const String255& workName) {
  std::array<std::int32_t, 256> startOf{};
  std::array<std::int64_t, 256> early{};
  std::array<std::int32_t, 256> seen{};
  for (const ToolPlan& tool : p.plan.tools) startOf[tool.dcode] = tool.start;
  const std::int32_t count = p.notes.count;
  const std::int64_t total = count;
  p.reader.Forward(1, count, [&](std::int32_t k, const unsigned char* r) {
    // A report per link made, as the hits are placed one after another.
    if (k < count) ReportProgress(k - 1, total);
    const std::uint8_t d = r[0];
    ++seen[d];
    if (k < startOf[d]) early[d] += HoleLineLength(DrillHitField(r + 1), DrillHitField(r + 5));
    return false;
  });
  for (ToolPlan& tool : p.plan.tools) {
    tool.earlyBytes = early[tool.dcode];
    // The file holds what the reader wrote; anything else is another
    // process's doing, and the order would no longer be the file's.
    if (seen[tool.dcode] != tool.count) {
      LastDosError = kReadFault;
      CheckDosError(workName, AccessKind::Read);
    }
    assert(tool.earlyBytes <= tool.lineBytes);  // the early hits are some of the tool's hits
  }
}

}  // namespace

long double ToolSortKey(const Apertures& apertures, std::uint8_t dcode, bool extended) {
  const ApertureEntry* entry = apertures.For(dcode);
  if (entry == nullptr) return 0;
  // Millimetre sizes would tie when rounded (0.6 and 1.4): extended input
  // orders by the diameter itself.
  if (extended) return Real6ToLongDouble(entry->diameter);
  const long double rounded = std::nearbyintl(Real6ToLongDouble(entry->diameter));
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(rounded));
}

void ReadHitRecords(BufferedFile& file, const String255& name,
                    [[maybe_unused]] std::int32_t records, std::int32_t first, std::int32_t count,
                    unsigned char* memory) {
  assert(first >= 1 && count >= 0 && first - 1 + static_cast<std::int64_t>(count) <= records);
  const auto offset =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(first - 1) * kDrillHitSize);
  const auto bytes = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) * kDrillHitSize);
  std::uint32_t got = 0;
  LastDosError = host::DosReadAt(file.handle, offset, memory, bytes, got);
  CheckDosError(name, AccessKind::Read);
  if (got != bytes) {
    LastDosError = kReadFault;
    CheckDosError(name, AccessKind::Read);
  }
}

SortPlan SortHits(const HitSummary& hits, const String255& workName, const Apertures& apertures,
                  const RunSettings& settings, const RackFit& fit) {
  // Only the work file the reader made is opened here: the drill text's work
  // file is not made until the writer creates it, and until then the name
  // beside the board may be anybody's file.
  OpenOnBuffer(ReadChannel, ReadChannelBlock, kUpdateMode, workName.view());
  CheckDosError(workName, AccessKind::Write);
  SortPlan plan;
  NextProgressPhase();
  if (hits.count >= 2 && settings.options.sortOrder != kChaoticOrder) {
    GroupReader reader(ReadChannel, workName, hits.count);
    OrderTools(hits, apertures, fit, settings.options.sortOrder == kDescendingOrder, plan.tools);
    const Planning planning{hits, reader, plan};
    FindStarts(planning);
    MeasureEarlyLines(planning, workName);
  }
  ProgressPhaseDone();
  // The block served as memory for the reads only: nothing in it is the file's.
  ReadChannelBlock.position = 0;
  ReadChannelBlock.length = 0;
  CloseFile(ReadChannel);
  CheckDosError(workName, AccessKind::Write);
  return plan;
}

}  // namespace tavrin
