// The PC screen on a Linux standard output: glyphs, transcoding, tracked cursor, ANSI moves,
// whole lines.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "host/code_page.h"
#include "host/console.h"
#include "host/signals.h"

namespace tavrin::host {

namespace {

constexpr int kOutput = 1;  // standard output
constexpr int kErrors = 2;  // standard error
// A text without a line end is written once it grows this long: one write
// into a pipe of at most this much is never split by another writer's.
constexpr std::size_t kLongestPending = 4096;
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 25;
constexpr int kTabWidth = 8;

struct ConsoleState {
  bool initialized = false;
  bool terminal = false;
  bool utf8 = false;
  bool screenOnly = false;
  bool copyErrors = false;     // standard error is another file than a redirected output
  bool errorCopy = false;      // an error message is being written
  bool returnPending = false;  // a CR off a terminal, over a line that holds text
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  int column = 1;
  int row = 1;
  bool lineHasText = false;   // a character was written since the last line feed
  std::string pending;        // written text not yet handed to the system
  std::string errorPending;   // the copy of an error message for standard error
  bool outputFailed = false;  // a write of the screen text to a file or pipe failed
};

// The same open file: standard error then shows the screen text already.
bool SameFile(int a, int b) {
  struct stat first;
  struct stat second;
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return true;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void Initialize(ConsoleState& s) {
  s = ConsoleState{};
  s.initialized = true;
  s.terminal = isatty(kOutput) == 1;
  ResetLocaleCodeSet();
  s.utf8 = LocaleIsUtf8();
  s.copyErrors = !s.terminal && fcntl(kErrors, F_GETFD) != -1 && !SameFile(kOutput, kErrors);
  if (s.terminal) {
    winsize size{};
    if (ioctl(kOutput, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      s.width = size.ws_col;
      s.height = size.ws_row;
    }
  }
  // A shell leaves the cursor at the start of a line, most often the bottom
  // one; rows are only ever used relative to where the program wrote.
  s.row = s.height;
}

void FlushAtExit();

ConsoleState& Ready() {
  ConsoleState& s = State();
  if (!s.initialized) {
    static bool flushAtExit = (std::atexit(FlushAtExit), true);
    (void)flushAtExit;
    Initialize(s);
  }
  return s;
}

// Writes all of bytes; false when the system refused some of them.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

// A standard output that is a file or a pipe and refused the screen text is
// told at the end of the run (ConsoleCloseOutput). A reader that went away
// (tavrin ... | head) is not a failure: it asked for no more. A terminal's
// failures are the terminal's.
void NoteOutputWrite(ConsoleState& s, bool written) {
  if (!written && !s.terminal && errno != EPIPE) s.outputFailed = true;
}

// Hands the pending text to the system: all of it, or up to its last line
// end, so that what parallel runs write into one pipe never mixes inside a line.
void Flush(ConsoleState& s, bool whole) {
  if (!s.errorPending.empty()) {
    std::size_t end = whole ? s.errorPending.size() : s.errorPending.rfind('\n') + 1;
    static_cast<void>(WriteAll(kErrors, std::string_view(s.errorPending).substr(0, end)));
    s.errorPending.erase(0, end);
  }
  if (s.pending.empty()) return;
  std::size_t end = whole ? s.pending.size() : s.pending.rfind('\n') + 1;
  NoteOutputWrite(s, WriteAll(kOutput, std::string_view(s.pending).substr(0, end)));
  s.pending.erase(0, end);
}

void FlushAtExit() {
  std::lock_guard guard(ConsoleLock());
  Flush(State(), true);
}

// Queues text for the screen. A line end hands the lines over; so does every
// write on a terminal that draws rather than prints (a move, the progress
// line), which must show at once.
void Emit(ConsoleState& s, std::string_view bytes, bool drawing) {
  s.pending += bytes;
  if (s.errorCopy && s.copyErrors) s.errorPending += bytes;
  if (drawing && s.terminal) {
    Flush(s, true);
  } else if (bytes.find('\n') != std::string_view::npos) {
    Flush(s, false);
  } else if (s.pending.size() >= kLongestPending) {
    Flush(s, s.pending.find('\n') == std::string::npos);
  }
}

// Printable ASCII: the same byte in every code set the console writes.
bool IsPlain(unsigned char code) {
  return code >= 32 && code < 127;
}

void LineDown(ConsoleState& s) {
  if (s.row < s.height) ++s.row;  // at the bottom the screen scrolls
}

void AppendColumnMove(std::string& out, int column) {
  out += "\x1b[";
  out += std::to_string(column);
  out += 'G';
}

void AppendCharacter(ConsoleState& s, std::string& out, unsigned char code) {
  if (!s.terminal && s.returnPending) {
    // Text over a line that holds text: in a file it goes on a line of its own.
    out += '\n';
    s.returnPending = false;
  }
  if (IsPlain(code)) {
    out += static_cast<char>(code);
  } else if (s.utf8) {
    AppendUtf8(out, UnicodeOfCp866(code));
  } else {
    // The control glyphs have no byte of their own outside UTF-8.
    out += HostOfCp866(std::string_view(reinterpret_cast<const char*>(&code), 1), true);
  }
  s.lineHasText = true;
  if (++s.column > s.width) {
    s.column = 1;
    LineDown(s);
  }
}

// A run of printable ASCII, appended at once and the cursor moved over it as
// AppendCharacter moves it one character at a time.
void AppendPlain(ConsoleState& s, std::string& out, std::string_view run) {
  assert(s.column >= 1 && s.column <= s.width);  // moves are clipped, wraps start afresh
  if (!s.terminal && s.returnPending) {
    out += '\n';
    s.returnPending = false;
  }
  out += run;
  s.lineHasText = true;
  const std::size_t cells = static_cast<std::size_t>(s.column - 1) + run.size();
  const auto width = static_cast<std::size_t>(s.width);
  s.column = static_cast<int>(cells % width) + 1;
  for (std::size_t wraps = cells / width; wraps > 0 && s.row < s.height; --wraps) LineDown(s);
}

}  // namespace

std::recursive_mutex& ConsoleLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool LocaleIsUtf8() {
  return LocaleCodeSet() == HostCodeSet::Utf8;
}

bool ConsoleIsTerminal() {
  std::lock_guard guard(ConsoleLock());
  return Ready().terminal;
}

void ConsoleWrite(std::string_view text) {
  CheckBreak();
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  if (s.screenOnly && !s.terminal) return;
  std::string out;
  out.reserve(text.size() * 3);
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto code = static_cast<unsigned char>(text[i]);
    if (IsPlain(code)) {
      std::size_t end = i + 1;
      while (end < text.size() && IsPlain(static_cast<unsigned char>(text[end]))) ++end;
      AppendPlain(s, out, text.substr(i, end - i));
      i = end - 1;
      continue;
    }
    switch (code) {
      case 7:  // BEL: a pipe or file gets no bell
        if (s.terminal) out += '\a';
        break;
      case 8:  // BS: one cell left, never past the start of the line
        if (s.column > 1) {
          --s.column;
          if (s.terminal) out += '\b';
        }
        break;
      case 9: {  // TAB: DOS fills with blanks to the next stop
        int next = ((s.column - 1) / kTabWidth + 1) * kTabWidth + 1;
        if (s.terminal) {
          while (s.column < next && s.column <= s.width) AppendCharacter(s, out, ' ');
        } else {
          if (s.returnPending) {
            out += '\n';
            s.returnPending = false;
          }
          out += '\t';
          s.column = next > s.width ? s.width : next;
          s.lineHasText = true;
        }
        break;
      }
      case 10:  // LF: one row down, same column (a terminal's LF also returns)
        out += '\n';
        LineDown(s);
        s.lineHasText = false;
        s.returnPending = false;
        if (s.terminal && s.column > 1) AppendColumnMove(out, s.column);
        break;
      case 13:  // CR: a pipe or file gets lines ending in LF alone
        if (s.terminal) {
          out += '\r';
        } else {
          s.returnPending = s.lineHasText;
        }
        s.column = 1;
        break;
      default:
        AppendCharacter(s, out, code);
        break;
    }
  }
  Emit(s, out, s.screenOnly);
}

int ConsoleColumn() {
  std::lock_guard guard(ConsoleLock());
  return Ready().column;
}

int ConsoleRow() {
  std::lock_guard guard(ConsoleLock());
  return Ready().row;
}

int ConsoleWidth() {
  std::lock_guard guard(ConsoleLock());
  return Ready().width;
}

int ConsoleHeight() {
  std::lock_guard guard(ConsoleLock());
  return Ready().height;
}

void ConsoleMoveTo(int column, int row) {
  CheckBreak();
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  if (column < 1) column = 1;
  if (column > s.width) column = s.width;
  if (row < 1) row = 1;
  if (row > s.height) row = s.height;
  if (!s.terminal) {
    // A file shows only what was written: blanks carry the text to the right.
    if (s.screenOnly || row != s.row || column <= s.column) return;
    std::string blanks(static_cast<std::size_t>(column - s.column), ' ');
    if (s.returnPending) blanks.insert(0, 1, '\n');
    s.returnPending = false;
    Emit(s, blanks, false);
    s.column = column;
    s.lineHasText = true;
    return;
  }
  std::string out;
  // Rows move relative to the tracked one, so a scrolled screen stays right.
  if (row < s.row) out += "\x1b[" + std::to_string(s.row - row) + "A";
  if (row > s.row) out += "\x1b[" + std::to_string(row - s.row) + "B";
  AppendColumnMove(out, column);
  s.row = row;
  s.column = column;
  Emit(s, out, true);
}

void ConsoleSetCursorVisible(bool visible) {
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  if (!s.terminal) return;
  Emit(s, visible ? "\x1b[?25h" : "\x1b[?25l", true);
}

bool ConsoleSetScreenOnly(bool screenOnly) {
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  bool previous = s.screenOnly;
  s.screenOnly = screenOnly;
  return previous;
}

void ConsoleEndTextLine() {
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  if (s.terminal || !s.lineHasText) return;
  Emit(s, "\n", false);
  s.column = 1;
  LineDown(s);
  s.lineHasText = false;
  s.returnPending = false;
}

void ConsoleFlush() {
  std::lock_guard guard(ConsoleLock());
  Flush(Ready(), true);
}

bool ConsoleCloseOutput() {
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  Flush(s, true);
  if (s.terminal) return true;
  // A file on a network or a full disk may say so only when it is closed.
  // After EINTR the descriptor is gone on Linux: that close counts as done.
  if (close(kOutput) != 0 && errno != EINTR && errno != EPIPE) s.outputFailed = true;
  return !s.outputFailed;
}

void ConsoleReportWriteError(std::string_view text) {
  static_cast<void>(WriteAll(kErrors, text));
}

bool ConsoleSetErrorCopy(bool copy) {
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  bool previous = s.errorCopy;
  s.errorCopy = copy;
  return previous;
}

bool TerminalOwned() {
  const char* makeLevel = std::getenv("MAKELEVEL");
  if (makeLevel != nullptr) return false;
  if (isatty(0) != 1 || isatty(1) != 1 || isatty(2) != 1) return false;
  pid_t foreground = tcgetpgrp(0);
  return foreground != -1 && foreground == getpgrp();
}

void ConsoleReset() {
  std::lock_guard guard(ConsoleLock());
  Flush(State(), true);
  Initialize(State());
}

}  // namespace tavrin::host
