// Tests of word splitting, the code page 866 case rules and the text edits.
#include "textnum/words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tavrin {
namespace {

TEST(WordDelimiters, BlankAndTabUntilStartUpThenBlankAndSlash) {
  EXPECT_EQ(WordCount("A\tB/C"), 2);  // the tab splits, the slash does not
  SetWordDelimiters(kRunDelimiters);
  EXPECT_EQ(WordCount("A\tB/C"), 2);  // the slash splits, the tab does not
  EXPECT_EQ(ExtractWord("A\tB/C", 1), "A\tB");
}

TEST(WordBounds, CountsAndLocatesWordsWithRunDelimiters) {
  SetWordDelimiters(kRunDelimiters);
  struct Case {
    const char* text;
    std::size_t n;
    std::uint8_t count;
    WordRange bounds;
  } cases[] = {
      {"A  B/C", 2, 3, {4, 1}},    // repeated and mixed delimiters
      {"/ /", 1, 0, {0, 0}},       // delimiters only: no word
      {" X YY", 2, 2, {4, 2}},     // leading delimiter
      {" X YY", 0, 2, {0, 0}},     // word 0 does not exist
      {" X YY", 3, 2, {0, 0}},     // one beyond the last word
      {"", 1, 0, {0, 0}},          // empty text
      {"ABC", 1, 1, {1, 3}},       // one word filling the text
      {"-MA -MI/", 2, 2, {5, 3}},  // word ended by a trailing delimiter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WordCount(c.text), c.count) << c.text;
    EXPECT_EQ(WordBounds(c.text, c.n), c.bounds) << c.text << " word " << c.n;
  }
}

TEST(ExtractWord, GivesTheWordOrNothing) {
  SetWordDelimiters(kRunDelimiters);
  EXPECT_EQ(ExtractWord("-MA -MI", 2), "-MI");
  EXPECT_EQ(ExtractWord("-MA -MI", 3), "");
  EXPECT_EQ(ExtractWord("-MA -MI", 0), "");
}

TEST(WordCount, AFullLineOfOneLetterWordsHas128) {
  SetWordDelimiters(kRunDelimiters);
  std::string line;
  for (int i = 0; i < 128; ++i) line += i == 0 ? "A" : " A";
  EXPECT_EQ(line.size(), 255u);
  EXPECT_EQ(WordCount(line), 128);
  EXPECT_EQ(WordBounds(line, 128), (WordRange{255, 1}));
}

TEST(CaseTables, FollowCodePage866) {
  struct Case {
    const char* text;
    const char* upper;
    const char* lower;
  } cases[] = {
      // 'gbr-файл ё' / 'GBR-ФАЙЛ ё': ё stays small
      {"gbr-\xE4\xA0\xA9\xAB \xF1", "GBR-\x94\x80\x89\x8B \xF1", "gbr-\xE4\xA0\xA9\xAB \xF1"},
      // 'ПРИВЕТ Ё' / 'привет Ё': Ё stays capital
      {"\x8F\x90\x88\x82\x85\x92 \xF0", "\x8F\x90\x88\x82\x85\x92 \xF0",
       "\xAF\xE0\xA8\xA2\xA5\xE2 \xF0"},
      // the ends of every letter run: а п р я / А П Р Я, a z / A Z
      {"\xA0\xAF\xE0\xEF", "\x80\x8F\x90\x9F", "\xA0\xAF\xE0\xEF"},
      {"\x80\x8F\x90\x9F", "\x80\x8F\x90\x9F", "\xA0\xAF\xE0\xEF"},
      {"azAZ", "AZAZ", "azaz"},
      // box drawing (176..223), the codes around the runs, digits and signs stay
      {"\xB0\xC5\xDF\xF2\xFF@[`{09", "\xB0\xC5\xDF\xF2\xFF@[`{09", "\xB0\xC5\xDF\xF2\xFF@[`{09"},
  };
  for (const Case& c : cases) {
    String255 up(c.text);
    UpperCase(up);
    EXPECT_EQ(up, c.upper) << c.text;
    String255 low(c.text);
    LowerCase(low);
    EXPECT_EQ(low, c.lower) << c.text;
  }
}

TEST(CaseTables, LettersPairOneToOne) {
  // Every letter that changes goes back; nothing else changes.
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    char up = UpperChar(ch);
    char low = LowerChar(ch);
    if (up != ch) {
      EXPECT_EQ(LowerChar(up), ch) << c;
    }
    if (low != ch) {
      EXPECT_EQ(UpperChar(low), ch) << c;
    }
    EXPECT_FALSE(up != ch && low != ch) << c;
  }
}

TEST(CharString, RepeatsTheCharacter) {
  EXPECT_EQ(CharString(' ', 0), "");
  EXPECT_EQ(CharString('-', 3), "---");
  EXPECT_EQ(CharString('=', 255), String255(std::string(255, '=')));
}

TEST(CopyText, TakesFromPositionWithinCountAndCapacity) {
  struct Case {
    const char* source;
    std::size_t from;
    std::size_t count;
    std::size_t capacity;
    const char* expected;
  } cases[] = {
      {"COMMENT hello", 9, 255, 3, "hel"},      // cut at the destination's capacity
      {"COMMENT hello", 20, 255, 255, ""},      // beyond the end
      {"COMMENT hello", 14, 255, 255, ""},      // one beyond the last character
      {"COMMENT hello", 13, 255, 255, "o"},     // the last character
      {"COMMENT hello", 1, 7, 255, "COMMENT"},  // cut at the count
      {"COMMENT hello", 0, 3, 255, "COM"},      // position 0 counts as 1
  };
  for (const Case& c : cases) {
    String255 dst("old");
    CopyText(c.source, c.from, c.count, dst, c.capacity);
    EXPECT_EQ(dst, c.expected) << c.source << " from " << c.from;
  }
  ShortString<4> small("old");
  CopyText("COMMENT", 1, 255, small);  // the type's own capacity
  EXPECT_EQ(small, "COMM");
}

