// Ctrl-Break recording: a signal only marks, the next operation acts, a second one is not caught.
#include "host/signals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "host/console.h"
#include "host/files.h"
#include "testkit/pty.h"

namespace tavrin::host {
namespace {

int hookCalls = 0;
void CountingHook() {
  ++hookCalls;
}

TEST(SignalsTest, SignalIsActedOnAtTheNextOperationOnly) {
  testkit::PtyResult r = testkit::RunWithPipe([] {
    InstallBreakRecording();
    WriteBreakHook(CountingHook);
    raise(SIGINT);
    TESTKIT_CHILD_CHECK(hookCalls == 0 && RecordedSignal() == SIGINT);  // only recorded
    // Another thread's operations (the screen clock's) never act on it.
    std::thread other([] { ConsoleWrite("clock"); });
    other.join();
    TESTKIT_CHILD_CHECK(hookCalls == 0);
    String255 directory;
    DosCurrentDirectory(0, directory);  // a file service checks first
    TESTKIT_CHILD_CHECK(hookCalls == 1);
    ConsoleWrite("!");  // acted on once only
    TESTKIT_CHILD_CHECK(hookCalls == 1);
    return 0;
  });
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "clock!");  // no line end: not a terminal
}

TEST(SignalsTest, SecondSignalIsHeldAndTheThirdGoesToThePreviousHandler) {
  testkit::PtyResult r = testkit::RunWithPipe([] {
    InstallBreakRecording();
    raise(SIGTERM);
    ConsoleWrite("recorded ");  // no hook: the record stays
    raise(SIGINT);              // held: the end of the first must not be cut off
    if (RecordedSignal() != SIGTERM) return 1;
    ConsoleWrite("held ");
    ConsoleFlush();
    raise(SIGINT);  // the default action ends the process
    ConsoleWrite("never");
    return 0;
  });
  EXPECT_EQ(r.output, "recorded held ");
  EXPECT_EQ(r.termSignal, SIGINT);
}

TEST(SignalsTest, HeldSignalsWaitForTheEndAndTheProcessDiesByTheFirst) {
  testkit::PtyResult r = testkit::RunWithPipe([] {
    InstallBreakRecording();
    raise(SIGHUP);
    HoldBreakSignals();  // the orderly end begins
    raise(SIGTERM);
    raise(SIGINT);
    raise(SIGINT);  // even a third waits while the end is under way
    ConsoleWrite("end done ");
    ConsoleFlush();
    ReraiseRecordedSignal();
    return 0;
  });
  EXPECT_EQ(r.output, "end done ");
  EXPECT_EQ(r.termSignal, SIGHUP);
  // Without a recorded signal the hold is let go, and what came meanwhile counts.
  testkit::PtyResult later = testkit::RunWithPipe([] {
    InstallBreakRecording();
    HoldBreakSignals();
    raise(SIGTERM);
    if (RecordedSignal() != 0) return 1;
    ReleaseBreakSignals();
    return RecordedSignal() == SIGTERM ? 0 : 2;
  });
  EXPECT_EQ(later.exitStatus, 0);
}

TEST(SignalsTest, RecordedSignalIsRaisedAgainAtTheEnd) {
  const int cases[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  for (int signal : cases) {
    testkit::PtyResult r = testkit::RunWithPipe([signal] {
      InstallBreakRecording();
      raise(signal);
      ReraiseRecordedSignal();
      return 0;
    });
    EXPECT_EQ(r.termSignal, signal);
  }
  // Ctrl-C read as a key counts as SIGINT; without any signal the end returns.
  testkit::PtyResult key = testkit::RunWithPipe([] {
    ReraiseRecordedSignal();
    RecordBreakSignal(SIGINT);
    ReraiseRecordedSignal();
    return 0;
  });
  EXPECT_EQ(key.termSignal, SIGINT);
}

TEST(SignalsTest, SignalsIgnoredAtStartStayIgnored) {
  testkit::PtyResult r = testkit::RunWithPipe([] {
    signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    signal(SIGINT, SIG_IGN);  // as a background job of sh -c has it
    InstallBreakRecording();
    raise(SIGHUP);
    raise(SIGINT);
    TESTKIT_CHILD_CHECK(RecordedSignal() == 0);
    // The ones not ignored are still caught, and a second signal, which puts
    // the previous handlers back, leaves the ignored ones ignored.
    raise(SIGTERM);
    raise(SIGQUIT);
    TESTKIT_CHILD_CHECK(RecordedSignal() == SIGTERM);
    raise(SIGHUP);
    ConsoleWrite("ran on");
    return 0;
  });
  EXPECT_EQ(r.childFailure, "");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.output, "ran on");
}

TEST(SignalsTest, TerminalLineOfTheBreakMarkIsEndedBeforeTheHook) {
  testkit::PtyOptions options;
  options.rawOutput = true;
  testkit::PtyResult r = testkit::RunOnPty(
      [] {
        ConsoleReset();
        InstallBreakRecording();
        WriteBreakHook([] { ConsoleWrite("handler"); });
        ConsoleWrite("abc");
        raise(SIGINT);
        ConsoleWrite("X");
        return 0;
      },
      options);
  EXPECT_EQ(r.output, "abc\r\nhandlerX");
}

TEST(SignalsTest, HookIsReadAndWrittenLikeAVector) {
  EXPECT_EQ(ReadBreakHook(), nullptr);
  WriteBreakHook(CountingHook);
  EXPECT_EQ(ReadBreakHook(), &CountingHook);
  WriteBreakHook(nullptr);
  EXPECT_EQ(ReadBreakHook(), nullptr);
}

}  // namespace
}  // namespace tavrin::host
