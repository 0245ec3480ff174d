// Console output with its copy into the run log, so the log holds what the user saw.
#include "base/messages.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <vector>

#include "base/file_errors.h"
#include "base/run_end.h"
#include "dosfile/buffered_file.h"
#include "dosfile/dos_services.h"
#include "host/code_page.h"
#include "host/console.h"
#include "host/files.h"
#include "screen/screen.h"
#include "textnum/words.h"

namespace tavrin {

bool LogOpen = false;
bool LogMirror = false;

void ResetMessages() {
  LogOpen = false;
  LogMirror = false;
}

namespace {

constexpr std::string_view kTabInLog = "        ";
constexpr int kStatusLineBlanks = 75;

// DOS's "no more files": a search that ended, not a failure.
constexpr std::uint8_t kNoMoreFiles = 18;

void CheckLogWrite() {
  if (LastDosError == 0 || LastDosError == kNoMoreFiles) return;
  ReportRunLogFailure();
}

std::vector<void (*)()>& StatusLineSteps() {
  static std::vector<void (*)()> steps;
  return steps;
}

}  // namespace

void PrintMessage(std::string_view message) {
  std::size_t end = message.find('$');
  if (end != std::string_view::npos) message = message.substr(0, end);
  WriteDollarText(message);
  if (!LogMirror) return;
  // Into the log's block a stretch between tabs and bells at a time; DOS is
  // only called when it fills.
  while (!message.empty()) {
    const std::size_t n = std::min(message.find_first_of("\a\t"), String255::kCapacity);
    if (n == 0) {
      const char c = message.front();
      message.remove_prefix(1);
      if (c == '\a') continue;
      WriteLine(LogFile, kTabInLog, kNoLineEnd);
    } else {
      WriteLine(LogFile, message.substr(0, n), kNoLineEnd);
      message.remove_prefix(std::min(n, message.size()));
    }
    CheckLogWrite();
  }
}

void ReportRunLogFailure() {
  if (FileErrorReported()) return;
  const std::string reason = HostReasonLine();
  // The log's record carries the name OpenRunLog gave it.
  const String255 message = DosErrorMessage(LogFile.name, AccessKind::Write);
  ClearStatusLine();
  // Set before printing: the failure of this very message's copy to the log
  // must stay silent, not report itself again.
  MarkFileErrorReported();
  {
    host::ConsoleErrorCopy copy;
    PrintFileErrorLines(message, reason);
  }
  // The run goes on and makes its drill file, but the log that was asked for
  // is lost: the caller learns it from the status.
  FailRun();
}

void PrintFileErrorLines(const String255& message, const std::string& reason) {
  PrintText(message);
  PrintMessage("\a\r\n$");
  if (reason.empty()) return;
  PrintText(String255(reason));
  PrintMessage("\r\n$");
}

void PrintText(const String255& text) {
  WriteText(text.view());
  if (!LogMirror) return;
  String255 copy = text;
  ReplaceAll("\t", kTabInLog, copy);
  ReplaceAll("\a", "", copy);
  WriteLine(LogFile, copy.view(), kNoLineEnd);
  CheckLogWrite();
}

void PrintFileName(const String255& dosName) {
  const std::string hostPath =
      host::ConsoleIsTerminal() ? host::AbsoluteHostPathOf(dosName.view()) : std::string();
  if (hostPath.empty()) {
    PrintText(dosName);
    return;
  }
  // The terminal shows the path a user can paste, in the console's code
  // page as every text; the log keeps the DOS name that scripts read.
  WriteText(host::Cp866OfHost(hostPath));
  if (!LogMirror) return;
  WriteLine(LogFile, dosName.view(), kNoLineEnd);
  CheckLogWrite();
}

void NewLine() {
  PrintMessage(kCarriageReturn);
  PrintMessage(kLineFeed);
}

void PrintRepeated(std::string_view message, std::uint8_t count) {
  for (int i = 0; i < count; ++i) PrintMessage(message);
}

ScreenOnlyOutput::ScreenOnlyOutput()
    : breakHook_(host::ReadBreakHook()), exceptionsAtStart_(std::uncaught_exceptions()) {
  // A break acted on in here would report itself as screen-only output,
  // which a redirected standard output never receives: it waits.
  host::WriteBreakHook(nullptr);
  // The lock is held only for the switch: the screen clock may draw between
  // the guarded writes, and it puts the cursor back.
  std::lock_guard<std::recursive_mutex> console(host::ConsoleLock());
  previousScreenOnly_ = host::ConsoleSetScreenOnly(true);
  LogMirror = false;
}

ScreenOnlyOutput::~ScreenOnlyOutput() {
  LogMirror = LogOpen;
  {
    std::lock_guard<std::recursive_mutex> console(host::ConsoleLock());
    host::ConsoleSetScreenOnly(previousScreenOnly_);
  }
  // A run that ended in here has taken its end: no hook to come back.
  if (std::uncaught_exceptions() == exceptionsAtStart_) host::WriteBreakHook(breakHook_);
}

void ClearStatusLine() {
  for (void (*step)() : StatusLineSteps()) step();
  // Off a terminal the blanks would only litter the file: the line that holds
  // text is ended instead, and the blanking itself is screen-only.
  host::ConsoleEndTextLine();
  ScreenOnlyOutput screenOnly;
  PrintMessage(kCarriageReturn);
  // A terminal narrower than the blanks would wrap them onto the next line
  // and leave the status line as it was: they stop before its last column.
  const int width = host::ConsoleWidth();
  PrintRepeated(kBlank,
                static_cast<std::uint8_t>(width > kStatusLineBlanks ? kStatusLineBlanks
                                                                    : std::max(width - 1, 0)));
  PrintMessage(kCarriageReturn);
}

void JoinStatusLineClear(void (*step)()) {
  std::vector<void (*)()>& steps = StatusLineSteps();
  if (std::find(steps.begin(), steps.end(), step) == steps.end()) steps.push_back(step);
}

std::string_view BannerMessage() {
  return kBanner;
}

void PadLogToColumn(int column) {
  if (!LogOpen) return;
  int blanks = column - CursorColumn();
  if (blanks < 0) blanks = 0;
  WriteLine(LogFile, CharString(' ', static_cast<std::size_t>(blanks)).view(), kNoLineEnd);
  CheckLogWrite();
}

}  // namespace tavrin
