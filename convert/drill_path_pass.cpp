// The path pass over the drill text: tool groups read line by line, their holes ordered, the
// same lines written back over them.
#include "convert/drill_path_pass.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <queue>
#include <span>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "convert/drill_path.h"
#include "convert/drl_format.h"
#include "host/files.h"

namespace tavrin {

namespace {

constexpr std::size_t kBlockBytes = 32768;  // one raw read or write
constexpr std::size_t kLineLimit = 64;      // longer lines are no coordinate lines
// The merge reads every sorted run through a buffer of its own; together
// they take at most this many bytes.
constexpr std::size_t kMergeBytes = 4u << 20;

double Distance(const PathPoint& a, const PathPoint& b) {
  const double dx = static_cast<double>(a.x) - b.x;
  const double dy = static_cast<double>(a.y) - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The file layer's block is settled first and then left empty: the pass
// reads and writes the file through blocks of its own at explicit offsets.
void SeekOrEnd(BufferedFile& file, std::uint32_t offset) {
  SeekTo(file, offset);
  CheckDosError(file.name, AccessKind::Write);
}

void ReadAt(BufferedFile& file, std::uint32_t offset, char* memory, std::size_t count,
            std::size_t& got) {
  SeekOrEnd(file, offset);
  got = 0;
  while (got < count) {
    std::uint16_t piece = 0;
    const auto want = static_cast<std::uint16_t>(std::min(count - got, kBlockBytes));
    ReadRaw(file, memory + got, want, piece);
    CheckDosError(file.name, AccessKind::Read);
    if (piece == 0) break;
    got += piece;
  }
}

void WriteAt(BufferedFile& file, std::uint32_t offset, const char* memory, std::size_t count) {
  SeekOrEnd(file, offset);
  for (std::size_t done = 0; done < count;) {
    const auto piece = static_cast<std::uint16_t>(std::min(count - done, kBlockBytes));
    WriteRaw(file, memory + done, piece);
    CheckDosError(file.name, AccessKind::Write);
    done += piece;
  }
}

// The drill text line by line, each with its line end and its offset.
class LineScanner {
 public:
  explicit LineScanner(BufferedFile& file) : file_(file), block_(2 * kBlockBytes) {}

  // False at the end of the file.
  bool Next(std::string_view& line, std::uint32_t& offset) {
    const char* end = Find();
    if (end == nullptr) return false;
    offset = blockStart_ + static_cast<std::uint32_t>(position_);
    line = std::string_view(block_.data() + position_,
                            static_cast<std::size_t>(end - block_.data()) - position_);
    position_ += line.size();
    return true;
  }

 private:
  // The end of the next line (after its LF, or the end of the data) in the
  // block, refilled as needed; nullptr when nothing is left.
  const char* Find() {
    for (;;) {
      const char* start = block_.data() + position_;
      const std::size_t available = length_ - position_;
      const std::size_t look = std::min(available, kLineLimit);
      const void* lf = std::memchr(start, '\n', look);
      if (lf != nullptr) return static_cast<const char*>(lf) + 1;
      if (available >= kLineLimit || atEnd_) {
        if (available == 0) return nullptr;
        return start + look;  // a long or unfinished line, as a piece
      }
      // Keep the rest and read on behind it.
      std::memmove(block_.data(), start, available);
      blockStart_ += static_cast<std::uint32_t>(position_);
      position_ = 0;
      length_ = available;
      std::size_t got = 0;
      ReadAt(file_, blockStart_ + static_cast<std::uint32_t>(length_), block_.data() + length_,
             block_.size() - length_, got);
      length_ += got;
      if (got == 0) atEnd_ = true;
    }
  }

  BufferedFile& file_;
  std::vector<char> block_;
  std::uint32_t blockStart_ = 0;  // file offset of block_[0]
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool atEnd_ = false;
};

// Coordinate lines written one after the other from an offset.
class LineSink {
 public:
  LineSink(BufferedFile& file, std::uint32_t offset) : file_(file), offset_(offset) {
    block_.reserve(kBlockBytes + kLineLimit);
  }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;

  void Put(const PathPoint& point) {
    char line[kLineLimit];
    block_.insert(block_.end(), line, line + FormatHoleLine(point.x, point.y, line));
    if (block_.size() >= kBlockBytes) Flush();
  }
  void Flush() {
    WriteAt(file_, offset_, block_.data(), block_.size());
    offset_ += static_cast<std::uint32_t>(block_.size());
    block_.clear();
  }
  // Where the next line would go; after Flush, the end of what was written.
  std::uint32_t Offset() const { return offset_ + static_cast<std::uint32_t>(block_.size()); }

 private:
  BufferedFile& file_;
  std::uint32_t offset_;
  std::vector<char> block_;
};

struct KeyedPoint {
  std::uint64_t key = 0;
  PathPoint point;
};

// One tool's holes in the order they were read, the machine's position, and
// for a tool beyond memory the sorted runs already in scratch.
class ToolGroup {
 public:
  ToolGroup(BufferedFile& drill, BufferedFile& scratch, PathLimits limits, TravelFigures& travel)
      : drill_(drill), scratch_(scratch), limits_(limits), travel_(travel) {}

  void Begin(std::uint32_t offset) {
    open_ = true;
    intact_ = true;
    start_ = offset;
    hits_ = 0;
    runs_ = 0;
    stops_.reserve(limits_.inMemoryHits + 1);
    stops_.assign(1, machine_);
  }

  void Add(const PathPoint& point) {
    travel_.before += Distance(written_, point);
    if (hits_ == 0) {
      first_ = point;
      along_ = 0.0;
    } else {
      along_ += Distance(written_, point);
    }
    written_ = point;
    ++hits_;
    stops_.push_back(point);
    if (stops_.size() > limits_.inMemoryHits) WriteRun();
  }

  // A line that cannot be written back the same: the group stays as it is.
  void Spoil() { intact_ = false; }
  bool Open() const { return open_; }

  // The group ends before offset end (the line just read, or the end of the text).
  void End(std::uint32_t end) {
    if (!open_) return;
    open_ = false;
    end_ = end;
    if (hits_ == 0) return;
    if (!intact_) {
      // Kept as written: from where the machine stands along the writer's order.
      travel_.after += Distance(machine_, first_) + along_;
      machine_ = written_;
      return;
    }
    if (runs_ == 0) {
      OrderInMemory();
    } else {
      if (stops_.size() > 1) WriteRun();
      MergeRuns();
    }
  }

 private:
  void OrderInMemory() {
    const std::vector<std::uint32_t> order = ShortPathOrder(stops_, kPathWorkPerStop * hits_);
    const double shortened = PathLength(stops_, order);
    const double asWritten = PathLength(stops_);
    // A heuristic path can lose to an order that was good already; the
    // better of the two is kept.
    if (asWritten <= shortened) {
      travel_.after += asWritten;
      machine_ = stops_.back();
      return;
    }
    travel_.after += shortened;
    LineSink sink(drill_, start_);
    for (std::size_t i = 1; i < order.size(); ++i) sink.Put(stops_[order[i]]);
    sink.Flush();
    assert(sink.Offset() == end_ && "the same lines, reordered, fill the group's bytes exactly");
    machine_ = stops_[order.back()];
  }

  // The holes gathered so far (after the start) sorted along the curve into
  // the next run of scratch, 8 bytes a hole.
  void WriteRun() {
    std::vector<KeyedPoint> keyed;
    keyed.reserve(stops_.size() - 1);
    for (std::size_t i = 1; i < stops_.size(); ++i)
      keyed.push_back({HilbertKey(stops_[i]), stops_[i]});
    // A key names one point, so equal keys are equal lines.
    std::sort(keyed.begin(), keyed.end(),
              [](const KeyedPoint& a, const KeyedPoint& b) { return a.key < b.key; });
    std::vector<char> bytes(keyed.size() * sizeof(PathPoint));
    for (std::size_t i = 0; i < keyed.size(); ++i) {
      std::memcpy(bytes.data() + i * sizeof(PathPoint), &keyed[i].point, sizeof(PathPoint));
    }
    WriteAt(scratch_, RunOffset(runs_), bytes.data(), bytes.size());
    runLength_.resize(runs_ + 1);
    runLength_[runs_] = static_cast<std::uint32_t>(keyed.size());
    ++runs_;
    stops_.assign(1, machine_);
  }

  std::uint32_t RunOffset(std::uint32_t run) const {
    return run * limits_.inMemoryHits * static_cast<std::uint32_t>(sizeof(PathPoint));
  }

  // The runs merged along the curve; every window of holes is ordered from
  // where the machine stands and written back over the group.
  void MergeRuns() {
    stops_.clear();
    stops_.shrink_to_fit();
    const std::size_t perRun = std::max<std::size_t>(64, kMergeBytes / sizeof(PathPoint) / runs_);
    struct Run {
      std::vector<PathPoint> buffer;
      std::size_t at = 0;
      std::uint32_t taken = 0;  // holes of the run read into the buffer so far
    };
    std::vector<Run> runs(runs_);
    auto refill = [&](std::uint32_t r) {
      Run& run = runs[r];
      const std::size_t count = std::min<std::size_t>(perRun, runLength_[r] - run.taken);
      run.buffer.resize(count);
      std::size_t got = 0;
      ReadAt(scratch_, RunOffset(r) + run.taken * static_cast<std::uint32_t>(sizeof(PathPoint)),
             reinterpret_cast<char*>(run.buffer.data()), count * sizeof(PathPoint), got);
      if (got != count * sizeof(PathPoint)) {
        LastDosError = host::kOtherFailure;  // the run is shorter than was written
        CheckDosError(scratch_.name, AccessKind::Read);
      }
      run.taken += static_cast<std::uint32_t>(count);
      run.at = 0;
    };
    using Head = std::pair<std::uint64_t, std::uint32_t>;  // key, run: the lower run first
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    for (std::uint32_t r = 0; r < runs_; ++r) {
      refill(r);
      if (!runs[r].buffer.empty()) heads.push({HilbertKey(runs[r].buffer[0]), r});
    }
    LineSink sink(drill_, start_);
    std::vector<PathPoint> window;
    window.reserve(limits_.windowHits + 1);
    window.push_back(machine_);
    auto flushWindow = [&] {
      if (window.size() <= 1) return;
      const std::vector<std::uint32_t> order =
          ShortPathOrder(window, kPathWorkPerStop * (window.size() - 1));
      travel_.after += PathLength(window, order);
      for (std::size_t i = 1; i < order.size(); ++i) sink.Put(window[order[i]]);
      machine_ = window[order.back()];
      window.assign(1, machine_);
    };
    while (!heads.empty()) {
      const std::uint32_t r = heads.top().second;
      heads.pop();
      Run& run = runs[r];
      window.push_back(run.buffer[run.at++]);
      if (run.at == run.buffer.size() && run.taken < runLength_[r]) refill(r);
      if (run.at < run.buffer.size()) heads.push({HilbertKey(run.buffer[run.at]), r});
      if (window.size() > limits_.windowHits) flushWindow();
    }
    flushWindow();
    sink.Flush();
    assert(sink.Offset() == end_ && "the same lines, reordered, fill the group's bytes exactly");
  }

  BufferedFile& drill_;
  BufferedFile& scratch_;
  PathLimits limits_;
  TravelFigures& travel_;
  bool open_ = false;
  bool intact_ = true;
  std::uint32_t start_ = 0;
  std::uint32_t end_ = 0;
  std::uint64_t hits_ = 0;
  std::uint32_t runs_ = 0;
  std::vector<std::uint32_t> runLength_;
  std::vector<PathPoint> stops_;
  PathPoint machine_;   // where the machine stands after the pass's order so far
  PathPoint written_;   // where it stood in the writer's order
  PathPoint first_;     // the group's first hole in the writer's order
  double along_ = 0.0;  // the group's length in the writer's order
};

}  // namespace

TravelFigures ShortenDrillPath(BufferedFile& drill, BufferedFile& scratch, PathLimits limits) {
  TravelFigures travel;
  // Whatever the file layer still holds goes out before the file is read.
  SeekOrEnd(drill, 0);
  LineScanner scanner(drill);
  ToolGroup group(drill, scratch, limits, travel);
  std::string_view line;
  std::uint32_t offset = 0;
  std::uint32_t end = 0;
  while (scanner.Next(line, offset)) {
    end = offset + static_cast<std::uint32_t>(line.size());
    PathPoint point;
    if (!line.empty() && line.front() == 'X') {
      if (!group.Open()) continue;  // holes before any tool line are left alone
      if (ParseHoleLine(line, point.x, point.y)) {
        group.Add(point);
      } else {
        group.Spoil();
      }
      continue;
    }
    group.End(offset);
    if (!line.empty() && line.front() == 'T')
      group.Begin(offset + static_cast<std::uint32_t>(line.size()));
  }
  group.End(end);
  SeekToEnd(drill);
  CheckDosError(drill.name, AccessKind::Write);
  return travel;
}

}  // namespace tavrin
