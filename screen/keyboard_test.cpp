// The keyboard at a terminal (through a pseudo-terminal) and from a pipe.
#include "screen/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/keyboard.h"
#include "host/signals.h"
#include "testkit/piped_input.h"
#include "testkit/pty_script.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

using testkit::PtyAnswer;

// The child's findings, kept in a file the test reads afterwards.
void Report(const std::string& path, const std::string& text) {
  testkit::WriteFileBytes(path, text);
}

std::string Hex(std::uint8_t code) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", code);
  return text;
}

// Runs WaitKey count times at a terminal; the scan codes, or "end".
int WaitKeys(int count, const std::string& reportPath) {
  host::ConsoleReset();
  host::KeyboardReset();
  std::string codes;
  for (int i = 0; i < count; ++i) {
    if (!codes.empty()) codes += ' ';
    codes += WaitKey() ? Hex(LastScanCode) : "end";
  }
  Report(reportPath, codes);
  return 0;
}

TEST(WaitKeyTest, KnowsKeysByWhereTheySit) {
  struct Case {
    const char* typed;
    const char* codes;  // LastScanCode after each key
    const char* why;
  };
  const std::vector<Case> cases = {
      {"y", "15", "Latin small letter"},
      {"Y", "15", "Latin capital letter"},
      {"\xD0\xBD", "15", "Cyrillic small en (UTF-8) sits on the Y key"},
      {"\xD0\x9D", "15", "Cyrillic capital en (UTF-8)"},
      {"\xD1\x82", "31", "Cyrillic te is on N"},
      {"\xD0\xB4", "26", "Cyrillic de is on L"},
      {"\xD0\xBF", "22", "Cyrillic pe is on G"},
      {"\xAD", "15", "code page 866 small en, as a non-UTF-8 terminal sends it"},
      {"\r", "1C", "Enter"},
      {"\x1B", "01", "a lone ESC is the Esc key"},
      {"\x1B[15~y", "3F 15", "F5 is consumed whole; the next wait sees the next key"},
      {"\x1B[Ag", "48 22", "cursor up, then G"},
      {"\x1BOPn", "3B 31", "F1 in its SS3 form, then N"},
      {"\x1B[1;5Dl", "4B 26", "Ctrl-Left with its modifier, then L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::TempDir dir;
    std::string report = dir.file("codes");
    int count = static_cast<int>(std::string(c.codes).size() + 1) / 3;
    auto result =
        testkit::RunScriptOnPty([&] { return WaitKeys(count, report); }, {PtyAnswer{"", c.typed}});
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(testkit::ReadFileBytes(report), c.codes);
  }
}

// WaitKey shows nothing of the key, and leaves the terminal as it found it.
TEST(WaitKeyTest, ConsumesWithoutEchoAndRestoresTheTerminal) {
  testkit::TempDir dir;
  std::string report = dir.file("report");
  auto result = testkit::RunScriptOnPty(
      [&] {
        host::ConsoleReset();
        host::KeyboardReset();
        termios before{};
        tcgetattr(0, &before);
        host::ConsoleWrite("?");
        bool got = WaitKey();
        termios after{};
        tcgetattr(0, &after);
        bool same = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                    before.c_oflag == after.c_oflag;
        Report(report, std::string(got ? "key " : "end ") + Hex(LastScanCode) +
                           (same ? " restored" : " changed"));
        return 0;
      },
      {PtyAnswer{"?", "y"}});
  EXPECT_EQ(testkit::ReadFileBytes(report), "key 15 restored");
  EXPECT_EQ(result.output, "?");
}

// Stands for the program's break handler: tells whether the terminal was
// given back before it ran, and ends the child.
void BreakHookForTest() {
  termios now{};
  tcgetattr(0, &now);
  bool cooked = (now.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  std::fflush(nullptr);
  _exit(cooked ? 42 : 43);
}

// Ctrl-C typed at a key wait or in a line is Ctrl-Break: DOS's "^C" mark and
// a new line, the signal recorded as SIGINT, the break hook called with the
// terminal back in its usual mode.
TEST(KeyboardBreakTest, CtrlCReachesTheBreakHook) {
  for (bool line : {false, true}) {
    SCOPED_TRACE(line ? "in ReadKeyboardLine" : "in WaitKey");
    auto result = testkit::RunScriptOnPty(
        [&] {
          host::ConsoleReset();
          host::KeyboardReset();
          host::InstallBreakRecording();
          host::WriteBreakHook(BreakHookForTest);
          host::ConsoleWrite(">");
          String255 text;
          if (line) {
            (void)ReadKeyboardLine(10, text);
          } else {
            (void)WaitKey();
          }
          return host::RecordedSignal() == SIGINT ? 44 : 45;
        },
        {PtyAnswer{">", line ? "ab\x03" : "\x03"}});
    EXPECT_EQ(result.exitStatus, 42);
    // The break handling ends the line of the mark; the pty puts a CR before its LF.
    EXPECT_EQ(result.output, line ? ">ab^C\r\r\n" : ">^C\r\r\n");
  }
}

// Reads lines at a terminal with the given maximum; reports each line in
// brackets, or "end".
int ReadLines(int count, std::uint8_t maximum, const std::string& reportPath) {
  host::ConsoleReset();
  host::KeyboardReset();
  host::ConsoleWrite(">");
  std::string lines;
  for (int i = 0; i < count; ++i) {
    String255 text;
    lines += ReadKeyboardLine(maximum, text) ? "[" + text.str() + "]" : "end";
  }
  Report(reportPath, lines);
  return 0;
}

TEST(ReadKeyboardLineTest, EditsLikeDos) {
  struct Case {
    std::uint8_t maximum;
    std::vector<PtyAnswer> typed;
    const char* lines;
    const char* screen;  // what the terminal received
    const char* why;
  };
  const std::vector<Case> cases = {
      {5, {{">", "ABCDEF\r"}}, "[ABCD]", ">ABCD\a\a\r", "the maximum counts the Enter; more beeps"},
      {5, {{">", "\r"}}, "[]", ">\r", "Enter alone is the empty line"},
      {10,
       {{">",
         "AB\x7F"
         "C\r"}},
       "[AC]",
       ">AB\b \bC\r",
       "Backspace erases the last character"},
      {10, {{">", "\x7FX\r"}}, "[X]", ">X\r", "Backspace on an empty line does nothing"},
      {10,
       {{">", "AB\x1B"}, {"\\", "CD\r"}},
       "[CD]",
       ">AB\\\r\r\n CD\r",
       "Esc abandons the line and starts again under its first character"},
      {10,
       {{">", "A\tB\r"}},
       "[A\tB]",
       ">A      B\r",
       "a tab is stored and shown to the next stop"},
      {10,
       {{">",
         "A\tB\x7F\x7F"
         "C\r"}},
       "[AC]",
       ">A      B\b \b\b \b\b \b\b \b\b \b\b \b\b \bC\r",
       "Backspace takes the whole width of a tab"},
      {10, {{">", "A\x1B[DB\r"}}, "[B]", ">A\b \bB\r", "the left arrow erases as Backspace does"},
      {10, {{">", "A\x1B[15~B\r"}}, "[AB]", ">AB\r", "a function key is consumed and ignored"},
      {10,
       {{">", "\xD0\xA1\xD0\xB2\xD0\xB5\xD1\x80\r"}},
       "[\x91\xA2\xA5\xE0]",
       ">\xD0\xA1\xD0\xB2\xD0\xB5\xD1\x80\r",
       "UTF-8 Cyrillic is stored in code page 866"},
      {10,
       {{">",
         "A\x01"
         "B\r"}},
       "[AB]",
       ">AB\r",
       "other control characters are not taken"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::TempDir dir;
    std::string report = dir.file("lines");
    auto result = testkit::RunScriptOnPty([&] { return ReadLines(1, c.maximum, report); }, c.typed);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(testkit::ReadFileBytes(report), c.lines);
    EXPECT_EQ(result.output, c.screen);
  }
}

// Under a locale that is not UTF-8 the terminal's bytes are code page 866.
TEST(ReadKeyboardLineTest, TakesCodePage866BytesOutsideUtf8) {
  testkit::TempDir dir;
  std::string report = dir.file("lines");
  auto result = testkit::RunScriptOnPty([&] { return ReadLines(1, 10, report); },
                                        {{">", "\x91\xA2\xE0\r"}}, {"LC_ALL=C"});
  EXPECT_EQ(testkit::ReadFileBytes(report), "[\x91\xA2\xE0]");
}

// Standard input replaced by a pipe holding bytes (or by nothing at all),
// and put back as the test found it, closed or not, for the tests after it.
class PipedKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = dup(0);
    ASSERT_GE(input_, 0);
  }
  void TearDown() override {
    dup2(input_, 0);
    close(input_);
    host::KeyboardReset();
  }

  static void Feed(const std::string& bytes) { testkit::PipeToStandardInput(bytes); }

  int input_ = -1;
};

TEST_F(PipedKeyboardTest, KeyIsTheFirstCharacterOfALine) {
  Feed("yes\n\nN\r\nL");
  std::string codes;
  while (WaitKey()) codes += Hex(LastScanCode) + ' ';
  // "yes" answers Y, the empty line is Enter, CR LF is one line end, and a
  // last line without its end still counts; then the input has ended.
  EXPECT_EQ(codes, "15 1C 31 26 ");
  EXPECT_EQ(LastScanCode, 0);
}

TEST_F(PipedKeyboardTest, LinesFollowKeys) {
  Feed("Y\n-MM -DD\r\nDrill 2\rlast");
  String255 text;
  ASSERT_TRUE(WaitKey());
  EXPECT_EQ(LastScanCode, kScanY);
  std::vector<std::string> lines;
  while (ReadKeyboardLine(61, text)) lines.push_back(text.str());
  EXPECT_EQ(lines, (std::vector<std::string>{"-MM -DD", "Drill 2", "last"}));
  EXPECT_TRUE(text.empty());
}

TEST_F(PipedKeyboardTest, LongLineIsCutAtTheMaximum) {
  Feed("ABCDEFG\nX\n");
  String255 text;
  ASSERT_TRUE(ReadKeyboardLine(5, text));
  EXPECT_EQ(text, "ABCD");
  ASSERT_TRUE(ReadKeyboardLine(5, text));
  EXPECT_EQ(text, "X");
}

TEST_F(PipedKeyboardTest, EmptyOrClosedInputEndsAtOnce) {
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "standard input closed" : "empty pipe");
    if (closed) {
      close(0);
      host::KeyboardReset();
    } else {
      Feed("");
    }
    String255 text = "old";
    EXPECT_FALSE(WaitKey());
    EXPECT_FALSE(ReadKeyboardLine(10, text));
    EXPECT_TRUE(text.empty());
  }
}

TEST(ScanCodeTest, BothLayoutsBothCases) {
  struct Case {
    std::uint8_t code;
    std::uint8_t scan;
    const char* why;
  };
  const std::vector<Case> cases = {
      {'q', 0x10, "top row starts at Q"},
      {'M', 0x32, "bottom row capital"},
      {'1', 0x02, "digit row"},
      {' ', 0x39, "space bar"},
      {0xA9, 0x10, "Cyrillic short i on Q"},
      {0x89, 0x10, "its capital"},
      {0xEE, 0x34, "Cyrillic yu on the period"},
      {0xF0, 0x29, "capital yo on the back tick"},
      {0x9D, 0x28, "capital e on the quote"},
      {0xC4, 0x00, "a box-drawing line has no key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(host::ScanCodeOfCharacter(c.code), c.scan);
  }
}

}  // namespace
}  // namespace tavrin
