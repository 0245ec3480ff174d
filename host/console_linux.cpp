// The PC screen on a Linux standard output: glyphs, transcoding, tracked cursor, ANSI moves.
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/code_page.h"
#include "host/console.h"
#include "host/signals.h"

namespace tavrin::host {

namespace {

constexpr int kOutput = 1;  // standard output
constexpr int kDefaultWidth = 80;
constexpr int kDefaultHeight = 25;
constexpr int kTabWidth = 8;

struct ConsoleState {
  bool initialized = false;
  bool terminal = false;
  bool utf8 = false;
  bool screenOnly = false;
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  int column = 1;
  int row = 1;
  bool lineHasText = false;  // a character was written since the last line feed
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

void Initialize(ConsoleState& s) {
  s = ConsoleState{};
  s.initialized = true;
  s.terminal = isatty(kOutput) == 1;
  s.utf8 = LocaleIsUtf8();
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

ConsoleState& Ready() {
  ConsoleState& s = State();
  if (!s.initialized) Initialize(s);
  return s;
}

void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(kOutput, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // the screen does not fail in a way the program tests
    }
  }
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
  if (s.utf8) {
    AppendUtf8(out, UnicodeOfCp866(code));
  } else {
    // Raw code page 866: the control glyphs have no byte of their own.
    out += (code < 32 || code == 127) ? '?' : static_cast<char>(code);
  }
  s.lineHasText = true;
  if (++s.column > s.width) {
    s.column = 1;
    LineDown(s);
  }
}

}  // namespace

std::recursive_mutex& ConsoleLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool LocaleIsUtf8() {
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  std::string_view codeset = nl_langinfo_l(CODESET, locale);
  bool utf8 = codeset == "UTF-8" || codeset == "utf8";
  freelocale(locale);
  return utf8;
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
  for (char ch : text) {
    auto code = static_cast<unsigned char>(ch);
    switch (code) {
      case 7:  // BEL
        out += '\a';
        break;
      case 8:  // BS: one cell left, never past the start of the line
        if (s.column > 1) {
          --s.column;
          out += '\b';
        }
        break;
      case 9: {  // TAB: DOS fills with blanks to the next stop
        int next = ((s.column - 1) / kTabWidth + 1) * kTabWidth + 1;
        if (s.terminal) {
          while (s.column < next && s.column <= s.width) AppendCharacter(s, out, ' ');
        } else {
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
        if (s.terminal && s.column > 1) AppendColumnMove(out, s.column);
        break;
      case 13:  // CR
        out += '\r';
        s.column = 1;
        break;
      default:
        AppendCharacter(s, out, code);
        break;
    }
  }
  WriteAll(out);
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
    WriteAll(std::string(static_cast<std::size_t>(column - s.column), ' '));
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
  WriteAll(out);
}

void ConsoleSetCursorVisible(bool visible) {
  std::lock_guard guard(ConsoleLock());
  ConsoleState& s = Ready();
  if (!s.terminal) return;
  WriteAll(visible ? "\x1b[?25h" : "\x1b[?25l");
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
  WriteAll("\r\n");
  s.column = 1;
  LineDown(s);
  s.lineHasText = false;
}

void ConsoleReset() {
  std::lock_guard guard(ConsoleLock());
  Initialize(State());
}

}  // namespace tavrin::host
