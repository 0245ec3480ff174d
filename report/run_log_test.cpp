// The run log on real files: creation, day headers, rotation, line ends, failures, times.
#include "report/run_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "base/errors.h"
#include "base/messages.h"
#include "dosfile/buffered_file.h"
#include "dosfile/dos_services.h"
#include "dosfile/file_names.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"
#include "testkit/file_times.h"
#include "testkit/pty.h"
#include "testkit/run_buffers.h"
#include "testkit/screen_texts.h"
#include "testkit/testkit.h"

namespace tavrin {

namespace {

using testkit::Banner;

constexpr std::string_view kTitle = "\t\t\t       LOG FILE\r\n";

// The day the fake clock gives; each test starts on 5 March 1996.
constexpr CalendarDate kFirstDay{5, 3, 96, 19};
CalendarDate fakeToday = kFirstDay;

void FakeClock(TimeOfDay& time, std::uint8_t& hundredths, CalendarDate& date) {
  time = {12, 0, 0};
  hundredths = 0;
  date = fakeToday;
}

// The two header lines, written out piece by piece as the log must hold them.
std::string DayHeader(std::string_view date, std::string_view end = "\r\n") {
  std::string blocks = "  \xDB\xDB";
  std::string halves = "  \xDF\xDF";
  std::string rule = "\r\n";
  for (int i = 0; i < 7; ++i) rule += blocks;
  for (int i = 0; i < 3; ++i) rule += halves;
  for (int i = 0; i < 7; ++i) rule += blocks;
  return rule + std::string(end) + std::string(31, ' ') + std::string(date) + std::string(end);
}

std::string NewLog(std::string_view date) {
  return Banner() + std::string(kTitle) + DayHeader(date);
}

class RunLogTest : public ::testing::Test {
 protected:
  RunLogTest() : dir_(true) {
    testkit::StartFreshRun();
    fakeToday = kFirstDay;
    static std::uint8_t block[kMaxBufferCapacity];
    LogBuffer = FileBuffer{};
    LogBuffer.data = block;
    LogBuffer.capacity = kMaxBufferCapacity;
    SetLocalClockForTesting(&FakeClock);
    settings_.options.logFile = "RUN.LOG";
  }
  ~RunLogTest() override { SetLocalClockForTesting(nullptr); }

  // One run's share of the log: open, the run's text, close. Its screen is
  // caught, so that none of it is left pending for a later child process.
  void LogOneRun(std::string_view text) const {
    const testkit::StepOutcome outcome = testkit::RunStep([&] {
      OpenRunLog(settings_);
      PrintMessage(text);
      CloseRunLog();
    });
    EXPECT_FALSE(outcome.ended) << outcome.screen;
  }

  std::string Log(const char* name = "run.log") const {
    return testkit::ReadFileBytes(dir_.file(name));
  }

  testkit::TempDir dir_;
  RunSettings settings_;
};

TEST_F(RunLogTest, NewLogStartsWithBannerTitleDayHeaderAndEmptyLine) {
  struct Case {
    CalendarDate today;
    const char* logName;
    const char* date;
  };
  const Case cases[] = {
      {{5, 3, 96, 19}, "A.LOG", "05.03.96"},    // one-digit day and month get a "0"
      {{1, 1, 0, 20}, "B.LOG", "01.01.00"},     // the year 2000 is 00
      {{31, 12, 99, 19}, "C.LOG", "31.12.99"},  // two digits stay as they are
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logName);
    fakeToday = c.today;
    settings_.options.logFile = c.logName;
    LogOneRun("BOARD.GBR\r\n$");
    EXPECT_TRUE(LogOpen);
    EXPECT_TRUE(LogMirror);
    std::string lower = c.logName;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(Log(lower.c_str()), NewLog(c.date) + "\r\nBOARD.GBR\r\n");
  }
}

TEST_F(RunLogTest, DayHeaderOnlyWhenTheLastChangeWasNotToday) {
  struct Case {
    int fileDay, fileMonth, fileYear;
    CalendarDate today;
    bool header;
  };
  const Case cases[] = {
      {5, 3, 1996, {5, 3, 96, 19}, false},             // a second run on the same day
      {4, 3, 1996, {5, 3, 96, 19}, true},              // the next day
      {5, 2, 1996, {5, 3, 96, 19}, true},              // same day of another month
      {5, 3, 1995, {5, 3, 96, 19}, true},              // same day a year before
      {5, 3, 1900 + 96 + 100, {5, 3, 96, 20}, false},  // 2096 against the 21st century
      {5, 3, 1996, {5, 3, 96, 20}, true},              // 1996 is not 2096
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fileDay << "." << c.fileMonth << "." << c.fileYear);
    testkit::WriteFileBytes(dir_.file("run.log"), "OLD RUN\r\n");
    testkit::SetModificationTime(dir_.file("run.log"), c.fileYear, c.fileMonth, c.fileDay);
    fakeToday = c.today;
    LogOneRun("NEXT$");
    std::string expected = "OLD RUN\r\n";
    if (c.header) expected += DayHeader("05.03.96");
    EXPECT_EQ(Log(), expected + "\r\nNEXT");
  }
}

