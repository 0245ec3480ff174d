// Errors and the end of a run: the file error texts, the log exception, the cleanup and the exit
// status.
#include "base/errors.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/run_names.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "host/signals.h"
#include "testkit/conversion_fixture.h"
#include "testkit/own_process.h"
#include "testkit/testkit.h"
#include "textnum/number_text.h"

namespace tavrin {
namespace {

class ErrorsTest : public testkit::ConversionTest {};

TEST_F(ErrorsTest, DosErrorMessagesByCode) {
  struct Case {
    std::uint8_t code;
    std::string name;
    AccessKind kind;
    std::string text;
  };
  // The current directory in DOS form, "C:\\TMP\\...\\".
  const std::string here =
      SplitName(CompleteName("X", "").view(), kDrivePart | kDirectoryPart).str();
  const std::string dir = SplitName(here, kDirectoryPart).str();
  const std::vector<Case> cases = {
      // file not found in the current directory shows the name without it
      {2, here + "BOARD.GBR", AccessKind::Read, "File C:BOARD.GBR not found!"},
      // path not found the same way
      {3, here + "BOARD.GBR", AccessKind::Read, "File C:BOARD.GBR not found!"},
      // a file elsewhere keeps its directory, which C:BOARD.GBR would hide
      {2, "C:\\CAM\\BOARD.GBR", AccessKind::Read, "File C:\\CAM\\BOARD.GBR not found!"},
      // a directory relative to the current one is shown from the root
      {2, "C:SUB\\NOSUCH.GBR", AccessKind::Read, "File C:" + dir + "SUB\\NOSUCH.GBR not found!"},
      // a full disk names the drive
      {14, "C:\\CAM\\BOARD.DRL", AccessKind::Write, "Disk C: full!"},
      // a name without a drive is on the current one
      {14, "TAVRIN.CFG", AccessKind::Write, "Disk C: full!"},
      // a device that is not ready names itself, as passed
      {152, "prn", AccessKind::Write, "Device prn not ready!"},
      // any other file that is not ready names its drive
      {152, "C:\\CAM\\BOARD.DRL", AccessKind::Write, "Device C: not ready!"},
      // a relative name that is not a device names the current drive
      {152, "BOARD.DRL", AccessKind::Write, "Device C: not ready!"},
      // the short name of a relative name carries no drive
      {2, "BOARD.GBR", AccessKind::Read, "File BOARD.GBR not found!"},
      // critical errors with a text of their own
      {150, here + "BOARD.DRL", AccessKind::Write,
       "Can't write C:BOARD.DRL. Disk is write-protected!"},
      {158, here + "BOARD.GBR", AccessKind::Read, "Can't read C:BOARD.GBR. Sector not found!"},
      // any other code in decimal, the directory shown as for code 2
      {5, here + "BOARD.DRL", AccessKind::Write, "Can't write C:BOARD.DRL. Error DOS: 5!"},
      {203, "C:\\CAM\\BOARD.GBR", AccessKind::Read,
       "Can't read C:\\CAM\\BOARD.GBR. Error DOS: 203!"},
  };
  NumberFormat.width = 5;  // whatever a caller left set, the code is not padded
  for (const Case& c : cases) {
    LastDosError = c.code;
    EXPECT_EQ(DosErrorMessage(String255(c.name), c.kind).str(), c.text) << int{c.code};
  }
  EXPECT_EQ(NumberFormat.width, 5);
}

TEST_F(ErrorsTest, CheckDosErrorEndsTheRunUnlessTheCodeMeansNoError) {
  struct Case {
    std::uint8_t code;
    bool ends;
    const char* screen;
  };
  const std::vector<Case> cases = {
      {0, false, ""},                                          // success
      {18, false, ""},                                         // no more files counts as no error
      {5, true, "Can't read C:\\X.GBR. Error DOS: 5!\a\r\n"},  // not in the current directory
  };
  for (const Case& c : cases) {
    testkit::StepOutcome outcome = testkit::RunStep([&] {
      LastDosError = c.code;
      CheckDosError("C:\\X.GBR", AccessKind::Read);
    });
    EXPECT_EQ(outcome.ended, c.ends) << int{c.code};
    EXPECT_EQ(outcome.screen, testkit::Plain(c.screen));
    EXPECT_EQ(outcome.status, c.ends ? 1 : -1);
  }
}

TEST_F(ErrorsTest, CheckMemory) {
  struct Case {
    bool shortOfMemory;
    std::uint8_t code;
    bool ends;
  };
  const std::vector<Case> cases = {
      {false, 0, false},   // the allocation succeeded
      {false, 203, true},  // the allocation failed
      {true, 0, true},     // the free block was too small
  };
  for (const Case& c : cases) {
    testkit::StepOutcome outcome = testkit::RunStep([&] {
      LastDosError = c.code;
      CheckMemory(c.shortOfMemory);
    });
    EXPECT_EQ(outcome.ended, c.ends);
    EXPECT_EQ(outcome.screen, c.ends ? "Not enought of memory!\n" : "");
  }
}

TEST_F(ErrorsTest, EndRunClosesFilesAndDeletesOnlyTheWorkFilesItCreated) {
  Put("tavrin.tmp", "hits");
  Put("tavrin.tm2", "not this run's");
  // The run made the first work file; the second is another run's.
  OwnRunFile(DosName("TAVRIN.TMP"));
  // Output still in the block reaches its file.
  InitFile(ReadChannel, kWriteMode);
  ReadChannel.buffer = &ReadChannelBlock;
  AssignName(ReadChannel, DosName("OUT.TXT").view());
  OpenFile(ReadChannel);
  WriteBlock(ReadChannel, 7, "pending");
  testkit::StepOutcome outcome = testkit::RunStep([] { EndRun(); });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(Get("out.txt"), "pending");
  EXPECT_FALSE(Exists("tavrin.tmp"));
  EXPECT_EQ(Get("tavrin.tm2"), "not this run's");
}

// Where unnamed work files are not to be had, a work file has a name on disk:
// one the end of the run cannot delete stays beside the user's files, and the
// run says so and fails, whatever else it did.
TEST_F(ErrorsTest, AWorkFileTheEndCannotDeleteIsReportedAndFailsTheRun) {
  struct Case {
    bool blocked;     // a directory stands where the named work file was
    ExitStatus runs;  // the status the run was to end with
    int status;
  };
  const std::vector<Case> cases = {
      {false, ExitStatus::Success, 0},  // deleted: nothing to tell
      {true, ExitStatus::Success, 1},   // left behind: a clean run now fails
      {true, ExitStatus::Rejected, 2},  // a failure already told stays as it was
  };
  host::AllowUnnamedWorkFiles(false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    host::DosHandle handle = 0;
    ASSERT_EQ(host::DosCreateWork(DosName("TAVRIN.TMP").view(), handle), 0);
    ASSERT_EQ(host::DosClose(handle), 0);
    ASSERT_TRUE(Exists("tavrin.tmp"));
    if (c.blocked) {
      Remove("tavrin.tmp");
      std::filesystem::create_directory("tavrin.tmp");
    }
    OwnRunFile(DosName("TAVRIN.TMP"));
    const testkit::StepOutcome outcome = testkit::RunStep([&] { EndRun(c.runs); });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, c.status);
    // The file error text of a failed write, then the system's own reason.
    const std::string told = "Can't write C:TAVRIN.TMP. Error DOS: 5!\n  ";
    EXPECT_EQ(outcome.screen.starts_with(told), c.blocked) << outcome.screen;
    EXPECT_EQ(outcome.screen.ends_with(": Is a directory\n"), c.blocked) << outcome.screen;
    if (!c.blocked) {
      EXPECT_FALSE(Exists("tavrin.tmp"));
    }
    std::filesystem::remove("tavrin.tmp");
    EXPECT_EQ(host::DosWorkFilesHeld(), 0U);
    ResetRunEnd();
  }
  host::AllowUnnamedWorkFiles(true);
}

// What the joined end-of-run steps saw, in order: the step's mark and
// whether the work file was already gone.
std::string endSteps;

// Parts above join the end without being named by it: their steps run at
// every EndRun, after the work files are deleted, the step joined last first,
// each once however often it joined; a direct exit runs none.
TEST_F(ErrorsTest, JoinedStepsRunAtEveryEndAfterTheWorkFilesNewestFirst) {
  endSteps.clear();  // the steps stay joined for the process; a repeat starts the record anew
  Put("tavrin.tmp", "hits");
  OwnRunFile(DosName("TAVRIN.TMP"));
  JoinEndOfRun([] { endSteps += testkit::PathExists("tavrin.tmp") ? 'A' : 'a'; });
  JoinEndOfRun([] { endSteps += 'b'; });
  void (*again)() = [] { endSteps += 'c'; };
  JoinEndOfRun(again);
  JoinEndOfRun(again);  // joined already: still once
  EXPECT_TRUE(testkit::RunStep([] { DirectExit(ExitStatus::Failure); }).ended);
  EXPECT_EQ(endSteps, "");
  EXPECT_TRUE(testkit::RunStep([] { EndRun(); }).ended);
  EXPECT_EQ(endSteps, "cba");
  EXPECT_TRUE(testkit::RunStep([] { EndRun(ExitStatus::Failure); }).ended);
  EXPECT_EQ(endSteps, "cbacba");
}

TEST_F(ErrorsTest, EndRunCarriesTheStatusItIsGiven) {
  struct Case {
    ExitStatus status;
    int code;
  };
  const std::vector<Case> cases = {
      {ExitStatus::Success, 0}, {ExitStatus::Failure, 1}, {ExitStatus::Rejected, 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(testkit::RunStep([&] { EndRun(c.status); }).status, c.code);
    EXPECT_EQ(testkit::RunStep([&] { DirectExit(c.status); }).status, c.code);
  }
}

// A recorded break stays recorded for the rest of the process, so the test
// runs in a child process of its own.
TEST_F(ErrorsTest, ARecordedBreakEndsTheRunAtTheNextFileOperation) {
  testkit::InOwnProcess([this] {
    Put("tavrin.tmp", "hits");
    OwnRunFile(DosName("TAVRIN.TMP"));
    host::InstallBreakRecording();
    InstallCtrlBreakHandler();
    testkit::StepOutcome outcome = testkit::RunStep([] {
      host::RecordBreakSignal(SIGINT);
      FileExists("C:\\ANY.GBR", kArchiveMask);
      ADD_FAILURE() << "the break was not acted on";
    });
    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.signal, SIGINT);
    EXPECT_EQ(outcome.screen, "Ctrl-Break is pressed\n");
    EXPECT_FALSE(Exists("tavrin.tmp"));
    EXPECT_EQ(host::ReadBreakHook(), nullptr);  // a second break is not caught by the program
  });
}

TEST(ProcessExitCodeTest, AnEndAfterASignalDiesByThatSignal) {
  EXPECT_EXIT(
      {
        host::RecordBreakSignal(SIGTERM);
        ProcessExitCode(RunEnded{1, SIGTERM});
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(std::exit(ProcessExitCode(RunEnded{2, 0})), ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace tavrin
