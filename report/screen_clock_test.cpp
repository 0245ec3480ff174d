// The screen clock on a pseudo-terminal with a fixed real-time clock: the time shown, where, and
// when not.
#include "report/screen_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "base/progress.h"
#include "host/console.h"
#include "host/signals.h"
#include "host/timer.h"
#include "screen/screen.h"
#include "testkit/pty.h"
#include "testkit/screen_model.h"

namespace tavrin {
namespace {

constexpr int kStatusRow = 25;
const std::string kEmptyBar = "Progress: " + std::string(44, ':') + " Timer:";

// The real-time clock of the child: what the test sets, read by the clock
// service and by the timer thread.
std::atomic<int> fakeSeconds{0};
std::atomic<int> readsOfChangedTime{0};
int changedTime = -1;

void SetFakeTime(int hour, int minute, int second) {
  fakeSeconds = hour * 3600 + minute * 60 + second;
}

bool ReadFakeClock(host::ClockReading& now) {
  int s = fakeSeconds;
  if (s == changedTime) ++readsOfChangedTime;
  now.hour = static_cast<std::uint8_t>(s / 3600);
  now.minute = static_cast<std::uint8_t>(s / 60 % 60);
  now.second = static_cast<std::uint8_t>(s % 60);
  return true;
}

// In the child: the progress line drawn, the clock installed at column 63 of
// its row and made visible, as the run does it; the timer thread stopped, so
// that only the test's own ticks draw.
void InstallOnStatusLine(bool keepTimer = false) {
  host::ConsoleReset();
  host::SetRealTimeClockForTesting(ReadFakeClock);
  DrawProgressLine();
  TESTKIT_CHILD_CHECK(InstallClock(ProgramScreenClock, 63, CursorRow()));
  if (!keepTimer) host::StopTimer();
  ProgramScreenClock.visible = 1;
}

TEST(MachineClassTest, ModelBytesGiveTheClassInTableOrder) {
  struct Case {
    std::uint8_t model, subModel;
    int machineClass;
    bool realTimeClock;
  };
  const Case cases[] = {
      {0xFF, 0x00, 1, false},                         // PC
      {0xF9, 0x00, 2, false},                         // PC Convertible
      {0xF9, 0x01, 0, false},                         // unknown sub-model of it
      {0xFE, 0x07, 3, false},                         // XT, any sub-model
      {0xFB, 0x00, 3, false},                         // XT of 1986
      {0xFB, 0x01, 0, false}, {0xFC, 0x02, 4, true},  // XT-286
      {0xFD, 0x00, 5, false},                         // PCjr
      {0xFA, 0x00, 7, true},                          // PS/2 model 30
      {0xFC, 0x04, 8, true},                          // PS/2 model 50
      {0xFC, 0x05, 9, true},                          // PS/2 model 60
      {0xF8, 0x00, 10, true},                         // PS/2 model 80
      {0xF8, 0x01, 11, true}, {0xF8, 0x02, 0, false},
      {0xFC, 0x01, 6, true},   // AT: any other sub-model
      {0x00, 0x00, 0, false},  // anything else
  };
  for (const Case& c : cases) {
    int found = MachineClassOf(c.model, c.subModel);
    EXPECT_EQ(found, c.machineClass) << std::hex << int(c.model) << " " << int(c.subModel);
    EXPECT_EQ(HasRealTimeClock(found), c.realTimeClock) << found;
  }
  EXPECT_TRUE(HasRealTimeClock(MachineClass()));  // the host has a clock
}

struct ElapsedCase {
  int start[3];
  int now[3];
  const char* shown;
  bool draws;
};
const ElapsedCase kElapsed[] = {
    {{10, 0, 30}, {10, 1, 10}, "00:00:40", true},  // seconds borrow
    {{10, 0, 30}, {10, 1, 30}, "00:01:00", true},  {{10, 0, 30}, {11, 0, 30}, "01:00:00", true},
    {{23, 30, 0}, {0, 30, 0}, "01:00:00", true},    // across midnight
    {{12, 0, 0}, {11, 59, 59}, "23:59:59", true},   // rolls over after a day
    {{10, 0, 30}, {10, 0, 30}, "00:00:00", false},  // the same second: not redrawn
};

TEST(ScreenClockTest, ShowsTheElapsedTimeAtColumn63AndPutsTheCursorBack) {
  testkit::PtyResult result = testkit::RunOnPty([] {
    InstallOnStatusLine();
    testkit::WriteStepMark();
    for (const ElapsedCase& c : kElapsed) {
      SetFakeTime(c.start[0], c.start[1], c.start[2]);
      TESTKIT_CHILD_CHECK(StartClock(ProgramScreenClock));
      testkit::WriteStepMark();
      SetFakeTime(c.now[0], c.now[1], c.now[2]);
      ClockTick();
      testkit::WriteStepMark();
    }
    return 0;
  });
  ASSERT_EQ(result.exitStatus, 0);
  std::vector<std::string> steps = testkit::SplitAtStepMarks(result.output);
  ASSERT_EQ(steps.size(), 2 * std::size(kElapsed) + 2);
  testkit::TerminalScreen screen;
  screen.Feed(steps[0]);
  EXPECT_EQ(screen.Row(kStatusRow), kEmptyBar);
  for (std::size_t i = 0; i < std::size(kElapsed); ++i) {
    const ElapsedCase& c = kElapsed[i];
    SCOPED_TRACE(c.shown);
    screen.Feed(steps[2 * i + 1]);
    EXPECT_EQ(screen.Row(kStatusRow), kEmptyBar + " 00:00:00");  // right after the start
    EXPECT_EQ(!steps[2 * i + 2].empty(), c.draws);
    screen.Feed(steps[2 * i + 2]);
    EXPECT_EQ(screen.Row(kStatusRow), kEmptyBar + " " + c.shown);
    EXPECT_EQ(screen.CursorColumn(), 11);  // back on the bar's first cell
    EXPECT_EQ(screen.CursorRow(), kStatusRow);
  }
}

TEST(ScreenClockTest, LeavesTheCursorHiddenOrShownAsItWas) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    testkit::PtyResult result = testkit::RunOnPty([hidden] {
      InitScreen();
      InstallOnStatusLine();
      SetCursorVisible(!hidden);
      SetFakeTime(9, 0, 0);
      StartClock(ProgramScreenClock);
      SetFakeTime(9, 0, 1);
      ClockTick();
      return 0;
    });
    ASSERT_EQ(result.exitStatus, 0);
    testkit::TerminalScreen screen;
    screen.Feed(result.output);
    EXPECT_EQ(screen.Cells(kStatusRow, 63, 70), "00:00:01");
    EXPECT_EQ(screen.CursorVisible(), !hidden);
  }
}

