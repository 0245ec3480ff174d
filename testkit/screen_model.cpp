// The test terminal: a screen of cells, a cursor, and the few sequences the console uses.
#include "testkit/screen_model.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace testkit {

TerminalScreen::TerminalScreen(int columns, int rows, int startRow)
    : columns_(columns), rows_(rows), screen_(rows, Line(columns, " ")), row_(startRow) {}

void TerminalScreen::Feed(std::string_view bytes) {
  std::string data = partial_ + std::string(bytes);
  partial_.clear();
  std::size_t i = 0;
  while (i < data.size()) {
    auto c = static_cast<unsigned char>(data[i]);
    if (c == 0x1b) {
      if (i + 1 >= data.size()) {
        partial_ = data.substr(i);
        return;
      }
      if (data[i + 1] != '[') {
        i += 2;  // ESC 7, ESC 8 and the like: nothing the screen shows
        continue;
      }
      std::size_t end = i + 2;
      while (end < data.size() && (data[end] < 0x40 || data[end] > 0x7e)) ++end;
      if (end >= data.size()) {
        partial_ = data.substr(i);
        return;
      }
      Sequence(std::string_view(data).substr(i + 2, end - i - 2), data[end]);
      i = end + 1;
      continue;
    }
    if (c < 0x20) {
      switch (c) {
        case '\r':
          column_ = 1;
          pendingWrap_ = false;
          break;
        case '\n':
          LineFeed();
          pendingWrap_ = false;
          break;
        case '\b':
          if (column_ > 1) --column_;
          pendingWrap_ = false;
          break;
        case '\t':
          column_ = std::min(columns_, ((column_ - 1) / 8 + 1) * 8 + 1);
          break;
        default:
          break;  // BEL and the rest show nothing
      }
      ++i;
      continue;
    }
    std::size_t length = c < 0x80 ? 1 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    if (i + length > data.size()) {
      partial_ = data.substr(i);
      return;
    }
    Put(data.substr(i, length));
    i += length;
  }
}

void TerminalScreen::Put(const std::string& character) {
  if (pendingWrap_) {
    column_ = 1;
    LineFeed();
    pendingWrap_ = false;
  }
  screen_[row_ - 1][column_ - 1] = character;
  if (column_ == columns_) {
    pendingWrap_ = true;
  } else {
    ++column_;
  }
}

void TerminalScreen::LineFeed() {
  if (row_ < rows_) {
    ++row_;
    return;
  }
  scrolledOff_.push_back(Join(screen_.front()));
  screen_.erase(screen_.begin());
  screen_.push_back(Line(columns_, " "));
}

void TerminalScreen::Sequence(std::string_view parameters, char final) {
  bool privateMode = !parameters.empty() && parameters.front() == '?';
  if (privateMode) parameters.remove_prefix(1);
  std::vector<int> numbers;
  std::string current;
  for (char ch : parameters) {
    if (ch == ';') {
      numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
      current.clear();
    } else {
      current += ch;
    }
  }
  numbers.push_back(current.empty() ? 0 : std::atoi(current.c_str()));
  int n = std::max(1, numbers[0]);
  auto clampColumn = [this](int c) { return std::clamp(c, 1, columns_); };
  auto clampRow = [this](int r) { return std::clamp(r, 1, rows_); };
  pendingWrap_ = false;
  if (privateMode) {
    if (numbers[0] == 25 && final == 'l') cursorVisible_ = false;
    if (numbers[0] == 25 && final == 'h') cursorVisible_ = true;
    return;
  }
  switch (final) {
    case 'A':
      row_ = clampRow(row_ - n);
      break;
    case 'B':
      row_ = clampRow(row_ + n);
      break;
    case 'C':
      column_ = clampColumn(column_ + n);
      break;
    case 'D':
      column_ = clampColumn(column_ - n);
      break;
    case 'G':
      column_ = clampColumn(n);
      break;
    case 'H':
    case 'f':
      row_ = clampRow(n);
      column_ = clampColumn(numbers.size() > 1 ? std::max(1, numbers[1]) : 1);
      break;
    case 'K':
      for (int c = column_; c <= columns_; ++c) screen_[row_ - 1][c - 1] = " ";
      break;
    case 'J':
      for (int c = column_; c <= columns_; ++c) screen_[row_ - 1][c - 1] = " ";
      for (int r = row_ + 1; r <= rows_; ++r) screen_[r - 1] = Line(columns_, " ");
      break;
    default:
      break;  // colours and the like
  }
}

std::string TerminalScreen::Join(const Line& line) {
  std::string text;
  for (const std::string& cell : line) text += cell;
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string TerminalScreen::Row(int row) const {
  return Join(screen_.at(row - 1));
}

std::string TerminalScreen::Cells(int row, int first, int last) const {
  std::string text;
  for (int c = first; c <= last; ++c) text += screen_.at(row - 1).at(c - 1);
  return text;
}

std::string TerminalScreen::Text() const {
  std::vector<std::string> lines = scrolledOff_;
  for (const Line& line : screen_) lines.push_back(Join(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void WriteStepMark() {
  char mark = '\x01';
  (void)!write(1, &mark, 1);
}

std::vector<std::string> SplitAtStepMarks(const std::string& output) {
  std::vector<std::string> steps(1);
  for (char c : output) {
    if (c == '\x01') {
      steps.emplace_back();
    } else {
      steps.back() += c;
    }
  }
  return steps;
}

}  // namespace testkit
