// The drill file writer: every hole line formatted straight into its final place in the
// second work file, in one pass over the first.
#include "convert/drill_writer.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <memory>

#include "base/errors.h"
#include "base/progress.h"
#include "convert/drill_hit.h"
#include "convert/drl_format.h"
#include "convert/work_files.h"
#include "dosfile/buffered_file.h"
#include "host/positioned_io.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kBeyondFilePointer = 31;

// One writing of one drill file: where it goes, what it draws on, what it made.
struct Writing {
  const String255& drillText;
  const HitSummary& hits;
  const Apertures& apertures;
  const RunSettings& settings;
  const RackFit& fit;
  DrillResult& result;
};

// The text after "C" of the D-code's tool lines: the aperture's drill, with
// the metallization when asked for; with a rack, its bit's.
String255 DiameterOf(const Writing& w, std::uint8_t dcode) {
  if (w.fit.used) return w.fit.diameterText[dcode];
  return DiameterText(FinishedDrill(w.apertures, dcode, w.hits, w.settings));
}

// The number of the D-code's next tool: the next in the file, or with a rack its bit's.
std::uint32_t NextToolNumber(const Writing& w, std::uint8_t dcode) {
  if (w.fit.used) return w.fit.toolNumber[dcode];
  return static_cast<std::uint32_t>(w.result.tools.size() + 1);
}

// The D-code's holes go on under the last tool: with a rack, another
// D-code of the same bit follows it; in a file that carries its own sizes
// (extended Gerber, Excellon), another D-code of the same drill does, since
// the machine cannot tell them apart (an RS-274-D board keeps one tool per
// D-code, as its users expect).
bool ContinuesLastTool(const Writing& w, std::uint8_t dcode) {
  DrillResult& r = w.result;
  if (r.tools.empty()) return false;
  const DrillTool& last = r.tools.back();
  const bool same = w.fit.used
                        ? last.number == w.fit.toolNumber[dcode]
                        : w.hits.extended && r.diameterText[last.dcode] == r.diameterText[dcode];
  if (!same) return false;
  if (r.firstTool[dcode] == 0) r.firstTool[dcode] = r.tools.back().number;
  return true;
}

// The tool line of the next tool for the D-code, whose diameter text is
// known; the result keeps the tool and the first number the D-code had.
String255 NextToolLine(const Writing& w, std::uint8_t dcode, std::int32_t count) {
  DrillResult& r = w.result;
  const std::uint32_t number = NextToolNumber(w, dcode);
  r.tools.push_back(DrillTool{number, dcode, count});
  if (r.firstTool[dcode] == 0) r.firstTool[dcode] = number;
  return ToolLine(number, r.diameterText[dcode]);
}

void WriteAt(const String255& name, std::uint64_t offset, const void* bytes, std::size_t count) {
  if (count == 0) return;
  if (offset + count > UINT32_MAX) {
    LastDosError = kBeyondFilePointer;  // beyond what a file pointer reaches
  } else {
    LastDosError = host::DosWriteAt(WriteChannel.handle, static_cast<std::uint32_t>(offset), bytes,
                                    static_cast<std::uint32_t>(count));
  }
  CheckDosError(name, AccessKind::Write);
}

// Text gathered for one stretch of the second work file and written at its
// place when the memory is full or the text moves elsewhere.
class Stage {
 public:
  void Give(const String255& name, char* memory, std::size_t capacity) {
    name_ = &name;
    memory_ = memory;
    capacity_ = capacity;
    offset_ = 0;
    used_ = 0;  // whatever a run that ended early left is not this run's
    assert(capacity_ >= kLongestHoleLine + 256);  // a tool line and a coordinate line always fit
  }
  // Makes room for count bytes that belong at offset.
  char* Room(std::uint64_t offset, std::size_t count) {
    if (offset != offset_ + used_ || used_ + count > capacity_) {
      Flush();
      offset_ = offset;
    }
    return memory_ + used_;
  }
  void Took(std::size_t count) { used_ += count; }
  void Put(std::uint64_t offset, std::string_view text) {
    std::memcpy(Room(offset, text.size()), text.data(), text.size());
    Took(text.size());
  }
  void Flush() {
    WriteAt(*name_, offset_, memory_, used_);
    offset_ += used_;
    used_ = 0;
  }

 private:
  const String255* name_ = nullptr;
  char* memory_ = nullptr;
  std::size_t capacity_ = 0;
  std::uint64_t offset_ = 0;
  std::size_t used_ = 0;
};

