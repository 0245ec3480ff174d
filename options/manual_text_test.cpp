// Tests of the built-in manual as it is written to TAVRIN.DOC.
#include "options/manual_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "options/manual_layout.h"

namespace tavrin {
namespace {

using manual_layout::kPageWidth;

constexpr char kThin = '\xC4';
constexpr char kDouble = '\xCD';

std::string Cp866Text(std::u8string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const manual_layout::DecodedChar c = manual_layout::DecodeUtf8(text, at);
    bytes += manual_layout::Cp866(c.code);
    at += c.length;
  }
  return bytes;
}

std::vector<std::string> ManualLines() {
  std::vector<std::string> lines;
  const std::string_view text = ManualText();
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos) break;
    lines.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// A byte of the manual's character set: printable ASCII, the Russian letters,
// the two box-drawing lines, and the bullet (16).
bool IsManualByte(unsigned char byte) {
  return (byte >= 0x20 && byte < 0x7F) || (byte >= 0x80 && byte <= 0xAF) ||
         (byte >= 0xE0 && byte <= 0xF1) || byte == 0xC4 || byte == 0xCD || byte == 0x10;
}

bool IsRule(const std::string& line) {
  const std::size_t start = line.find_first_not_of(' ');
  return start != std::string::npos &&
         line.find_first_not_of(line[start], start) == std::string::npos &&
         (line[start] == kThin || line[start] == kDouble);
}

TEST(ManualText, IsCrLfLinesOfAtMostSeventyColumnsInItsCharacterSet) {
  const std::string_view text = ManualText();
  EXPECT_EQ(ManualLength, text.size());
  ASSERT_TRUE(text.ends_with("\r\n"));
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      EXPECT_EQ(text[i + 1], '\n') << "CR without LF at " << i;
    }
    if (text[i] == '\n') {
      EXPECT_EQ(text[i - 1], '\r') << "LF without CR at " << i;
    }
  }
  const auto lines = ManualLines();
  std::size_t bytes = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    bytes += line.size() + 2;
    EXPECT_LE(line.size(), kPageWidth) << "line " << n + 1;
    EXPECT_FALSE(line.ends_with(' ')) << "trailing blank in line " << n + 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto byte = static_cast<unsigned char>(line[i]);
      EXPECT_TRUE(IsManualByte(byte)) << "byte " << int{byte} << " in line " << n + 1;
      // The bullet opens a line and is followed by a blank; a tab never appears.
      if (byte == 0x10) {
        EXPECT_TRUE(i == 0 && line.size() > 1 && line[1] == ' ') << "line " << n + 1;
      }
    }
  }
  EXPECT_EQ(bytes, text.size()) << "every byte lies in a line ended by CR LF";
}

TEST(ManualText, FillsEveryParagraphLineButTheLast) {
  // A paragraph continues on a line that starts in column 1 (a paragraph) or
  // in column 3 under a bullet's text; its first lines, one indented by three
  // blanks or opened by the bullet, and every line before a continuation must
  // be filled to the full width.
  const auto lines = ManualLines();
  const auto continues = [](const std::string& line) {
    if (line.empty() || IsRule(line)) return false;
    if (line[0] != ' ') return line[0] != '\x10';
    return line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ';
  };
  int justified = 0;
  for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
    if (!continues(lines[n + 1])) continue;
    EXPECT_EQ(lines[n].size(), kPageWidth) << "line " << n + 1 << ": " << lines[n];
    ++justified;
  }
  EXPECT_GT(justified, 60) << "the manual is mostly running text";
}

TEST(ManualText, HasItsSectionsInOrder) {
  const auto lines = ManualLines();
  ASSERT_GE(lines.size(), 3u);
  // The title block: an empty line, a full rule, the program's name centred.
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], std::string(kPageWidth, kThin));
  EXPECT_EQ(lines[2], std::string(22, ' ') + "TAVRIN, Version 1.10, 1996");

  struct Heading {
    std::u8string_view text;
    char rule;
  };
  const Heading headings[] = {
      {u8"О программе", kThin},               // about the program
      {u8"Ключи запуска", kThin},             // start keys
      {u8"Файл конфигурации", kThin},         // the configuration file
      {u8"О масштабировании", kThin},         // scaling, with the worked example
      {u8"О сортировке", kThin},              // sorting
      {u8"Совместимость с PCGERBER", kThin},  // compatibility
      {u8"Неявные возможности", kThin},       // implicit features
      {u8"Расширенный Gerber", kThin},        // extended Gerber input
      {u8"ВНИМАНИЕ!", kDouble},               // the warning
      {u8"Желаю приятной работы!", kDouble},  // the closing wish
  };
  std::size_t from = 3;
  std::vector<std::size_t> found;
  for (const Heading& h : headings) {
    const std::string text = Cp866Text(h.text);
    const std::size_t column = (kPageWidth - text.size()) / 2;
    std::size_t n = from;
    while (n < lines.size() && lines[n] != std::string(column, ' ') + text) ++n;
    ASSERT_LT(n + 1, lines.size()) << "heading missing or out of order: " << text;
    EXPECT_EQ(lines[n + 1], std::string(column - 1, ' ') + std::string(text.size() + 2, h.rule))
        << text;
    found.push_back(n);
    from = n + 2;
  }
  // The wish is the last heading and closes the manual; before it, two full
  // rules frame the closing note after the warning.
  EXPECT_EQ(found.back() + 2, lines.size());
  std::vector<std::size_t> rules;
  for (std::size_t n = found[found.size() - 2]; n < found.back(); ++n) {
    if (lines[n] == std::string(kPageWidth, kThin)) rules.push_back(n);
  }
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_GT(rules[1], rules[0] + 1) << "a note stands between the rules";
  // The warning is written in capitals.
  for (std::size_t n = found[found.size() - 2] + 2; n < rules[0]; ++n) {
    for (const char c : lines[n]) {
      const auto byte = static_cast<unsigned char>(c);
      const bool small = (byte >= 0xA0 && byte <= 0xAF) || (byte >= 0xE0 && byte <= 0xEF) ||
                         byte == 0xF1 || (c >= 'a' && c <= 'z');
      EXPECT_FALSE(small) << "line " << n + 1 << ": " << lines[n];
    }
  }
}

