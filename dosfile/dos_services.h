// The other DOS services: version, command line, console text, clock and calendar, memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textnum/short_string.h"

namespace tavrin {

struct DosVersion {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};
// The DOS version the host stands for: 5.0.
DosVersion SystemVersion();

// The program's arguments as DOS's command-line text: each behind one blank
// (" BOARD -S10"), at most 255 characters. tooLong (when given) tells that
// the arguments did not fit; the text then holds the first 255 characters.
String255 CommandTail(bool* tooLong = nullptr);
// The arguments that CommandTail reads; main() records them once (argv[1..]).
void RecordCommandArguments(int argc, const char* const* argv);
// The same arguments one by one, each in code page 866, as the shell gave
// them: a name with blanks or "/" is still one argument here.
std::vector<std::string> CommandArguments();

// Shows the characters before the first "$" on the console.
void WriteDollarText(std::string_view text);
// Shows the whole text, a "$" included.
void WriteText(std::string_view text);

struct TimeOfDay {
  std::uint8_t hour = 0;    // 0..23
  std::uint8_t minute = 0;  // 0..59
  std::uint8_t second = 0;  // 0..59
  friend constexpr bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};
struct CalendarDate {
  std::uint8_t day = 0;      // 1..31
  std::uint8_t month = 0;    // 1..12
  std::uint8_t year = 0;     // year modulo 100
  std::uint8_t century = 0;  // year divided by 100
  friend constexpr bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// The local time of day; the result is the hundredths of the second (0..99).
std::uint8_t CurrentTime(TimeOfDay& time);
// The local date.
void CurrentDate(CalendarDate& date);
// Seconds from start to the later end, across midnight when end < start (0..86399).
std::uint32_t ElapsedSeconds(const TimeOfDay& start, const TimeOfDay& end);

// Tests put a clock of their own in place of the host's (time, hundredths
// and date at once); nullptr gives the host's back.
using LocalClock = void (*)(TimeOfDay& time, std::uint8_t& hundredths, CalendarDate& date);
void SetLocalClockForTesting(LocalClock clock);
// Or they fix the host clock at a moment (seconds and nanoseconds since
// 1970-01-01 UTC, shown in the local time zone); ReleaseClockForTesting
// gives the running clock back.
void FixClockForTesting(std::int64_t seconds, std::uint32_t nanoseconds);
void ReleaseClockForTesting();

// Memory. After InstallAllocationFailureHook, AllocateMemory answers a request
// that cannot be met with nullptr and LastDosError 203 (and 0 on success);
// before, such a request throws std::bad_alloc as the run-time's own failure.
// Blocks live until the process ends.
inline constexpr std::uint8_t kMemoryRequestFailed = 203;
void InstallAllocationFailureHook();
std::uint8_t* AllocateMemory(std::uint32_t size);
// The largest block a request could get now. The host has plenty; tests of the
// memory checks give a smaller amount, which then shrinks with every allocation.
std::uint32_t LargestFreeBlock();
inline constexpr std::uint32_t kPlentyOfMemory = 0x7FFFFFFF;
void SetFreeMemoryForTesting(std::uint32_t bytes);

}  // namespace tavrin