// The run makes the clock visible just before StartClock: a tick in between
// draws nothing rather than the time of day.
TEST(ScreenClockTest, TickBeforeTheStartDrawsNothing) {
  testkit::PtyResult result = testkit::RunOnPty([] {
    InstallOnStatusLine();
    testkit::WriteStepMark();
    SetFakeTime(12, 34, 56);
    ClockTick();
    return 0;
  });
  ASSERT_EQ(result.exitStatus, 0);
  EXPECT_EQ(testkit::SplitAtStepMarks(result.output).at(1), "");
}

TEST(ScreenClockTest, ClearedStatusLineStopsTheDrawingButKeepsTheClock) {
  testkit::PtyResult result = testkit::RunOnPty([] {
    InstallOnStatusLine();
    SetFakeTime(9, 0, 0);
    StartClock(ProgramScreenClock);
    SetFakeTime(9, 0, 1);
    ClockTick();
    ClearStatusLine();
    testkit::WriteStepMark();
    SetFakeTime(9, 0, 2);
    ClockTick();
    TESTKIT_CHILD_CHECK(ProgramScreenClock.installed == 1);
    return 0;
  });
  ASSERT_EQ(result.exitStatus, 0);
  std::vector<std::string> steps = testkit::SplitAtStepMarks(result.output);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], "");  // nothing drawn after the clearing
  testkit::TerminalScreen screen;
  screen.Feed(result.output);
  EXPECT_EQ(screen.Row(kStatusRow), "");
}