TEST(DeleteRange, RemovesInclusiveRange) {
  struct Case {
    const char* text;
    std::size_t from;
    std::size_t to;
    const char* expected;
  } cases[] = {
      {"ABCDEF", 2, 3, "ADEF"},    // inside
      {"ABCDEF", 5, 255, "ABCD"},  // to past the end cuts at from - 1
      {"ABCDEF", 3, 6, "AB"},      // to exactly at the end
      {"ABCDEF", 0, 1, "BCDEF"},   // from 0 counts as 1
      {"ABCDEF", 4, 2, "ABCDEF"},  // to below from: nothing
      {"ABCDEF", 7, 9, "ABCDEF"},  // from beyond the end: nothing
      {"ABCDEF", 6, 6, "ABCDE"},   // the last character
      {"", 1, 1, ""},              // empty text
  };
  for (const Case& c : cases) {
    String255 s(c.text);
    DeleteRange(s, c.from, c.to);
    EXPECT_EQ(s, c.expected) << c.text << " " << c.from << ".." << c.to;
  }
}

TEST(PosFrom, FindsFirstOccurrenceAtOrAfter) {
  struct Case {
    const char* pattern;
    const char* text;
    std::size_t from;
    std::size_t expected;
  } cases[] = {
      {".", "A.B.C", 1, 2},   // first
      {".", "A.B.C", 2, 2},   // starting on it
      {".", "A.B.C", 3, 4},   // the next one
      {".", "A.B.C", 5, 0},   // none left
      {".", "A.B.C", 6, 0},   // beyond the end
      {".", "A.B.C", 0, 2},   // 0 counts as 1
      {"B.", "A.B.C", 1, 3},  // longer pattern
      {"C.", "A.B.C", 1, 0},  // pattern running past the end
      {"", "A.B.C", 1, 0},    // empty pattern: never found
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PosFrom(c.pattern, c.text, c.from), c.expected) << c.text << " from " << c.from;
  }
}

TEST(LastPos, FindsLastOccurrenceAtOrBefore) {
  struct Case {
    const char* pattern;
    const char* text;
    std::size_t at;
    std::size_t expected;
  } cases[] = {
      {"\\", "C:\\A\\B", 255, 5},  // p lowered to the length
      {"\\", "C:\\A\\B", 5, 5},    // on it
      {"\\", "C:\\A\\B", 4, 3},    // the previous one
      {"\\", "C:\\A\\B", 2, 0},    // none before
      {"\\", "C:\\A\\B", 0, 0},    // position 0
      {"\\", "", 10, 0},           // empty text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LastPos(c.pattern, c.text, c.at), c.expected) << c.text << " at " << c.at;
  }
}

TEST(ReplaceAll, ReplacesLeftToRightAndCutsAt255) {
  struct Case {
    std::string text;
    const char* old_pattern;
    const char* new_text;
    std::string expected;
  } cases[] = {
      // Ctrl-Z removed: neighbouring occurrences both go
      {"A\x1A\x1A"
       "B",
       "\x1A", "", "AB"},
      // a new text that holds the old pattern does not loop
      {"A\tB\t", "\t", "\t\t", "A\t\tB\t\t"},
      // tab to eight blanks near the end of a long line: cut at 255
      {std::string(250, 'x') + "\tyz", "\t", "        ", std::string(250, 'x') + "     "},
      // a tab at the very end of a full line
      {std::string(254, 'x') + "\t", "\t", "        ", std::string(254, 'x') + " "},
      // no occurrence
      {"ABC", "\t", "        ", "ABC"},
  };
  for (const Case& c : cases) {
    String255 s(c.text);
    ReplaceAll(c.old_pattern, c.new_text, s);
    EXPECT_EQ(s.str(), c.expected) << c.text;
  }
  // Later tabs in a line that filled up are all replaced, none left behind.
  std::string line(240, 'x');
  line.append(4, '\t');
  String255 s(line);
  ReplaceAll("\t", "        ", s);
  EXPECT_EQ(s.str(), std::string(240, 'x') + std::string(15, ' '));
}

TEST(ReplaceAll, CutsAtASmallerCapacity) {
  ShortString<6> s("A\tB");
  ReplaceAll("\t", "1234", s);
  EXPECT_EQ(s, "A1234B");
  ReplaceAll("B", "XY", s);
  EXPECT_EQ(s, "A1234X");
}

TEST(AsciizToString, TakesTheTextBeforeTheZero) {
  const char buffer[] = "C:\\WORK\0junk";
  EXPECT_EQ(AsciizToString(buffer, sizeof buffer), "C:\\WORK");
  EXPECT_EQ(AsciizToString(buffer, 3), "C:\\");  // never reads past the buffer
  std::string unterminated(300, 'z');
  EXPECT_EQ(AsciizToString(unterminated.data(), unterminated.size()).size(), 255u);

  String255 in_place;
  std::memcpy(in_place.data(), "NAME.GBR\0XX", 11);
  AsciizToString(in_place);
  EXPECT_EQ(in_place, "NAME.GBR");
}

}  // namespace
}  // namespace tavrin