TEST(ManualText, ListsEveryStartKeyAsABullet) {
  // The keys in the order of the usage screen, each opening its own entry.
  const std::u8string_view keys[] = {
      u8"-MA",
      u8"-MI",
      u8"-MM",
      u8"-MN",
      u8"-Cимя_файла[.CFG]",
      u8"-C",
      u8"-Aимя_файла[.GAP]",
      u8"-Gимя_файла",
      u8"-G",
      u8"-Sчисло",
      u8"-SXчисло",
      u8"-SYчисло",
      u8"-Dчисло",
      u8"-DA",
      u8"-DD",
      u8"-?",
      u8"-DOC",
      u8"-O",
      u8"-ON",
      u8"-V",
      u8"-VN",
      u8"-E",
      u8"-EN",
      u8"-Wимя_файла[.DRL]",
      u8"-Xформат",
      u8"-L",
      u8"-LN",
      u8"-Rимя_файла[.RCK]",
      u8"-RN",
  };
  std::vector<std::string> bullets;
  for (const std::string& line : ManualLines()) {
    if (line.starts_with("\x10 -")) bullets.push_back(line.substr(2));
  }
  ASSERT_EQ(bullets.size(), std::size(keys));
  for (std::size_t i = 0; i < bullets.size(); ++i) {
    EXPECT_TRUE(bullets[i].starts_with(Cp866Text(keys[i]) + " - ")) << bullets[i];
  }
}

TEST(ManualText, TellsTheProgramsOwnNamesAndNumbers) {
  // The text with its lines joined, hyphenated words made whole and runs of
  // blanks made one, so that a fact reads the same wherever the lines break.
  std::string joined;
  for (std::string line : ManualLines()) {
    const bool hyphenated = line.size() > 1 && line.back() == '-' && line[line.size() - 2] != ' ';
    if (hyphenated) line.pop_back();
    for (const char c : line) {
      if (c != ' ' || (!joined.empty() && joined.back() != ' ')) joined += c;
    }
    if (!hyphenated && !joined.ends_with(' ')) joined += ' ';
  }
  const std::u8string_view facts[] = {
      u8"PCGERBER",
      u8"PCPHOTO",
      u8"P-CAD",
      u8"PCDRILL",  // what it converts
      u8"TAVRIN имя_файла [ключи]",
      u8"\".GBR\"",
      u8"\".DRL\"",
      u8"TAVRIN.CFG",
      u8"TAVRIN.DOC",
      u8"File TAVRIN.CFG not found. Create? (Y/N)",  // the configuration dialog
      u8"\"Enter fixed options>\"",
      u8"\"Enter comment>\"",
      u8"\"Enter correction for metallization (default - 0.1 mm)>\"",
      u8"\"Enter extended file (default - .GBR)>\"",
      u8"\"Enter log size (default - 15000 bytes)>\"",
      u8"\"Local or Global configure? (L/G)\"",
      u8"0.1 мм",
      u8"Значение 0 не",
      u8"CONFIGURE TAVRIN 1.10",
      u8"OPTIONS -MM -DD",
      u8"METALLIZATION 0.100",
      u8"EXTENDED FILE .GBR",
      u8"LOG SIZE 15000",
      u8"COMMENT Drill 2",
      u8"(50 единиц = 1.25 мм)",
      u8"TAVRIN BOARD -AHOLES -S10 -D0.025",  // the worked example
      u8"X1225Y500",
      u8"X12250Y5000",
      u8"диаметром 32",
      u8"0.8 мм",
      u8"\"File name & Options>\"",
      u8"Windows",  // the dialog start
      u8"G54, D01, D02, D03 и M02",
      u8"от -32768 до +32767",
      u8"M02",
      u8"COPY",
      // the order of the holes of one tool, as the writer takes them
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one sentence split over lines
      u8"у первого инструмента - от начала файла, у каждого следующего - от места, где в "
      u8"файле стояло последнее отверстие предыдущего; дойдя до конца файла, программа "
      u8"продолжает с его начала",
      u8"Никакой оптимизации пути сверления",
      // a pad file makes a hole of every flash
      u8"отверстием станет каждая засветка такого файла, в том числе площадки SMD-компонентов",
      u8"Travel: 48812 mm, optimized 5805 mm (11.9%)",  // the path optimization
      u8"RS-274X",  // extended Gerber input: what is read, the units rule
      u8"\"Apertures: from input file\"",
      u8"(0.0001 дюйма)",
      u8"%TF.FileFunction говорит NonPlated",
  };
  for (const std::u8string_view fact : facts) {
    EXPECT_NE(joined.find(Cp866Text(fact)), std::string::npos) << Cp866Text(fact);
  }
  // Holes of one tool do not simply follow the file from its start.
  EXPECT_EQ(joined.find(Cp866Text(u8"в порядке их следования в Gerber-файле")), std::string::npos);
}

}  // namespace
}  // namespace tavrin
