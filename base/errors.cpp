// The error reports that end a run, and the Ctrl-Break handler.
#include "base/errors.h"

#include <string_view>

#include "base/messages.h"
#include "dosfile/buffered_file.h"
#include "host/console.h"
#include "host/signals.h"
#include "screen/screen.h"
#include "textnum/number_text.h"

namespace tavrin {

namespace {

// The break hook that was in place before start-up installed CtrlBreakHandler
// (the saved interrupt 23h vector), which the handler puts back.
host::BreakHook SavedBreakVector = nullptr;

constexpr std::uint8_t kNoMoreFiles = 18;

std::string_view InputErrorMessage(InputError kind) {
  switch (kind) {
    case InputError::NumberOverflow:
      return " (Number overflow).\a\r\n$";
    case InputError::UnknownDCode:
      return " (Unknown D-code).\a\r\n$";
    case InputError::UnknownSymbol:
      return " (Unknown sumbol).\a\r\n$";
    case InputError::BadNumber:
      return " (Bad number).\a\r\n$";
    case InputError::UnknownCommand:
      return " (Unknown command).\a\r\n$";
    case InputError::NumberOverflowAfterScale:
      return " (Number overflow after scale).\a\r\n$";
    case InputError::UnexpectedEndOfFile:
      return " (Unexpected end of file).\a\r\n$";
    case InputError::DrillDrawing:
      return " (Drill drawing, not drill data).\a\r\n$";
    case InputError::UnknownNumberFormat:
      // Never a guess: the user who knows the format says it.
      return " (Unknown number format).\a\r\nGive the format with -X, as in -XINCH,TZ,2.4\r\n$";
    case InputError::UnknownTool:
      return " (Unknown tool).\a\r\n$";
  }
  return " (Unknown command).\a\r\n$";
}

// Decimal text without padding, whatever width a caller left set.
String255 DecimalText(std::int32_t value) {
  ScopedNumberFormat plain(0, NumberFormat.decimals);
  return NumberText(value, 10);
}

// The line after an input error while the board looks like another kind of file.
String255& InputErrorHint() {
  static String255 hint;
  return hint;
}

// The run log is known by the name OpenRunLog gave its record.
bool IsRunLog(const String255& name) {
  return LogOpen && name == LogFile.name;
}

}  // namespace

void RaiseInputError(InputError kind, const ReadPlace& place) {
  ClearStatusLine();
  host::ConsoleErrorCopy copy;
  PrintMessage("Error at $");
  if (place.line == 1 && place.frame != 0) {
    PrintMessage("frame: $");
    PrintText(DecimalText(place.frame));
  } else {
    PrintMessage("line: $");
    PrintText(DecimalText(place.line));
    if (place.frame > 1) {
      PrintMessage(", $");
      PrintMessage("frame: $");
      PrintText(DecimalText(place.frame));
    }
  }
  PrintMessage(InputErrorMessage(kind));
  if (!InputErrorHint().empty()) {
    PrintText(InputErrorHint());
    PrintMessage("\r\n$");
  }
  EndRun(ExitStatus::Failure);
}

void SetInputErrorHint(const String255& line) {
  InputErrorHint() = line;
}

void CheckDosError(const String255& name, AccessKind kind) {
  // Checked before the empty look-alike line is made: the writers call this
  // after every block, and clearing a 256-byte string each time was a tenth
  // of a plain run.
  if (LastDosError == 0 || LastDosError == kNoMoreFiles) return;
  CheckDosError(name, kind, std::string_view());
}

void CheckDosError(const String255& name, AccessKind kind, std::string_view hint,
                   const String255& lookalike) {
  if (LastDosError == 0 || LastDosError == kNoMoreFiles) return;
  if (IsRunLog(name)) {
    ReportRunLogFailure();
    return;
  }
  // Taken first: every file call after the failed one (the look-up that
  // names the file, the log's copy) starts a record of its own.
  const std::string reason = HostReasonLine();
  const String255 message = DosErrorMessage(name, kind);
  ClearStatusLine();
  // Set before printing: a log failure while this very message is copied to
  // the log must stay silent, not report itself again.
  MarkFileErrorReported();
  {
    host::ConsoleErrorCopy copy;
    PrintFileErrorLines(message, reason);
    if (!hint.empty()) PrintMessage(hint);
    if (!lookalike.empty()) {
      PrintText(lookalike);
      PrintMessage("\r\n$");
    }
  }
  EndRun(ExitStatus::Failure);
}

void CheckMemory(bool shortOfMemory) {
  if (!shortOfMemory && LastDosError == 0) return;
  ClearStatusLine();
  host::ConsoleErrorCopy copy;
  PrintMessage("Not enought of memory!\a\r\n$");
  EndRun(ExitStatus::Failure);
}

void InstallCtrlBreakHandler() {
  SavedBreakVector = host::ReadBreakHook();
  host::WriteBreakHook(&CtrlBreakHandler);
}

void CtrlBreakHandler() {
  host::WriteBreakHook(SavedBreakVector);
  // The break mark was echoed and its line ended before the handler was
  // called: the report goes over the line of the mark.
  SetCursorPos(1, static_cast<std::uint8_t>(CursorRow() - 1));
  ClearStatusLine();
  PrintMessage("Ctrl-Break is pressed\r\n$");
  EndRun(ExitStatus::Failure);
}

}  // namespace tavrin
