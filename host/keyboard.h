// The host's keyboard: key presses from a terminal in raw mode, or the bytes of piped standard
// input.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin::host {

// Contract: a key is a code page 866 character and the scan code of the
// physical key it sits on (the Latin letters and the Cyrillic letters of the
// standard Russian layout share their keys), or an extended key (function,
// cursor, Alt) with its scan code and character 0, consumed whole. Terminal
// input is UTF-8 in a UTF-8 locale, else code page 866 bytes; at a key wait
// a UTF-8 letter is understood in any locale. Enter gives character 13,
// Backspace 8 (also for DEL, 127), Esc 27. Every wait first lets a recorded
// Ctrl-Break reach the program (signals.h), and so does a signal that comes
// while waiting.

enum class KeyKind : std::uint8_t {
  Character,  // code and scanCode
  Extended,   // scanCode only; code is 0
  Break,      // Ctrl-C typed at the terminal: the caller shows DOS's mark, then records SIGINT
  End,        // no key can come any more: end of piped input, a terminal gone
};

struct Key {
  KeyKind kind = KeyKind::End;
  std::uint8_t code = 0;      // code page 866 character
  std::uint8_t scanCode = 0;  // the physical key
  friend constexpr bool operator==(const Key&, const Key&) = default;
};

// What the key is read for: a single key at a question, or a character of
// an edited line (which matters only for how terminal bytes are decoded).
enum class KeyUse : std::uint8_t { Question, Line };

// Standard input is a terminal (the keyboard); otherwise keys come from its bytes.
bool KeyboardIsTerminal();

// Keeps the terminal in raw mode (no echo, no line buffering, no signals
// from keys, CR as typed; output processing untouched) for its lifetime and
// restores the settings it found on every way out: the end of the scope, an
// exception, a recorded signal before its hook acts, a fatal signal. Does
// nothing when standard input is not a terminal. Scopes do not nest.
class RawKeyboard {
 public:
  RawKeyboard();
  ~RawKeyboard();
  RawKeyboard(const RawKeyboard&) = delete;
  RawKeyboard& operator=(const RawKeyboard&) = delete;
};

// Waits for the next key. From a pipe, CR, LF and CR LF each come as one
// Enter, no escape sequences are recognised (ESC is the Esc key), and a key
// read for a question is the first character of a line: the rest of that
// line is passed over, and an empty line is Enter.
Key ReadKey(KeyUse use);

// Lets a recorded Ctrl-Break reach the program (CheckBreak), with the
// terminal out of raw mode while the break hook runs, and back in it should
// the hook return. Key waits do this themselves; the line editor calls it
// before each echo.
void KeyboardCheckBreak();

// The scan code of the key a code page 866 character is typed on (either
// case, either layout); 0 for a character without a key of its own.
std::uint8_t ScanCodeOfCharacter(std::uint8_t code);

// For tests: detect standard input afresh and forget buffered bytes, after
// a test has put a terminal or pipe in its place.
void KeyboardReset();

}  // namespace tavrin::host
