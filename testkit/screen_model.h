// A small terminal for tests: replays what a program wrote and shows the screen it leaves.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// Understands what the host console writes on a terminal: UTF-8 text, CR,
// LF (a line feed only, as a terminal does; the pty's output processing has
// already put CR before it), BS, TAB, BEL, and the sequences ESC [ n A/B/C/D
// (relative moves), ESC [ n G (column), ESC [ r ; c H, ESC [ K, ESC [ J and
// ESC [ ? 25 l / h (cursor hidden / shown). Other sequences are consumed and
// ignored. Lines scrolled off the top are kept, so Text() is everything the
// user could scroll back to. The cursor starts in column 1 of startRow.
class TerminalScreen {
 public:
  explicit TerminalScreen(int columns = 80, int rows = 25, int startRow = 25);

  void Feed(std::string_view bytes);

  // One row of the screen (1-based), trailing blanks removed.
  std::string Row(int row) const;
  // The cells from column first to last (1-based) of a row, blanks kept.
  std::string Cells(int row, int first, int last) const;
  // The scrolled-off lines and the screen, one line per row, trailing
  // blanks and trailing empty rows removed.
  std::string Text() const;

  int CursorColumn() const { return column_; }
  int CursorRow() const { return row_; }
  bool CursorVisible() const { return cursorVisible_; }

 private:
  using Line = std::vector<std::string>;  // one UTF-8 character per cell

  void Put(const std::string& character);
  void LineFeed();
  void Sequence(std::string_view parameters, char final);
  static std::string Join(const Line& line);

  int columns_;
  int rows_;
  std::vector<Line> screen_;
  std::vector<std::string> scrolledOff_;
  int column_ = 1;
  int row_ = 1;
  bool pendingWrap_ = false;
  bool cursorVisible_ = true;
  // A sequence or a character split between two Feed calls.
  std::string partial_;
};

// Steps of a child on a terminal: the child writes a mark (byte 1, straight to
// standard output, past the console) after each step, and the test splits
// what it read there, so each step's own bytes can be looked at. The screen
// model shows byte 1 as nothing.
void WriteStepMark();
std::vector<std::string> SplitAtStepMarks(const std::string& output);

}  // namespace testkit