TEST_F(RunLogTest, TwoRunsOnOneDayShareOneHeader) {
  LogOneRun("FIRST$");
  testkit::SetModificationTime(dir_.file("run.log"), 1996, 3, 5);
  LogOneRun("SECOND$");
  EXPECT_EQ(Log(), NewLog("05.03.96") + "\r\nFIRST\r\nSECOND");
}

TEST_F(RunLogTest, OversizedLogIsSetAsideUnderTheDollarName) {
  struct Case {
    std::int32_t limit;
    std::size_t size;
    bool rotated;
  };
  const Case cases[] = {
      {10, 10, false},  // exactly the limit stays
      {10, 11, true},   // one byte more is set aside
      {0, 1, true},     // limit 0: every non-empty log starts afresh
      {0, 0, false},    // an empty log is new anyway: banner, nothing set aside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.size);
    settings_.config.logSizeLimit = c.limit;
    std::string old(c.size, 'x');
    testkit::WriteFileBytes(dir_.file("run.log"), old);
    testkit::SetModificationTime(dir_.file("run.log"), 1996, 3, 5);
    testkit::WriteFileBytes(dir_.file("run.lo$"), "OLDER BACKUP");
    LogOneRun("RUN$");
    if (c.rotated) {
      EXPECT_EQ(testkit::ReadFileBytes(dir_.file("run.lo$")), old);
      EXPECT_EQ(Log(), NewLog("05.03.96") + "\r\nRUN");
    } else {
      EXPECT_EQ(testkit::ReadFileBytes(dir_.file("run.lo$")), "OLDER BACKUP");
      EXPECT_EQ(Log(), (c.size == 0 ? NewLog("05.03.96") : old) + "\r\nRUN");
    }
  }
}

TEST_F(RunLogTest, LogNameWithoutExtensionRotatesToDotDollar) {
  settings_.config.logSizeLimit = 3;
  settings_.options.logFile = "LOG";
  testkit::WriteFileBytes(dir_.file("log"), "FULL LOG");
  LogOneRun("RUN$");
  EXPECT_EQ(testkit::ReadFileBytes(dir_.file("log.$")), "FULL LOG");
  EXPECT_EQ(Log("log"), NewLog("05.03.96") + "\r\nRUN");
}

// A log named with a leading "." is hidden on this host, and found all the
// same: no second day header on one day, and set aside when it grows too big.
TEST_F(RunLogTest, HiddenLogIsDatedAndRotatedAsAnyOther) {
  settings_.options.logFile = ".RUNLOG";
  LogOneRun("FIRST$");
  testkit::SetModificationTime(dir_.file(".runlog"), 1996, 3, 5);
  LogOneRun("SECOND$");
  const std::string full = Log(".runlog");
  EXPECT_EQ(full, NewLog("05.03.96") + "\r\nFIRST\r\nSECOND");
  settings_.config.logSizeLimit = 10;
  LogOneRun("THIRD$");
  EXPECT_EQ(Log(".runlo$"), full);
  EXPECT_EQ(Log(".runlog"), NewLog("05.03.96") + "\r\nTHIRD");
}

TEST_F(RunLogTest, LogLinesEndAsTheLastLineReadEnded) {
  struct Case {
    std::uint8_t lineEndCode;
    const char* end;
  };
  const Case cases[] = {
      {kLineEndCrLf, "\r\n"},  // the usual case
      {kNoLineEnd, "\r\n"},    // a last line without line end: CR LF all the same
      {kLineEndLf, "\n"},      // LF only
      {kLineEndCr, "\r"},      // CR only
      {kLineEndLfCr, "\n\r"},  // LF CR
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.lineEndCode));
    std::remove(dir_.file("run.log").c_str());
    settings_.lineEnd = c.lineEndCode;
    LogOneRun("RUN$");
    EXPECT_EQ(Log(), Banner() + std::string(kTitle) + DayHeader("05.03.96", c.end) + c.end + "RUN");
  }
}

