// A whole conversion on a pseudo-terminal: the bar and the clock while it runs, the plain text
// after it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "testkit/pty.h"
#include "testkit/run_program.h"
#include "testkit/screen_model.h"
#include "testkit/testkit.h"

namespace {

const std::string kCell = "\u2666";

// Enough flashes for a conversion of a few seconds: five D-codes, each with
// a long run of flashes at the last coordinates. A sanitized build runs the
// program many times slower, so a tenth of the board lasts as long.
std::string LargeBoard() {
#ifdef TAVRIN_SANITIZED
  constexpr int kFlashesPerTool = 200'000;
#else
  constexpr int kFlashesPerTool = 2'000'000;
#endif
  std::string gerber;
  for (int tool = 0; tool < 5; ++tool) {
    gerber += "G54D" + std::to_string(10 + tool) + "*\n";
    gerber +=
        "X" + std::to_string(100 * (tool + 1)) + "Y" + std::to_string(50 * (tool + 1)) + "D03*\n";
    for (int i = 1; i < kFlashesPerTool; ++i) gerber += "D03*\n";
  }
  return gerber + "M02*\n";
}

constexpr std::string_view kApertures = "5\n1 32 32\n1 40 40\n1 50 50\n1 60 60\n1 70 70\n";

// The run's time in words and its directory differ between the two runs;
// everything else must not.
// A terminal shows a file by its host path, a pipe by its DOS name: both as
// the one directory.
std::string Comparable(const std::string& text) {
  std::string same = std::regex_replace(text, std::regex("within [0-9]+ seconds?"), "within N");
  same = std::regex_replace(same, std::regex("/tmp/tavrin-test-[A-Za-z0-9]{6}/"), "C:\\TMP\\DIR\\");
  return std::regex_replace(same, std::regex("TAVRIN-TEST-[A-Z0-9]{6}"), "DIR");
}

// What the status line showed while the output arrived: the filled cells of
// the bar and the clock's text, each time one of them changed.
struct StatusHistory {
  std::vector<int> filled;
  std::vector<std::string> clock;
  bool barAlwaysAPrefix = true;
};

StatusHistory WatchStatusLine(const std::string& output) {
  StatusHistory history;
  testkit::TerminalScreen screen;
  for (char byte : output) {
    screen.Feed(std::string_view(&byte, 1));
    for (int row = 1; row <= 25; ++row) {
      if (screen.Cells(row, 1, 10) != "Progress: ") continue;
      int filled = 0;
      bool gap = false;
      for (int column = 11; column <= 54; ++column) {
        if (screen.Cells(row, column, column) == kCell) {
          if (gap) history.barAlwaysAPrefix = false;
          ++filled;
        } else {
          gap = true;
        }
      }
      if (history.filled.empty() || history.filled.back() != filled)
        history.filled.push_back(filled);
      // A redraw writes its eight characters one by one; only a clock whose
      // drawing has ended (the cursor moved back out of it) shows a time.
      bool drawing =
          screen.CursorRow() == row && screen.CursorColumn() >= 63 && screen.CursorColumn() <= 71;
      std::string clock = screen.Cells(row, 63, 70);
      if (!drawing && std::regex_match(clock, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}")) &&
          (history.clock.empty() || history.clock.back() != clock)) {
        history.clock.push_back(clock);
      }
    }
  }
  return history;
}

TEST(LiveStatusTest, TerminalShowsBarAndClockAndEndsWithThePipesText) {
  testkit::TempDir onPty(true);
  testkit::TempDir onPipe;
  std::string board = LargeBoard();
  for (const testkit::TempDir* dir : {&onPty, &onPipe}) {
    testkit::WriteFileBytes(dir->file("BIG.GBR"), board);
    testkit::WriteFileBytes(dir->file("MANY.GAP"), kApertures);
  }
  std::vector<std::string> args = {"BIG", "-AMANY", "-C", "-GRUN.LOG"};
  testkit::ProgramOptions piped;
  piped.args = args;
  piped.directory = onPipe.path();
  piped.environment = {"LC_ALL=C.UTF-8"};
  testkit::RunningProgram pipeRun(piped);

  // Input from /dev/null: only the screen is a terminal, so the program asks
  // nothing (a keyboard question would differ from the pipe's run), and a
  // run that never ends is stopped after two minutes instead of holding the test.
  // The run is held still for a second and a half shortly after its start,
  // so that the clock has a second to count however fast the conversion is.
  std::vector<std::string> argv = {
      "/bin/sh", "-c",
      "\"$0\" \"$@\" </dev/null & run=$!; "
      "(sleep 120; kill $run) </dev/null >/dev/null 2>&1 & guard=$!; "
      "sleep 0.2; kill -STOP $run 2>/dev/null; sleep 1.5; kill -CONT $run 2>/dev/null; "
      "wait $run; status=$?; kill $guard 2>/dev/null; exit $status",
      TAVRIN_PROGRAM};
  argv.insert(argv.end(), args.begin(), args.end());
  testkit::PtyResult pty = testkit::RunProgramOnPty(argv);
  testkit::ProgramResult pipe = pipeRun.Finish();
  ASSERT_EQ(pty.exitStatus, 0);
  ASSERT_EQ(pipe.exitStatus, 0);

  // While it ran: the bar filled from the left, the reader's 6 cells, the
  // sorter's 33 and the writer's 5 in turn, and the clock counted.
  StatusHistory history = WatchStatusLine(pty.output);
  EXPECT_TRUE(history.barAlwaysAPrefix);
  ASSERT_FALSE(history.filled.empty());
  for (std::size_t i = 1; i < history.filled.size(); ++i)
    EXPECT_GE(history.filled[i], history.filled[i - 1]);
  for (int end : {6, 39, 44})
    EXPECT_NE(std::find(history.filled.begin(), history.filled.end(), end), history.filled.end())
        << "no state with " << end << " cells";
  ASSERT_GE(history.clock.size(), 2u);
  EXPECT_EQ(history.clock.front(), "00:00:00");
  EXPECT_TRUE(std::is_sorted(history.clock.begin(), history.clock.end()));

  // After it: the screen holds what the pipe received, the status line
  // blanked, the cursor visible; nothing screen-only reached the pipe.
  testkit::TerminalScreen ptyScreen;
  ptyScreen.Feed(pty.output);
  testkit::TerminalScreen pipeScreen;
  // The pipe's plain lines, shown as a terminal's output processing shows them.
  pipeScreen.Feed(std::regex_replace(pipe.output, std::regex("\n"), "\r\n"));
  EXPECT_EQ(Comparable(ptyScreen.Text()), Comparable(pipeScreen.Text()));
  EXPECT_TRUE(ptyScreen.CursorVisible());
  EXPECT_EQ(pipe.output.find("Progress"), std::string::npos);
  EXPECT_EQ(pipe.output.find('\x1b'), std::string::npos);

  // The logs of both runs are the same, without bar or clock.
  std::string ptyLog = testkit::ReadFileBytes(onPty.file("run.log"));
  std::string pipeLog = testkit::ReadFileBytes(onPipe.file("run.log"));
  EXPECT_EQ(Comparable(ptyLog), Comparable(pipeLog));
  EXPECT_EQ(ptyLog.find("Progress"), std::string::npos);
  EXPECT_EQ(ptyLog.find("Timer"), std::string::npos);
  EXPECT_EQ(ptyLog.find('\x04'), std::string::npos);
}

}  // namespace
