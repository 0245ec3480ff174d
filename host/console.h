// The host's text screen: standard output as a PC screen with a tracked cursor.
#pragma once

#include <mutex>
#include <string_view>

namespace tavrin::host {

// Contract: text is code page 866. Standard output receives it in the
// locale's code set (code_page.h: UTF-8, code page 866 itself, or a
// single-byte code set). Only BEL, BS, TAB, LF and CR act; every other code
// below 32 (and 127) is shown as its PC glyph in UTF-8, as "?" otherwise, so
// no byte of an input file reaches a terminal as an escape sequence. LF moves
// down one row and keeps the column, as on the PC screen.
//
// Text is handed to the system a whole line at a time: it is kept until a
// line end, a wait for a key (ConsoleFlush), a move or a drawing on a
// terminal, or the end of the process, so that runs writing into one pipe
// never mix inside a line.
//
// On a terminal the cursor is tracked from what was written (1-based
// column and row; the run starts in column 1 of the bottom row, where a shell
// leaves it) and moved and hidden with ANSI/VT sequences. Not on a terminal
// no escape sequence is ever written: screen-only output is dropped, a move
// to the right on the same line is written as blanks, other moves write
// nothing, and what remains is the text the screen would show, as plain
// text: lines end in LF alone, and no bell, backspace or carriage return is
// written (a carriage return before more text on a line that holds text
// starts a new line); tabs stay.
//
// Every write takes ConsoleLock(); a recursive mutex, so a writer on
// another thread (the screen clock) can hold it around a save, move, draw
// and restore. Writes on the main thread first let a recorded Ctrl-Break
// reach the program (signals.h).

std::recursive_mutex& ConsoleLock();

// Standard output is a terminal.
bool ConsoleIsTerminal();
// The locale's code set (LC_ALL, LC_CTYPE, LANG) counts as UTF-8 (code_page.h).
bool LocaleIsUtf8();

// Shows the text as the PC screen would.
void ConsoleWrite(std::string_view text);

// The tracked cursor, 1-based.
int ConsoleColumn();
int ConsoleRow();
// The screen's size (the terminal's, else 80 by 25).
int ConsoleWidth();
int ConsoleHeight();

// Moves the cursor (1-based; clipped to the screen).
void ConsoleMoveTo(int column, int row);

// Hides or shows the cursor (terminal only).
void ConsoleSetCursorVisible(bool visible);

// Screen-only output (the progress line): while set, nothing is written
// when standard output is not a terminal. Returns the previous setting.
bool ConsoleSetScreenOnly(bool screenOnly);

// Not on a terminal: ends the current line (CR LF) when it holds text, so
// that the blanking of a status line leaves a readable file. Does nothing
// on a terminal, where the caller blanks the line itself.
void ConsoleEndTextLine();

// Hands every kept byte to the system: before a wait for input and on every
// way out of the process (it also runs at exit).
void ConsoleFlush();

// The very end of the process: hands every kept byte to the system and
// closes standard output when it is not a terminal. False when a write of
// the screen text or that close failed (a reader that went away is no
// failure); after it nothing more is written to standard output.
bool ConsoleCloseOutput();
// Writes text to standard error as it stands, for what is said about
// standard output itself.
void ConsoleReportWriteError(std::string_view text);

// While set, what is written to standard output is copied to standard error
// as well when standard output is not a terminal and not the same file as
// standard error, so that an error shows although the screen text goes into
// a file. Returns the previous setting.
bool ConsoleSetErrorCopy(bool copy);

// Copies error messages to standard error for its lifetime (above).
class ConsoleErrorCopy {
 public:
  ConsoleErrorCopy() : previous_(ConsoleSetErrorCopy(true)) {}
  ~ConsoleErrorCopy() { ConsoleSetErrorCopy(previous_); }
  ConsoleErrorCopy(const ConsoleErrorCopy&) = delete;
  ConsoleErrorCopy& operator=(const ConsoleErrorCopy&) = delete;

 private:
  bool previous_;
};

// Standard input, output and error are terminals, the process is in the
// terminal's foreground process group, and it does not run under make
// (MAKELEVEL): only then may the program wait for an answer at the terminal.
bool TerminalOwned();

// Hands the kept text over, detects the terminal and the locale again and
// starts tracking afresh at column 1 (for tests that redirect standard output).
void ConsoleReset();

}  // namespace tavrin::host
