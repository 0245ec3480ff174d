// The progress line of a conversion: "Progress: " and a bar of 44 cells, one segment per phase.
#pragma once

#include <cstdint>

namespace tavrin {

// The bar's cell: code 4, the small diamond of the PC screen font.
inline constexpr char kProgressCell = 4;
inline constexpr int kProgressCells = 44;

// Where a phase's segment starts on the line (1-based column) and how many cells it has.
struct ProgressSegment {
  std::uint8_t column = 0;
  std::uint8_t width = 0;
};

// The segment of phase (1-based) when the bar is split into phases (1 to 5);
// {0, 0} outside that table.
ProgressSegment SegmentOf(std::uint8_t phases, std::uint8_t phase);

// The run sets the number of phases (3) and the current phase (1) once the
// settings are complete; the cells drawn start again at 0.
void SetProgressPhases(std::uint8_t phases, std::uint8_t current);

// Progress is off from program start; the run switches it on just before the
// main read, so the shape files read earlier draw nothing.
void SwitchProgressOn();
bool ProgressIsOff();

// Draws the empty line: CR, "Progress: ", 44 ":", " Timer:", CR, "Progress: ",
// leaving the cursor on the first cell. Screen-only: not mirrored to the run
// log, and not written at all when standard output is not a terminal.
void DrawProgressLine();

// The next phase begins: its cells drawn start at 0.
void NextProgressPhase();

// The positions, out of total, that leave the drawn number of cells as it is:
// low <= position < high. Empty (low > high) whenever a report has to look
// further: progress off, a new phase, another total.
struct ProgressWindow {
  std::int64_t low = 1;
  std::int64_t high = 0;
  std::int64_t total = 0;
};
extern ProgressWindow CurrentProgressWindow;

// The part of ReportProgress outside the window.
void ReportProgressOutsideWindow(std::int64_t position, std::int64_t total);

// Draws the current phase's segment for position out of total, touching the
// screen only when the number of cells changes. A total of 0 or below (an
// input whose size is unknown) draws nothing. Screen-only, as above. Called
// once per frame and per hit, so a report that changes nothing costs two
// comparisons.
inline void ReportProgress(std::int64_t position, std::int64_t total) {
  const ProgressWindow& window = CurrentProgressWindow;
  if (position >= window.low && position < window.high && total == window.total) return;
  ReportProgressOutsideWindow(position, total);
}

// Fills the current phase's segment. Screen-only, as above.
void ProgressPhaseDone();

}  // namespace tavrin
