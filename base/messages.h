// Console output: every text the program shows, with its copy into the run log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/signals.h"
#include "textnum/short_string.h"

namespace tavrin {

// The console's copy into the run log, process-wide as the screen is: set
// when the run log has been opened (OpenRunLog), cleared by ResetMessages.
extern bool LogOpen;
// While set, console text is copied to the run log. Screen-only output
// clears it and then puts it back to LogOpen.
extern bool LogMirror;
// The log's copy off and closed unwritten, as at the process's start.
void ResetMessages();

// A failed write of the run log (its name is LogFile's): the first is
// reported with its file error text and the run's status becomes Failure;
// the run goes on, and later failures stay silent.
void ReportRunLogFailure();

// The one-character messages several parts of the program share.
inline constexpr std::string_view kCarriageReturn = "\r$";
inline constexpr std::string_view kLineFeed = "\n$";
inline constexpr std::string_view kBell = "\a$";
inline constexpr std::string_view kBlank = " $";
inline constexpr std::string_view kLinePiece = "\xC4$";  // the box-drawing line, code 196

// The banner: the series title from column 28, a 70-column rule, the credit
// line from column 9, framed by empty lines. Start-up shows it and every new
// run log begins with it. At run time it is read through BannerMessage only,
// so that the program file holds one copy, the one its integrity check reads;
// the constant is for checks computed while the program is built.
inline constexpr std::string_view kBanner =
    "\r\n"
    "                           Printed Circuit Board CAM Tools\r\n"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\r\n"
    "        TAVRIN, Version 1.10, 1996: Gerber flashes to PCDRILL drill files\r\n"
    "\r\n$";
// The banner every run and every new run log begins with ("$"-terminated).
std::string_view BannerMessage();

// A message is a constant text that ends at its first "$" (not shown); CR, LF,
// bell and tab inside it act as the console makes them act. PrintMessage shows
// it and, while LogMirror is set, copies it to the run log with every tab as
// eight blanks and without bells. A text without "$" is shown whole.
void PrintMessage(std::string_view message);
// Shows a text built at run time (it may hold "$") and mirrors it like a message.
void PrintText(const String255& text);
// A file error as both its reporters show it: the message with a bell, then
// the host's reason on a line of its own when there is one.
void PrintFileErrorLines(const String255& message, const std::string& reason);
// A file's name as the screen and the log show it: at a terminal the host
// path of the file (it exists), in the log and off a terminal its DOS name.
void PrintFileName(const String255& dosName);
// CR, then LF.
void NewLine();
// The message count times; 0 prints nothing.
void PrintRepeated(std::string_view message, std::uint8_t count);
// Screen-only output (the progress line, the blanks of a cleared status line)
// for the life of the guard: LogMirror off, and nothing written when standard
// output is not a terminal. A Ctrl-Break that comes meanwhile is acted on at
// the first console, keyboard or file operation after the guard, so that its
// own report is never screen-only. Both are put back as they were when the
// guard ends; when the run ends inside it, the break hook stays cleared.
class ScreenOnlyOutput {
 public:
  ScreenOnlyOutput();
  ~ScreenOnlyOutput();
  ScreenOnlyOutput(const ScreenOnlyOutput&) = delete;
  ScreenOnlyOutput& operator=(const ScreenOnlyOutput&) = delete;

 private:
  bool previousScreenOnly_ = false;
  host::BreakHook breakHook_ = nullptr;
  int exceptionsAtStart_ = 0;
};

// Blanks the current screen line (CR, 75 blanks, CR) without logging, and
// runs the joined status-line steps (the screen clock stops drawing there).
// The cursor ends in column 1.
void ClearStatusLine();
// A part that draws on the status line joins a step that ClearStatusLine runs
// before blanking it; the step must not print. Joining twice does nothing.
void JoinStatusLineClear(void (*step)());
// Pads the current run log line with blanks up to a 1-based screen column, at
// or right of the cursor's column; the screen is not touched. Only while the
// log is open.
void PadLogToColumn(int column);

}  // namespace tavrin
