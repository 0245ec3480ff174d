// The other DOS services on the host: version, command line, console text, clock, memory.
#include "dosfile/dos_services.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dosfile/buffered_file.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/process.h"

namespace tavrin {

namespace {

// The program's arguments, as the program segment prefix would hold them.
std::vector<std::string>& Arguments() {
  static std::vector<std::string> arguments;
  return arguments;
}
bool argumentsRecorded = false;

// The local time in DOS's terms, from the host's one clock (or a test's).
void ReadClock(TimeOfDay& time, std::uint8_t& hundredths, CalendarDate& date) {
  host::LocalTime now;
  host::ReadLocalTime(now);
  time.hour = now.hour;
  time.minute = now.minute;
  time.second = now.second;
  hundredths = now.hundredths;
  date.day = now.day;
  date.month = now.month;
  date.year = static_cast<std::uint8_t>(now.year % 100);
  date.century = static_cast<std::uint8_t>(now.year / 100);
}

bool failureHookInstalled = false;
// The header before every block: room for a pointer, keeping the block aligned.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);
static_assert(kBlockHeader >= sizeof(std::uint8_t*));
std::uint8_t* newestBlock = nullptr;
bool memoryLimited = false;
std::uint32_t freeMemory = kPlentyOfMemory;

}  // namespace

DosVersion SystemVersion() {
  return DosVersion{5, 0};
}

void RecordCommandArguments(int argc, const char* const* argv) {
  Arguments().clear();
  for (int i = 1; i < argc; ++i) Arguments().emplace_back(argv[i]);
  argumentsRecorded = true;
}

std::vector<std::string> CommandArguments() {
  // Without a record from main() the host's own copy of the arguments is read.
  std::vector<std::string> list = argumentsRecorded ? Arguments() : host::ProcessArguments();
  for (std::string& argument : list) argument = host::Cp866OfHost(argument);
  return list;
}

String255 CommandTail(bool* tooLong) {
  std::string tail;
  for (const std::string& argument : CommandArguments()) {
    tail += ' ';
    tail += argument;
  }
  if (tooLong != nullptr) *tooLong = tail.size() > String255::kCapacity;
  return String255(tail);
}

void WriteDollarText(std::string_view text) {
  host::ConsoleWrite(text.substr(0, text.find('$')));
}

void WriteText(std::string_view text) {
  // Shown whole: a "$" in a name (a log backup "RUN.LO$") is part of it.
  host::ConsoleWrite(text.substr(0, String255::kCapacity));
}

std::uint8_t CurrentTime(TimeOfDay& time) {
  std::uint8_t hundredths = 0;
  CalendarDate date;
  ReadClock(time, hundredths, date);
  return hundredths;
}

void CurrentDate(CalendarDate& date) {
  TimeOfDay time;
  std::uint8_t hundredths = 0;
  ReadClock(time, hundredths, date);
}

std::uint32_t ElapsedSeconds(const TimeOfDay& start, const TimeOfDay& end) {
  std::uint32_t s = start.hour * 3600u + start.minute * 60u + start.second;
  std::uint32_t e = end.hour * 3600u + end.minute * 60u + end.second;
  if (e < s) e += 86400;
  return e - s;
}

// The three ways tests have of setting the clock all replace the host's one
// clock, so that every reader of local time sees the same test clock.
void FixClockForTesting(std::int64_t seconds, std::uint32_t nanoseconds) {
  host::SetLocalTimeSourceForTesting([seconds, nanoseconds](host::LocalTime& now) {
    return host::LocalTimeOf(seconds, nanoseconds, now);
  });
}

void ReleaseClockForTesting() {
  host::SetLocalTimeSourceForTesting(nullptr);
}

void SetLocalClockForTesting(LocalClock clock) {
  if (clock == nullptr) {
    host::SetLocalTimeSourceForTesting(nullptr);
    return;
  }
  host::SetLocalTimeSourceForTesting([clock](host::LocalTime& now) {
    TimeOfDay time;
    std::uint8_t hundredths = 0;
    CalendarDate date;
    clock(time, hundredths, date);
    now.year = date.century * 100 + date.year;
    now.month = date.month;
    now.day = date.day;
    now.hour = time.hour;
    now.minute = time.minute;
    now.second = time.second;
    now.hundredths = hundredths;
    return true;
  });
}

void InstallAllocationFailureHook() {
  failureHookInstalled = true;
}

std::uint8_t* AllocateMemory(std::uint32_t size) {
  std::uint8_t* block = nullptr;
  if (!memoryLimited || size <= freeMemory) {
    block = new (std::nothrow) std::uint8_t[kBlockHeader + std::size_t{size}];
  }
  if (block == nullptr) {
    if (!failureHookInstalled) throw std::bad_alloc();
    LastDosError = kMemoryRequestFailed;
    return nullptr;
  }
  // Blocks live until the process ends; each keeps the one before it, so
  // all of them stay reachable from one pointer (no leak as far as tools see).
  std::memcpy(block, &newestBlock, sizeof newestBlock);
  newestBlock = block;
  if (memoryLimited) freeMemory -= size;
  LastDosError = 0;
  return block + kBlockHeader;
}

std::uint32_t LargestFreeBlock() {
  return memoryLimited ? freeMemory : kPlentyOfMemory;
}

void SetFreeMemoryForTesting(std::uint32_t bytes) {
  memoryLimited = true;
  freeMemory = bytes;
}

}  // namespace tavrin