// The memory all stages share: a hundred lines per write even with every
// D-code a tool, and not so much that it weighs on the run's size.
constexpr std::size_t kStageMemory = std::size_t{1} << 18;

// Hands every record of the first work file to each with its number (from 1),
// in file order, a block of records per read; the progress follows the
// records handed.
template <typename Each>
void ForEachHitRecord(BufferedFile& work, const String255& workName, std::int32_t records,
                      Each each) {
  const std::int32_t piece = static_cast<std::int32_t>(work.buffer->capacity / kDrillHitSize);
  for (std::int32_t at = 1; at <= records; at += piece) {
    const std::int32_t n = std::min(piece, records - at + 1);
    ReadHitRecords(work, workName, records, at, n, work.buffer->data);
    for (std::int32_t i = 0; i < n; ++i) {
      ReportProgress(at + i - 1, records);
      each(at + i, work.buffer->data + static_cast<std::size_t>(i) * kDrillHitSize);
    }
  }
}

// Tools in record order, a tool line whenever the D-code changes: chaotic
// order, and every file with fewer than two hits.
void WriteInRecordOrder(const Writing& w, BufferedFile& work, const String255& workName) {
  // One stretch written from start to end: the second channel's block,
  // idle while the lines go out by place, is enough.
  Stage out;
  out.Give(w.drillText, reinterpret_cast<char*>(WriteChannelBlock.data),
           WriteChannelBlock.capacity);
  std::uint64_t offset = kDrlHeader.size();
  std::array<bool, 256> known{};
  std::uint8_t current = 0;  // the D-code of the last hole written
  ForEachHitRecord(work, workName, w.hits.count, [&](std::int32_t, const unsigned char* record) {
    ++w.result.holes;
    const DrillHit hit = DecodeDrillHit(record);
    if (hit.dcode != current) {
      if (!known[hit.dcode]) {
        w.result.diameterText[hit.dcode] = DiameterOf(w, hit.dcode);
        known[hit.dcode] = true;
      }
      if (!ContinuesLastTool(w, hit.dcode)) {
        const String255 line = NextToolLine(w, hit.dcode, 0);
        out.Put(offset, line.view());
        offset += line.size();
      }
      current = hit.dcode;
    }
    const std::size_t length = FormatHoleLine(hit.x, hit.y, out.Room(offset, kLongestHoleLine));
    out.Took(length);
    offset += length;
    ++w.result.tools.back().count;
    w.result.extent[w.result.tools.back().dcode].Include(hit.x, hit.y);
  });
  out.Put(offset, kDrlTrailer);
  out.Flush();
}

// The sorted order: every tool's stretch of the file is known from the
// plan, so each line goes straight to its place. A tool's hits from its
// start onward come first in its stretch, those before its start after them.
void WriteInPlannedOrder(const Writing& w, BufferedFile& work, const String255& workName,
                         const std::vector<ToolPlan>& tools) {
  struct Cursors {
    std::uint64_t late = 0;   // the next line of a hit at or after the start
    std::uint64_t early = 0;  // the next line of a hit before the start
    std::uint64_t lateEnd = 0;
    std::uint64_t end = 0;
    std::int32_t start = 0;
  };
  std::array<Cursors, 256> cursors{};
  std::array<bool, 256> planned{};
  std::array<std::uint8_t, 256>
      drawnAs{};  // the D-code of the tool line a D-code's holes are under
  // Not cleared: a stage writes only what it was given, and memory never
  // touched costs a small board nothing.
  const std::unique_ptr<char[]> stageMemory(new char[kStageMemory]);
  std::array<Stage, 256> stages;
  const std::size_t share = std::min(kStageMemory / tools.size(), std::size_t{1} << 16);
  std::uint64_t offset = kDrlHeader.size();
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const ToolPlan& tool = tools[i];
    w.result.diameterText[tool.dcode] = DiameterOf(w, tool.dcode);
    // A D-code of the bit of the tool before it: its holes follow that
    // tool's without a tool line of their own.
    String255 line;
    if (ContinuesLastTool(w, tool.dcode)) {
      w.result.tools.back().count += tool.count;
    } else {
      line = NextToolLine(w, tool.dcode, tool.count);
    }
    drawnAs[tool.dcode] = w.result.tools.back().dcode;
    Stage& stage = stages[tool.dcode];
    stage.Give(w.drillText, stageMemory.get() + i * share, share);
    stage.Put(offset, line.view());
    Cursors& c = cursors[tool.dcode];
    c.start = tool.start;
    c.late = offset + line.size();
    c.lateEnd = c.late + static_cast<std::uint64_t>(tool.lineBytes - tool.earlyBytes);
    c.early = c.lateEnd;
    c.end = c.late + static_cast<std::uint64_t>(tool.lineBytes);
    planned[tool.dcode] = true;
    offset = c.end;
  }
  ForEachHitRecord(work, workName, w.hits.count, [&](std::int32_t k, const unsigned char* record) {
    const DrillHit hit = DecodeDrillHit(record);
    const std::uint8_t dcode = hit.dcode;
    assert(planned[dcode]);  // every D-code of the file has its stretch
    Cursors& c = cursors[dcode];
    std::uint64_t& place = k >= c.start ? c.late : c.early;
    const std::size_t length =
        FormatHoleLine(hit.x, hit.y, stages[dcode].Room(place, kLongestHoleLine));
    stages[dcode].Took(length);
    place += length;
    w.result.extent[drawnAs[dcode]].Include(hit.x, hit.y);
    // A line past its stretch would overwrite the next tool's text.
    assert(k >= c.start ? place <= c.lateEnd : place <= c.end);
  });
  for (const ToolPlan& tool : tools) {
    // Every hit written once: both parts of the stretch exactly filled.
    assert(cursors[tool.dcode].late == cursors[tool.dcode].lateEnd &&
           cursors[tool.dcode].early == cursors[tool.dcode].end);
    stages[tool.dcode].Flush();
  }
  w.result.holes += w.hits.count;
  WriteAt(w.drillText, offset, kDrlTrailer.data(), kDrlTrailer.size());
}

}  // namespace

