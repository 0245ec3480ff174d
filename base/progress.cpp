// The progress line: a segment per phase, redrawn only when its number of cells changes.
#include "base/progress.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "base/messages.h"
#include "host/console.h"
#include "host/run_terminal.h"
#include "screen/screen.h"
#include "textnum/short_string.h"

namespace tavrin {

namespace {

// Where each phase's segment lies, by number of phases; every row covers
// columns 11 to 54, the bar behind "Progress: ".
constexpr ProgressSegment kSegments[5][5] = {
    {{11, 44}},
    {{11, 25}, {36, 19}},
    {{11, 6}, {17, 33}, {50, 5}},
    {{11, 5}, {16, 17}, {33, 18}, {51, 4}},
    {{11, 4}, {15, 10}, {25, 11}, {36, 16}, {52, 3}},
};

constexpr std::string_view kBackToLabel = "\rProgress: $";

std::uint8_t phaseCount = 0;
std::uint8_t currentPhase = 0;
std::int64_t cellsDrawn = 0;
bool progressOff = true;

void CloseWindow() {
  CurrentProgressWindow = ProgressWindow{};
}

// The smallest position p >= 0 with width * p / total >= cells.
std::int64_t FirstPositionOf(std::int64_t cells, std::int64_t width, std::int64_t total) {
  return (cells * total + width - 1) / width;
}

// Draws count cells from the segment's first column, then puts the cursor
// back behind the label, where the run's own output expects it.
void DrawCells(const ProgressSegment& segment, std::int64_t count) {
  if (!host::ConsoleIsTerminal()) return;
  // On a narrow terminal the bar ends before the last column, so it never
  // wraps onto a line of its own.
  count = std::min<std::int64_t>(count, host::ConsoleWidth() - segment.column);
  if (count < 0) count = 0;
  ScreenOnlyOutput drawing;
  SetCursorPos(segment.column, CursorRow());
  String255 cells;
  for (std::int64_t i = 0; i < count; ++i) cells += kProgressCell;
  PrintText(cells);
  PrintMessage(kBackToLabel);
}

ProgressSegment CurrentSegment() {
  return SegmentOf(phaseCount, currentPhase);
}

}  // namespace

ProgressWindow CurrentProgressWindow;

ProgressSegment SegmentOf(std::uint8_t phases, std::uint8_t phase) {
  if (phases < 1 || phases > 5 || phase < 1 || phase > phases) return {};
  return kSegments[phases - 1][phase - 1];
}

void SetProgressPhases(std::uint8_t phases, std::uint8_t current) {
  phaseCount = phases;
  currentPhase = current;
  cellsDrawn = 0;
  CloseWindow();
}

void SwitchProgressOn() {
  progressOff = false;
  CloseWindow();
}
bool ProgressIsOff() {
  return progressOff;
}

void DrawProgressLine() {
  if (!host::ConsoleIsTerminal()) return;
  ScreenOnlyOutput drawing;
  String255 line = "\rProgress: ";
  for (int i = 0; i < kProgressCells; ++i) line += ':';
  // The line stays before the last column of a narrow terminal, so it never
  // wraps: the clock's label goes first (the clock shows only from 70
  // columns on), then the bar's end.
  const auto room = static_cast<std::size_t>(std::max(host::ConsoleWidth() - 1, 1));
  constexpr std::string_view kTimerLabel = " Timer:";
  // The leading CR takes no column.
  if (line.size() - 1 + kTimerLabel.size() <= room) line += kTimerLabel;
  line.truncate(room + 1);
  PrintText(line);
  PrintMessage(kBackToLabel);
}

void NextProgressPhase() {
  if (currentPhase < std::numeric_limits<std::uint8_t>::max()) ++currentPhase;
  cellsDrawn = 0;
  CloseWindow();
}

void ReportProgressOutsideWindow(std::int64_t position, std::int64_t total) {
  CloseWindow();
  if (progressOff || total <= 0) return;
  ProgressSegment segment = CurrentSegment();
  if (segment.width == 0) return;
  const std::int64_t asked = total;
  // A position outside 0..total (a file that grew while it was read) keeps
  // the bar inside its segment.
  if (position < 0) position = 0;
  if (position > total) position = total;
  // Keep width × position inside 64 bits for any size a file can have.
  while (total > std::numeric_limits<std::int64_t>::max() / 64) {
    total >>= 1;
    position >>= 1;
  }
  std::int64_t cells = segment.width * position / total;
  if (host::TakeContinued()) {
    // Back from Ctrl-Z: the shell's lines may have scrolled the bar away.
    DrawProgressLine();
    for (std::uint8_t phase = 1; phase < currentPhase; ++phase) {
      const ProgressSegment done = SegmentOf(phaseCount, phase);
      DrawCells(done, done.width);
    }
    cellsDrawn = -1;
  }
  if (asked == total) {
    // Every position from here to the next cell boundary draws the same.
    const std::int64_t low = FirstPositionOf(cells, segment.width, total);
    const std::int64_t high = cells == segment.width
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : FirstPositionOf(cells + 1, segment.width, total);
    assert(low <= position && position < high);  // the window holds the position it was made for
    CurrentProgressWindow = ProgressWindow{low, high, total};
  }
  if (cells == cellsDrawn) return;
  cellsDrawn = cells;
  DrawCells(segment, cells);
}

void ProgressPhaseDone() {
  if (progressOff) return;
  ProgressSegment segment = CurrentSegment();
  if (segment.width == 0) return;
  DrawCells(segment, segment.width);
}

}  // namespace tavrin
