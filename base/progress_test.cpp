// The progress bar drawn on a pseudo-terminal: segments, cells, redraws, and where it never goes.
#include "base/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "dosfile/buffered_file.h"
#include "host/console.h"
#include "options/option_set.h"
#include "report/run_log.h"
#include "testkit/pty.h"
#include "testkit/screen_model.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

constexpr int kStatusRow = 25;       // the console starts on the bottom row, as a shell leaves it
const std::string kCell = "\u2666";  // code 4 on a UTF-8 terminal

// The status line with filled cells of the bar shown.
std::string StatusLine(int filled) {
  std::string line = "Progress: ";
  for (int i = 0; i < kProgressCells; ++i) line += i < filled ? kCell : ":";
  return line + " Timer:";
}

enum class Call { Report, Done, Next };
struct Step {
  Call call;
  std::int64_t position;
  std::int64_t total;
  int filled;  // cells of the whole bar filled afterwards
  bool draws;  // whether the step writes anything
};

// Three phases of 6, 33 and 5 cells, as the conversion has them.
const Step kThreePhases[] = {
    {Call::Report, 0, 10, 0, false},  // p = 0 at the start of a phase: nothing to draw
    {Call::Report, 5, 10, 3, true},   // half of the reader's 6 cells
    {Call::Report, 6, 10, 3, false},  // still 3 cells: the screen is left alone
    // back before the cells' first position: two cells drawn over the three
    {Call::Report, 4, 10, 3, true},
    {Call::Report, 5, 10, 3, true},    // and forward again
    {Call::Report, 10, 20, 3, false},  // another total with the same cells: nothing to draw
    {Call::Report, 7, 20, 3, true},    // whose own positions then count: two cells again
    {Call::Report, 10, 10, 6, true},   // p = t fills the segment exactly
    {Call::Done, 0, 0, 6, true},       // the phase's end fills it (again)
    {Call::Next, 0, 0, 6, false},      // the sorter begins
    {Call::Report, 0, 2, 6, false},    // a sort of 2 hits: 0 links against 2
    {Call::Report, 1, 0, 6, false},    // a total of 0 draws nothing
    {Call::Report, 1, -1, 6, false},   // nor does an unknown total
    {Call::Report, 1, 2, 22, true},    // 16 of the sorter's 33 cells
    {Call::Report, 5, 2, 39, true},    // beyond the total the bar keeps to its segment
    {Call::Done, 0, 0, 39, true},
    {Call::Next, 0, 0, 39, false},                           // the writer begins
    {Call::Report, 2'500'000'000, 5'000'000'000, 41, true},  // sizes beyond 32 bits
    {Call::Done, 0, 0, 44, true},                            // the whole bar is full
};

void Perform(const Step& step) {
  switch (step.call) {
    case Call::Report:
      ReportProgress(step.position, step.total);
      break;
    case Call::Done:
      ProgressPhaseDone();
      break;
    case Call::Next:
      NextProgressPhase();
      break;
  }
}

// The run's sequence: three phases, the empty line, progress switched on.
int DrawThreePhases(bool switchOn) {
  host::ConsoleReset();
  SetProgressPhases(3, 1);
  DrawProgressLine();
  if (switchOn) SwitchProgressOn();
  testkit::WriteStepMark();
  for (const Step& step : kThreePhases) {
    Perform(step);
    testkit::WriteStepMark();
  }
  return 0;
}

TEST(ProgressTest, SegmentsCoverTheBarWithoutGap) {
  for (int phases = 1; phases <= 5; ++phases) {
    int column = 11;
    for (int phase = 1; phase <= phases; ++phase) {
      ProgressSegment s =
          SegmentOf(static_cast<std::uint8_t>(phases), static_cast<std::uint8_t>(phase));
      EXPECT_EQ(s.column, column) << phases << " phases, phase " << phase;
      column += s.width;
    }
    EXPECT_EQ(column, 55) << phases << " phases";
  }
  EXPECT_EQ(SegmentOf(3, 2).width, 33);  // the sorter's share
  EXPECT_EQ(SegmentOf(3, 4).width, 0);   // no fourth phase of three
  EXPECT_EQ(SegmentOf(6, 1).width, 0);   // no row for six phases
}

TEST(ProgressTest, FillsSixThirtyThreeAndFiveCellsOnATerminal) {
  testkit::PtyResult result = testkit::RunOnPty([] { return DrawThreePhases(true); });
  ASSERT_EQ(result.exitStatus, 0);
  std::vector<std::string> steps = testkit::SplitAtStepMarks(result.output);
  ASSERT_EQ(steps.size(), std::size(kThreePhases) + 2);
  testkit::TerminalScreen screen;
  screen.Feed(steps[0]);
  EXPECT_EQ(screen.Row(kStatusRow), StatusLine(0));
  EXPECT_EQ(screen.CursorColumn(), 11);  // on the first cell
  for (std::size_t i = 0; i < std::size(kThreePhases); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    const std::string& bytes = steps[i + 1];
    EXPECT_EQ(!bytes.empty(), kThreePhases[i].draws);
    screen.Feed(bytes);
    EXPECT_EQ(screen.Row(kStatusRow), StatusLine(kThreePhases[i].filled));
    EXPECT_EQ(screen.CursorColumn(), 11);
    EXPECT_EQ(screen.CursorRow(), kStatusRow);
  }
}

TEST(ProgressTest, DrawsNothingWhileOff) {
  testkit::PtyResult result = testkit::RunOnPty([] { return DrawThreePhases(false); });
  ASSERT_EQ(result.exitStatus, 0);
  std::vector<std::string> steps = testkit::SplitAtStepMarks(result.output);
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i], "") << "step " << i - 1;
}

TEST(ProgressTest, NeverReachesAPipe) {
  testkit::PtyResult result = testkit::RunWithPipe([] { return DrawThreePhases(true); });
  ASSERT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, std::string(std::size(kThreePhases) + 1, '\x01'));
}

TEST(ProgressTest, NeverReachesTheRunLog) {
  testkit::TempDir dir(true);
  // One log of a run without progress, one of a run that draws the whole
  // bar on a terminal: they must be the same.
  auto logRun = [](const char* name, bool draw) {
    return testkit::RunOnPty([name, draw] {
      static std::uint8_t block[kMaxBufferCapacity];
      LogBuffer.data = block;
      LogBuffer.capacity = kMaxBufferCapacity;
      RunSettings settings;
      settings.options.logFile = name;
      OpenRunLog(settings);
      if (draw) DrawThreePhases(true);
      CloseRunLog();
      return 0;
    });
  };
  ASSERT_EQ(logRun("QUIET.LOG", false).exitStatus, 0);
  ASSERT_EQ(logRun("DRAWN.LOG", true).exitStatus, 0);
  EXPECT_EQ(testkit::ReadFileBytes(dir.file("drawn.log")),
            testkit::ReadFileBytes(dir.file("quiet.log")));
}

}  // namespace
}  // namespace tavrin
