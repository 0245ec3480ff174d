// The small DOS services: version, command line, console text, clock and calendar, memory.
#include "dosfile/dos_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "dosfile/buffered_file.h"
#include "testkit/own_process.h"
#include "testkit/pty.h"

namespace tavrin {
namespace {

TEST(DosServicesTest, VersionIsFive) {
  DosVersion v = SystemVersion();
  EXPECT_EQ(v.major, 5);
  EXPECT_EQ(v.minor, 0);
}

TEST(DosServicesTest, CommandTailJoinsArgumentsBehindOneBlank) {
  const std::string longWord(300, 'W');
  struct Case {
    std::vector<const char*> argv;
    std::string tail;
    bool tooLong;
  };
  const Case cases[] = {
      {{"tavrin"}, "", false},                              // no arguments: empty
      {{"tavrin", "board", "-S10"}, " board -S10", false},  // each behind one blank
      {{"tavrin", "-a", "", "x"}, " -a  x", false},         // an empty argument keeps its blank
      {{"tavrin", "\xd0\x9f"}, " \x8f", false},             // UTF-8 becomes code page 866
      {{"tavrin", longWord.c_str()}, " " + longWord.substr(0, 254), true},  // cut at 255, told
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    RecordCommandArguments(static_cast<int>(c.argv.size()), c.argv.data());
    bool tooLong = !c.tooLong;
    EXPECT_EQ(CommandTail(&tooLong), c.tail);
    EXPECT_EQ(tooLong, c.tooLong);
  }
}

TEST(DosServicesTest, ElapsedSecondsCrossesMidnight) {
  struct Case {
    TimeOfDay start;
    TimeOfDay end;
    std::uint32_t seconds;
  };
  const Case cases[] = {
      {{10, 0, 30}, {10, 1, 10}, 40}, {{23, 59, 50}, {0, 0, 5}, 15},  // across midnight
      {{18, 0, 0}, {19, 0, 0}, 3600}, {{12, 34, 56}, {12, 34, 56}, 0},
      {{0, 0, 1}, {0, 0, 0}, 86399},  // the longest interval
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedSeconds(c.start, c.end), c.seconds);
}

TEST(DosServicesTest, ClockGivesLocalTimeWithHundredthsAndTheDate) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    TimeOfDay time;
    std::uint8_t hundredths;
    CalendarDate date;
  };
  const Case cases[] = {
      // 5 March 1996, 14:37:51.99
      {826036671, 999999999, {14, 37, 51}, 99, {5, 3, 96, 19}},
      // 1 January 2000, midnight
      {946684800, 0, {0, 0, 0}, 0, {1, 1, 0, 20}},
  };
  for (const Case& c : cases) {
    FixClockForTesting(c.seconds, c.nanoseconds);
    TimeOfDay time;
    EXPECT_EQ(CurrentTime(time), c.hundredths);
    EXPECT_EQ(time, c.time);
    CalendarDate date;
    CurrentDate(date);
    EXPECT_EQ(date, c.date);
  }
  // Shown in the local zone.
  setenv("TZ", "UTC-3", 1);
  tzset();
  FixClockForTesting(946684800, 0);
  TimeOfDay time;
  CurrentTime(time);
  EXPECT_EQ(time, (TimeOfDay{3, 0, 0}));
  ReleaseClockForTesting();
}

TEST(DosServicesTest, ConsoleTextStopsAtDollarOnlyForMessages) {
  testkit::PtyResult r = testkit::RunWithPipe([] {
    WriteDollarText("Disk C: full!\r\n$ never shown");
    WriteText("RUN.LO$");
    WriteText(" and $5");
    return 0;
  });
  EXPECT_EQ(r.output, "Disk C: full!\nRUN.LO$ and $5");
  EXPECT_EQ(r.exitStatus, 0);
}

// The memory limit and the failure hook stay for the rest of the process
// (a run sets them once), so the test runs in a child process of its own.
TEST(DosServicesTest, AllocationFailureGivesNoBlockAndCode203) {
  testkit::InOwnProcess([] {
    // The host has plenty, and an allocation does not change that.
    EXPECT_EQ(LargestFreeBlock(), kPlentyOfMemory);
    EXPECT_NE(AllocateMemory(kMaxBufferCapacity), nullptr);
    EXPECT_EQ(LargestFreeBlock(), kPlentyOfMemory);

    SetFreeMemoryForTesting(100000);
    // Before the hook is in place a failed request is the run-time's own end.
    EXPECT_THROW(AllocateMemory(200000), std::bad_alloc);
    InstallAllocationFailureHook();
    EXPECT_EQ(LargestFreeBlock(), 100000u);
    LastDosError = 7;
    std::uint8_t* first = AllocateMemory(kMaxBufferCapacity);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(LastDosError, 0);
    EXPECT_EQ(LargestFreeBlock(), 100000u - kMaxBufferCapacity);
    // The second buffer's request no longer fits.
    EXPECT_EQ(AllocateMemory(kMaxBufferCapacity), nullptr);
    EXPECT_EQ(LastDosError, kMemoryRequestFailed);
    EXPECT_EQ(LargestFreeBlock(), 100000u - kMaxBufferCapacity);
  });
}

}  // namespace
}  // namespace tavrin