DrillResult WriteDrillText(RunNames& names, const HitSummary& hits, const SortPlan& plan,
                           const Apertures& apertures, const RunSettings& settings,
                           const RackFit& fit) {
  OpenOnBuffer(ReadChannel, ReadChannelBlock, kUpdateMode, names.hits.view());
  CheckDosError(names.hits, AccessKind::Write);

  CreateWorkFileOnBuffer(WriteChannel, WriteChannelBlock, names.drillText);
  CheckDosError(names.drillText, AccessKind::Write);

  DrillResult result;
  result.rackChanges = fit.changes;
  const Writing w{names.drillText, hits, apertures, settings, fit, result};

  NextProgressPhase();
  WriteAt(names.drillText, 0, kDrlHeader.data(), kDrlHeader.size());

  if (hits.count > 0) {
    if (plan.tools.empty()) {
      WriteInRecordOrder(w, ReadChannel, names.hits);
    } else {
      WriteInPlannedOrder(w, ReadChannel, names.hits, plan.tools);
    }
  } else {
    WriteAt(names.drillText, kDrlHeader.size(), kDrlTrailer.data(), kDrlTrailer.size());
  }

  // The block served as memory for the reads only: nothing in it is the file's.
  ReadChannelBlock.position = 0;
  ReadChannelBlock.length = 0;
  // The holes of each tool in a shorter order, over the finished text; the
  // first work file serves as scratch for tools beyond memory.
  if (settings.options.optimizePath) {
    result.travel = ShortenDrillPath(WriteChannel, ReadChannel);
    result.pathShortened = true;
  }
  // Each close is checked on its own: a file system may report a failed
  // write only here, and the second close would hide the first one's code.
  CloseFile(ReadChannel);
  CheckDosError(names.hits, AccessKind::Write);
  CloseFile(WriteChannel);
  CheckDosError(names.drillText, AccessKind::Write);
  names.drill = DrillFileNameOf(names);
  return result;
}

void PublishDrillFile(const RunNames& names) {
  // The drill file takes the finished text in one step: an older drill file
  // stays whole until the new one replaces it in a single rename, and the
  // name then belongs to the drill file, not to a work file of this run.
  PublishWorkFile(names.drillText, names.drill);
  CheckDosError(names.drill, AccessKind::Write);
  ProgressPhaseDone();
}

DrillResult WriteDrillFile(RunNames& names, const HitSummary& hits, const SortPlan& plan,
                           const Apertures& apertures, const RunSettings& settings,
                           const RackFit& fit) {
  DrillResult result = WriteDrillText(names, hits, plan, apertures, settings, fit);
  PublishDrillFile(names);
  return result;
}

}  // namespace tavrin
