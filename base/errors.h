// The error reports that end a run: input errors at their place, file errors, memory, Ctrl-Break.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/file_errors.h"
#include "base/run_end.h"
#include "textnum/short_string.h"

namespace tavrin {

enum class InputError : std::uint8_t {
  NumberOverflow,
  UnknownDCode,
  UnknownSymbol,
  BadNumber,
  UnknownCommand,
  NumberOverflowAfterScale,
  UnexpectedEndOfFile,  // the input ended inside a frame that holds an X, Y or D item
  DrillDrawing,         // an extended file that says it is a drawing of the holes
  UnknownNumberFormat,  // an Excellon number whose unit, zeros or digits no source tells
  UnknownTool,          // an Excellon hole whose tool has no size
};

// Where the input is being read, for the message of RaiseInputError: a
// reader counts both from 1, and its result keeps where the reading ended,
// the place of an error that a later stage finds in what was read.
struct ReadPlace {
  std::int32_t line = 1;   // line being read
  std::int32_t frame = 1;  // frame within that line; 0 for an input of lines only (Excellon)
};

// Clears the status line, prints "Error at " with the line and frame of place
// (the line alone for frame 0) and the kind's message, and ends the run.
// Never returns.
[[noreturn]] void RaiseInputError(InputError kind, const ReadPlace& place);
// The line RaiseInputError adds after its message while the input being read
// looks like a file of another kind ("This looks like an SVG picture (<svg on
// line 1)."); empty, the default, adds nothing. The run driver sets it for the
// board's read; part of the error report's state, put back by an empty one.
void SetInputErrorHint(const String255& line);

// To be called after every file operation whose failure matters. Returns at
// once while LastDosError is 0 or 18. Otherwise prints DosErrorMessage and ends
// the run, except for the run log (the name OpenRunLog gave LogFile), whose
// first failure is reported and whose later ones are silent; the run then goes on.
void CheckDosError(const String255& name, AccessKind kind);
// The same, with one more line after the message that says what to do
// (a "$"-terminated message with its own line end).
void CheckDosError(const String255& name, AccessKind kind, std::string_view hint,
                   const String255& lookalike = String255());

// Ends the run with "Not enought of memory!" when shortOfMemory is set or an
// allocation left LastDosError non-zero; otherwise returns.
void CheckMemory(bool shortOfMemory);

// Start-up's step: saves the hook in place (CtrlBreakHandler puts it back)
// and installs CtrlBreakHandler.
void InstallCtrlBreakHandler();

// The Ctrl-Break handler that start-up installs in the host's break hook (the
// interrupt 23h vector). Puts the saved handler back, reports "Ctrl-Break is
// pressed" and ends the run by the recorded signal. Never returns.
[[noreturn]] void CtrlBreakHandler();

}  // namespace tavrin
