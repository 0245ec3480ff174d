// Console messages: what the screen shows and what the run log receives.
#include "base/messages.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "dosfile/buffered_file.h"
#include "host/signals.h"
#include "options/option_set.h"
#include "report/screen_clock.h"
#include "testkit/conversion_fixture.h"
#include "testkit/own_process.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

class MessagesTest : public testkit::ConversionTest {
 protected:
  // Opens RUN.LOG on LogFile as the run log does.
  void OpenLog() {
    settings_.options.logFile = DosName("RUN.LOG");
    InitFile(LogFile, kWriteMode);
    LogFile.buffer = &LogBuffer;
    AssignName(LogFile, settings_.options.logFile.view());
    OpenFile(LogFile);
    ASSERT_EQ(LastDosError, 0);
    LogBuffer.position = LogBuffer.length = 0;
    LogOpen = LogMirror = true;
  }
  std::string Log() {
    CloseFile(LogFile);
    return Get("run.log");
  }
};

TEST_F(MessagesTest, TheLogGetsTabsAsEightBlanksAndNoBells) {
  OpenLog();
  testkit::StepOutcome outcome = testkit::RunStep([] {
    PrintMessage("A\tB\aC\r\n$ not shown");
    PrintText("x\ty\a$z");  // a built text shows and logs its "$"
    NewLine();
    PrintRepeated(kLinePiece, 3);
    PrintRepeated(kBlank, 0);
  });
  EXPECT_EQ(outcome.screen, "A\tBC\nx\ty$z\n\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80");
  EXPECT_EQ(Log(), "A        BC\r\nx        y$z\r\n\xC4\xC4\xC4");
}

TEST_F(MessagesTest, ScreenOnlyOutputNeverReachesTheLog) {
  testkit::StepOutcome outcome = testkit::RunStep([this] {
    PrintMessage("banner\r\n$");  // before the log is open
    OpenLog();
    LogMirror = false;  // the progress line
    PrintMessage("progress$");
    LogMirror = LogOpen;
    PrintMessage("shown$");
  });
  EXPECT_EQ(outcome.screen, "banner\nprogressshown");
  EXPECT_EQ(Log(), "shown");
}

TEST_F(MessagesTest, ClearingTheStatusLineStopsTheClockAndLogsNothing) {
  OpenLog();
  ProgramScreenClock.visible = 1;
  testkit::StepOutcome outcome = testkit::RunStep([] {
    PrintMessage("Progress: ::::$");
    ClearStatusLine();
    PrintMessage("next$");
  });
  // Off a terminal the line of text is ended instead of blanked.
  EXPECT_EQ(outcome.screen, "Progress: ::::\nnext");
  EXPECT_EQ(ProgramScreenClock.visible, 0);
  EXPECT_TRUE(LogMirror);
  EXPECT_EQ(Log(), "Progress: ::::next");
}

// A Ctrl-Break that comes while the status line is blanked waits for the
// blanking to end, so that its report reaches a redirected standard output.
// The recorded break lasts for the process: the test runs in a child of its own.
TEST_F(MessagesTest, ABreakDuringTheStatusLineClearIsReportedOffATerminal) {
  testkit::InOwnProcess([this] {
    OpenLog();
    host::InstallBreakRecording();
    InstallCtrlBreakHandler();
    testkit::StepOutcome outcome = testkit::RunStep([] {
      PrintMessage("Progress: ::::$");
      // Recorded now, met first by the blanks of the clear.
      host::RecordBreakSignal(SIGINT);
      ClearStatusLine();
      PrintMessage("next$");
      ADD_FAILURE() << "the break was not acted on";
    });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.screen, "Progress: ::::\nCtrl-Break is pressed\n");
    EXPECT_EQ(Get("run.log"), "Progress: ::::Ctrl-Break is pressed\r\n");
    EXPECT_EQ(host::ReadBreakHook(), nullptr);  // the end keeps a second break off the program
  });
}

TEST_F(MessagesTest, PaddingTheLogToAColumnLeavesTheScreenAlone) {
  testkit::StepOutcome outcome = testkit::RunStep([this] {
    PadLogToColumn(20);  // the log is not open yet: nothing
    OpenLog();
    PrintText("abc");
    PadLogToColumn(10);  // the cursor stands in column 4
    PrintText("|");
  });
  EXPECT_EQ(outcome.screen, "abc|");
  EXPECT_EQ(Log(), "abc      |");
}

TEST_F(MessagesTest, AFailingLogIsReportedOnceAndTheRunGoesOn) {
  // A run log on a full disk, with the smallest block, so that it fills soon.
  settings_.options.logFile = "C:\\DEV\\FULL";
  InitFile(LogFile, kWriteMode);
  LogFile.buffer = &LogBuffer;
  LogBuffer.capacity = kMinBufferCapacity;
  AssignName(LogFile, settings_.options.logFile.view());
  OpenFile(LogFile);
  ASSERT_EQ(LastDosError, 0);
  LogOpen = LogMirror = true;
  const String255 line(std::string(100, 'x'));
  testkit::StepOutcome outcome = testkit::RunStep([&] {
    for (int i = 0; i < 20; ++i) PrintText(line);
  });
  EXPECT_FALSE(outcome.ended);
  std::string expected;
  for (int i = 0; i < 6; ++i) expected += line.str();  // the sixth line no longer fits
  expected += "\r\nDisk C: full!\a\r\n  /dev/full: No space left on device\r\n";
  for (int i = 6; i < 20; ++i) expected += line.str();
  EXPECT_EQ(outcome.screen, testkit::Plain(expected));
  EXPECT_TRUE(FileErrorReported());
}

}  // namespace
}  // namespace tavrin
