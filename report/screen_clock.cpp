// The screen clock on the host timer: the elapsed time drawn in place once a second.
#include "report/screen_clock.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "base/errors.h"
#include "base/messages.h"
#include "host/console.h"
#include "host/timer.h"
#include "screen/screen.h"

namespace tavrin {

ScreenClock ProgramScreenClock;

namespace {

// Guards the clock records between the program and the timer thread, and
// stands for the tick's busy flag: a tick that finds it taken passes.
std::mutex serviceLock;
int installedCount = 0;
ScreenClock* newestClock = nullptr;
host::ClockReading lastReading;

void HideProgramClock() {
  ProgramScreenClock.visible.store(0);
}

// The clock joins the end of every run and every clearing of the status line
// as soon as it is part of the program, so that neither has to name it: the
// end gives the timer back, and a cleared status line has no clock drawn on it.
[[maybe_unused]] const bool joined = [] {
  JoinEndOfRun(&RemoveClocks);
  JoinStatusLineClear(&HideProgramClock);
  return true;
}();

int SecondsOfDay(std::uint8_t hour, std::uint8_t minute, std::uint8_t second) {
  return hour * 3600 + minute * 60 + second;
}

// The time since the start, rolling over after 23:59:59 as the display does.
// Counted from the difference of the two readings rather than field by field,
// so that a second the timer thread missed under load cannot leave a field
// stale.
void UpdateElapsed(ScreenClock& clock, const host::ClockReading& now) {
  int elapsed = SecondsOfDay(now.hour, now.minute, now.second) -
                SecondsOfDay(clock.startHour, clock.startMinute, clock.startSecond);
  if (elapsed < 0) elapsed += 24 * 3600;
  clock.elapsedHours = static_cast<std::uint8_t>(elapsed / 3600);
  clock.elapsedMinutes = static_cast<std::uint8_t>(elapsed / 60 % 60);
  clock.elapsedSeconds = static_cast<std::uint8_t>(elapsed % 60);
}

// What a clock shows and where, taken under serviceLock so that the drawing
// itself needs only the console.
struct ClockFace {
  char text[9];
  int column;  // 1-based
  int row;
};

ClockFace FaceOf(const ScreenClock& clock) {
  ClockFace face{};
  std::snprintf(face.text, sizeof face.text, "%02u:%02u:%02u", clock.elapsedHours % 100u,
                clock.elapsedMinutes % 100u, clock.elapsedSeconds % 100u);
  face.column = clock.column + 1;
  face.row = clock.row + 1;
  return face;
}

// Draws the clock's eight characters at its place and leaves the cursor
// where and as it was. The visible flag is tested under the console lock:
// clearing the status line clears the flag before it blanks the line, so no
// drawing can land on the blanked line.
void Draw(const ScreenClock& clock, const ClockFace& face) {
  // The program may hold the console while it removes the clock (an end
  // reached inside its own output); the tick then gives up its drawing
  // instead of keeping the removal waiting for ever.
  std::unique_lock<std::recursive_mutex> console(host::ConsoleLock(), std::defer_lock);
  while (!console.try_lock()) {
    if (host::TimerStopping()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (clock.visible.load() != 1) return;
  // On a screen too narrow for it the time would wrap, and on the bottom row
  // scroll the whole screen: it is left out there.
  if (face.column + 7 > host::ConsoleWidth()) return;
  int column = host::ConsoleColumn();
  int row = host::ConsoleRow();
  bool cursorShown = (CurrentCursorShape().start & kCursorOff) == 0;
  if (cursorShown) host::ConsoleSetCursorVisible(false);
  host::ConsoleMoveTo(face.column, face.row);
  host::ConsoleWrite(std::string_view(face.text, 8));
  host::ConsoleMoveTo(column, row);
  if (cursorShown) host::ConsoleSetCursorVisible(true);
}

}  // namespace

int MachineClassOf(std::uint8_t model, std::uint8_t subModel) {
  switch (model) {
    case 0xFF:
      return 1;
    case 0xF9:
      return subModel == 0x00 ? 2 : 0;
    case 0xFE:
      return 3;
    case 0xFB:
      return subModel == 0x00 ? 3 : 0;
    case 0xFD:
      return 5;
    case 0xFA:
      return subModel == 0x00 ? 7 : 0;
    case 0xF8:
      return subModel == 0x00 ? 10 : subModel == 0x01 ? 11 : 0;
    case 0xFC:
      switch (subModel) {
        case 0x02:
          return 4;
        case 0x04:
          return 8;
        case 0x05:
          return 9;
        default:
          return 6;
      }
    default:
      return 0;
  }
}

int MachineClass() {
  host::MachineModel model = host::HostMachineModel();
  return MachineClassOf(model.model, model.subModel);
}

bool HasRealTimeClock(int machineClass) {
  return machineClass == 4 || machineClass >= 6;
}

bool InstallClock(ScreenClock& clock, int column, int row) {
  host::ClockReading now;
  // Not on a terminal there is no screen to draw on: the output stays the
  // plain text a file should hold.
  if (!HasRealTimeClock(MachineClass()) || !host::ReadRealTimeClock(now) ||
      !host::ConsoleIsTerminal()) {
    return false;
  }
  std::lock_guard<std::mutex> guard(serviceLock);
  clock.videoPage = VideoPage;
  clock.column = static_cast<std::uint8_t>(column - 1);
  clock.row = static_cast<std::uint8_t>(row - 1);
  clock.visible.store(0);
  clock.started = 0;
  if (clock.installed == 1) return true;  // already in the chain: moved, not linked twice
  if (installedCount == 0) host::StartTimer(ClockTick);
  clock.installed = 1;
  clock.next = newestClock;
  newestClock = &clock;
  ++installedCount;
  return true;
}

bool StartClock(ScreenClock& clock) {
  ClockFace face;
  {
    std::lock_guard<std::mutex> guard(serviceLock);
    if (clock.installed != 1) return false;
    host::ClockReading now;
    if (!host::ReadRealTimeClock(now)) return false;
    clock.startHour = now.hour;
    clock.startMinute = now.minute;
    clock.startSecond = now.second;
    clock.started = 1;
    lastReading = now;
    UpdateElapsed(clock, now);
    face = FaceOf(clock);
  }
  // 00:00:00 at once instead of a blank place until the next second. Drawn
  // outside serviceLock: on the program's thread a console call may reach
  // the Ctrl-Break handler, whose end removes the clocks.
  Draw(clock, face);
  return true;
}

void RemoveClocks() {
  // The thread is joined before the records go: a tick in progress finishes
  // its drawing first. Not under serviceLock, which that tick may be waiting for.
  host::StopTimer();
  std::lock_guard<std::mutex> guard(serviceLock);
  while (newestClock != nullptr) {
    ScreenClock* clock = newestClock;
    clock->installed = 0;
    newestClock = clock->next;
    clock->next = nullptr;
    --installedCount;
  }
  installedCount = 0;
}

void ClockTick() {
  std::unique_lock<std::mutex> busy(serviceLock, std::try_to_lock);
  if (!busy.owns_lock()) return;
  host::ClockReading now;
  if (!host::ReadRealTimeClock(now) || now == lastReading) return;
  lastReading = now;
  for (ScreenClock* clock = newestClock; clock != nullptr; clock = clock->next) {
    if (clock->visible.load() != 1 || clock->started != 1) continue;
    UpdateElapsed(*clock, now);
    Draw(*clock, FaceOf(*clock));
  }
}

}  // namespace tavrin
