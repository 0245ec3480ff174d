// Tests of the manual's page layout: justification, hyphenation, headings and the code page.
#include "options/manual_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::manual_layout {
namespace {

// UTF-8 text as code page 866 bytes, for writing expected pages readably.
std::string Cp866Text(std::u8string_view text) {
  std::string bytes;
  for (std::size_t at = 0; at < text.size();) {
    const DecodedChar c = DecodeUtf8(text, at);
    bytes += Cp866(c.code);
    at += c.length;
  }
  return bytes;
}

std::string Lay(std::u8string_view source) {
  std::string page(LaidOutSize(source), '\0');
  PageSink sink(page.data());
  LayOut(source, sink);
  EXPECT_EQ(sink.size(), page.size()) << "sizing and writing must agree";
  return page;
}

// The page's lines without their CR LF; a line end other than CR LF fails.
std::vector<std::string> Lines(const std::string& page) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < page.size()) {
    const std::size_t end = page.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "page does not end with CR LF";
      break;
    }
    lines.push_back(page.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

std::u8string Words(int count, std::u8string_view word = u8"word") {
  std::u8string text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += u8' ';
    text += word;
  }
  return text;
}

TEST(ManualCodePage, MapsTheManualsCharacterSet) {
  struct Case {
    char32_t code;
    unsigned char byte;
  };
  const Case cases[] = {
      {U'A', 'A'},  {U'~', '~'},   // printable ASCII as it is
      {U'А', 0x80}, {U'П', 0x8F},  // capitals in two runs
      {U'Р', 0x90}, {U'Я', 0x9F},  //
      {U'а', 0xA0}, {U'п', 0xAF},  // small letters: the second half lies after the box lines
      {U'р', 0xE0}, {U'я', 0xEF},  //
      {U'Ё', 0xF0}, {U'ё', 0xF1},  //
      {U'─', 0xC4}, {U'═', 0xCD},  // the rules
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned char>(Cp866(c.code)), c.byte) << static_cast<int>(c.code);
  }
  EXPECT_THROW(Cp866(U'\t'), std::invalid_argument);  // no tabs in the manual
  EXPECT_THROW(Cp866(U'«'), std::invalid_argument);   // not in code page 866
  EXPECT_THROW(Cp866(U'\x7F'), std::invalid_argument);
}

TEST(ManualLayout, JustifiesFullLinesAndLeavesTheLastOneRagged) {
  // 13 + 14 + 1 words of four letters: the first line (indent 3) has 3 blanks
  // to spare, which go to its first gaps; the second has 1, which goes to its
  // last gap.
  const auto lines = Lines(Lay(u8"\n" + Words(28) + u8"\n"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "   word  word  word  word word word word word word word word word word");
  EXPECT_EQ(lines[1], "word word word word word word word word word word word word word  word");
  EXPECT_EQ(lines[2], "word");
}

TEST(ManualLayout, ContinuesABlockOnLinesIndentedByTwo) {
  EXPECT_EQ(Lay(u8"one two\n  three\n* four\n  five\n"), "   one two three\r\n\x10 four five\r\n");
}

TEST(ManualLayout, IndentsBulletLinesUnderTheText) {
  const auto lines = Lines(Lay(u8"* " + Words(15) + u8"\n"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\x10 word  word  word  word  word word word word word word word word word");
  EXPECT_EQ(lines[1], "  word word");
}

TEST(ManualLayout, HyphenatesAtTheLastMarkThatFits) {
  // After 12 words 8 columns are left: "rela-" fits, "relation-" does not.
  const auto lines = Lines(Lay(Words(12) + u8" re~la~tion~ship word\n"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "   word  word  word word word word word word word word word word rela-");
  EXPECT_EQ(lines[1], "tionship word");
}

TEST(ManualLayout, BreaksAfterAHyphenWithoutASecondOne) {
  const auto lines = Lines(Lay(Words(12) + u8" Gerber-~file word\n"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), kPageWidth);
  EXPECT_TRUE(lines[0].ends_with(" Gerber-")) << lines[0];
  EXPECT_EQ(lines[1], "file word");
}

TEST(ManualLayout, KeepsStubsAndLastWordsWhole) {
  struct Case {
    std::u8string tail;
    std::string second_line;
  };
  const Case cases[] = {
      {u8" re~la~tion~ship", "relationship"},                // the last word of a paragraph
      {u8" abcdef~gh word", "abcdefgh word"},                // a carried part of two letters
      {u8" abcdef~gh. word", "abcdefgh. word"},              // punctuation does not count
      {u8" в словаре word", Cp866Text(u8"в словаре word")},  // a one-letter word goes down
  };
  for (const Case& c : cases) {
    const auto lines = Lines(Lay(Words(12) + c.tail + u8"\n"));
    ASSERT_EQ(lines.size(), 2u) << Cp866Text(c.tail);
    EXPECT_EQ(lines[0].size(), kPageWidth);
    EXPECT_EQ(lines[1], c.second_line);
  }
}

TEST(ManualLayout, GluesALoneDashAndFixedBlanks) {
  // The dash and "0.1 mm" would each start the second line if they could.
  const auto dash = Lines(Lay(Words(12) + u8" abc zzz - word\n"));
  ASSERT_EQ(dash.size(), 2u);
  EXPECT_TRUE(dash[0].ends_with(" abc")) << dash[0];
  EXPECT_EQ(dash[1], "zzz - word");
  const auto fixed = Lines(Lay(Words(12) + u8" is 0.1@mm now\n"));
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_TRUE(fixed[0].ends_with(" is")) << fixed[0];
  EXPECT_EQ(fixed[1], "0.1 mm now");
}

TEST(ManualLayout, CentresHeadingsOverARuleOneWiderEachSide) {
  const std::string page = Lay(u8"\n\n---\n^ Title\n= Ключи\n# ВНИМАНИЕ!\n|  as  is ~@\n");
  const std::u8string_view expected[] = {
      u8"",
      u8"──────────────────────────────────────────────────────────────────────",
      u8"                                Title",
      u8"                                Ключи",
      u8"                               ───────",
      u8"                              ВНИМАНИЕ!",
      u8"                             ═══════════",
      u8"  as  is ~@",
  };
  std::string lines;
  for (const std::u8string_view line : expected) lines += Cp866Text(line) + "\r\n";
  EXPECT_EQ(page, lines);
}

TEST(ManualLayout, RefusesWhatDoesNotFitThePage) {
  EXPECT_THROW(LaidOutSize(u8"\n" + Words(1, std::u8string(71, u8'x')) + u8"\n"),
               std::length_error);
  EXPECT_THROW(LaidOutSize(u8"= " + std::u8string(69, u8'x') + u8"\n"), std::length_error);
  EXPECT_THROW(LaidOutSize(u8"|" + std::u8string(71, u8'x') + u8"\n"), std::length_error);
  EXPECT_THROW(LaidOutSize(u8"tab\there\n"), std::invalid_argument);
}

}  // namespace
}  // namespace tavrin::manual_layout