TEST(ScreenClockTest, NoClockWithoutARealTimeClockOrATerminal) {
  struct Case {
    const char* why;
    host::MachineModel model;
    bool clockReads;
  };
  const Case cases[] = {
      {"class 3 machine", {0xFE, 0x00}, true},
      {"clock read fails", {0xFC, 0x01}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::PtyResult result = testkit::RunOnPty([&c] {
      host::ConsoleReset();
      host::SetMachineModelForTesting(&c.model);
      host::SetRealTimeClockForTesting([&c](host::ClockReading& now) {
        now = {10, 0, 0};
        return c.clockReads;
      });
      DrawProgressLine();
      testkit::WriteStepMark();
      TESTKIT_CHILD_CHECK(!InstallClock(ProgramScreenClock, 63, CursorRow()));
      ProgramScreenClock.visible = 1;
      TESTKIT_CHILD_CHECK(!StartClock(ProgramScreenClock));
      ClockTick();
      TESTKIT_CHILD_CHECK(!host::TimerRunning() && ProgramScreenClock.installed == 0);
      return 0;
    });
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(testkit::SplitAtStepMarks(result.output).at(1), "");
  }
  testkit::PtyResult piped = testkit::RunWithPipe([] {
    host::ConsoleReset();
    TESTKIT_CHILD_CHECK(!InstallClock(ProgramScreenClock, 63, 25));
    TESTKIT_CHILD_CHECK(!host::TimerRunning());
    return 0;
  });
  EXPECT_EQ(piped.exitStatus, 0);
  EXPECT_EQ(piped.output, "");
}

TEST(ScreenClockTest, NotDrawnWhereTheScreenIsTooNarrow) {
  testkit::PtyOptions narrow;
  narrow.columns = 69;  // one column short of 63 to 70
  testkit::PtyResult result = testkit::RunOnPty(
      [] {
        InstallOnStatusLine();
        testkit::WriteStepMark();
        SetFakeTime(9, 0, 0);
        StartClock(ProgramScreenClock);
        SetFakeTime(9, 0, 1);
        ClockTick();
        return 0;
      },
      narrow);
  ASSERT_EQ(result.exitStatus, 0);
  EXPECT_EQ(testkit::SplitAtStepMarks(result.output).at(1), "");
}

TEST(ScreenClockTest, TimerThreadRedrawsUntilRemoved) {
  testkit::PtyResult result = testkit::RunOnPty([] {
    SetFakeTime(10, 0, 0);
    InstallOnStatusLine(true);
    StartClock(ProgramScreenClock);
    changedTime = 10 * 3600 + 5;
    fakeSeconds = changedTime;
    // Two readings of the new time by the thread: the first has drawn it.
    for (int i = 0; i < 1000 && readsOfChangedTime < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    TESTKIT_CHILD_CHECK(readsOfChangedTime >= 2);
    RemoveClocks();
    TESTKIT_CHILD_CHECK(!host::TimerRunning() && ProgramScreenClock.installed == 0);
    return 0;
  });
  ASSERT_EQ(result.exitStatus, 0);
  testkit::TerminalScreen screen;
  screen.Feed(result.output);
  EXPECT_EQ(screen.Row(kStatusRow), kEmptyBar + " 00:00:05");
}

// A Ctrl-Break that the clock's first drawing lets through: the end of the
// run removes the clocks from inside that drawing, and must not wait for it.
TEST(ScreenClockTest, CtrlBreakDuringTheFirstDrawingCanRemoveTheClock) {
  testkit::PtyResult result = testkit::RunOnPty([] {
    alarm(20);  // a removal that waits for ever ends the child by SIGALRM
    InstallOnStatusLine(true);
    host::InstallBreakRecording();
    host::WriteBreakHook([] {
      RemoveClocks();
      std::_Exit(host::TimerRunning() ? 1 : 0);
    });
    host::RecordBreakSignal(SIGINT);
    StartClock(ProgramScreenClock);
    return 2;
  });
  EXPECT_EQ(result.termSignal, 0);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(ScreenClockTest, TimerIsJoinedWhenTheProgramEndsWithoutRemoval) {
  testkit::PtyResult result = testkit::RunOnPty([] {
    InstallOnStatusLine(true);
    StartClock(ProgramScreenClock);
    std::exit(0);  // the process's own end, with its exit steps
    return 1;
  });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.termSignal, 0);
}

}  // namespace
}  // namespace tavrin