// A child on a pipe, with the test's log settings, that reports an end of the
// run as its exit status 10 + the run's status.
testkit::PtyResult InChild(const std::function<void()>& body) {
  return testkit::RunWithPipe([&] {
    try {
      body();
    } catch (const RunEnded& end) {
      return 10 + end.status;
    }
    return 0;
  });
}

TEST_F(RunLogTest, FullDiskGivesOneMessageAndTheRunGoesOn) {
  settings_.options.logFile = "C:\\DEV\\FULL";
  testkit::PtyResult result = InChild([this] {
    OpenRunLog(settings_);
    PrintMessage("BOARD.GBR\r\n$");
    CloseRunLog();
    PrintMessage("GOES ON$");
  });
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output,
            "BOARD.GBR\nDisk C: full!\n  /dev/full: No space left on device\nGOES ON");
}

TEST_F(RunLogTest, LogThatCannotBeCreatedEndsTheRun) {
  settings_.options.logFile = "NODIR\\RUN.LOG";
  testkit::PtyResult result = InChild([this] { OpenRunLog(settings_); });
  EXPECT_EQ(result.exitStatus, 10 + static_cast<int>(ExitStatus::Failure));
  // The directory is named, as the log is not in the current one.
  const String255 here = SplitName(CompleteName("X", "").view(), kDrivePart | kDirectoryPart);
  EXPECT_EQ(result.output, "File " + here.str() + "NODIR\\RUN.LOG not found!\n");
  EXPECT_FALSE(testkit::PathExists(dir_.file("nodir")));
}

// Two conversions at once into one log: the one that opened first and
// closes last must not write over the other's lines.
TEST_F(RunLogTest, TwoRunsSharingOneLogKeepEachOthersLines) {
  LogOneRun("EARLIER$");
  testkit::SetModificationTime(dir_.file("run.log"), 1996, 3, 5);
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    OpenRunLog(settings_);
    PrintMessage("FIRST RUN$");
    char byte = 0;
    (void)!write(ready[1], &byte, 1);
    (void)!read(go[0], &byte, 1);
    CloseRunLog();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  testkit::PtyResult second = InChild([this] { LogOneRun("SECOND RUN$"); });
  EXPECT_EQ(second.exitStatus, 0);
  // The second run wrote on the test clock's day, which the file's time must
  // say for the first run's close to see a log of today.
  testkit::SetModificationTime(dir_.file("run.log"), 1996, 3, 5);
  ASSERT_EQ(write(go[1], &byte, 1), 1);
  int status = 0;
  waitpid(first, &status, 0);
  EXPECT_EQ(Log(), NewLog("05.03.96") + "\r\nEARLIER\r\nSECOND RUN\r\nFIRST RUN");
}

TEST(RoundedTimeOfDayTest, RoundsToTheNearestSecond) {
  struct Case {
    TimeOfDay time;
    std::uint8_t hundredths;
    TimeOfDay rounded;
  };
  const Case cases[] = {
      {{12, 30, 59}, 60, {12, 31, 0}},   // seconds carry into the minute
      {{23, 59, 59}, 50, {0, 0, 0}},     // 50 hundredths round up, past midnight to hour 0
      {{10, 0, 0}, 49, {10, 0, 0}},      // 49 round down
      {{10, 59, 59}, 99, {11, 0, 0}},    // minutes carry into the hour
      {{10, 20, 30}, 50, {10, 20, 31}},  // no carry
  };
  for (const Case& c : cases) {
    TimeOfDay time = c.time;
    RoundToSecond(time, c.hundredths);
    EXPECT_EQ(time, c.rounded) << int(c.time.hour) << ":" << int(c.time.minute) << ":"
                               << int(c.time.second) << "." << int(c.hundredths);
  }
}

TEST(RoundedTimeOfDayTest, ReadsTheLocalClock) {
  SetLocalClockForTesting([](TimeOfDay& time, std::uint8_t& hundredths, CalendarDate& date) {
    time = {8, 15, 59};
    hundredths = 75;
    date = {1, 1, 0, 20};
  });
  TimeOfDay time;
  RoundedTimeOfDay(time);
  EXPECT_EQ(time, (TimeOfDay{8, 16, 0}));
  SetLocalClockForTesting(nullptr);
}

}  // namespace
}  // namespace tavrin
