// Tests of the bounded string that carries all of the program's text.
#include "textnum/short_string.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(ShortString, CutsAtCapacityEverywhere) {
  ShortString<3> s("ABCDEF");
  EXPECT_EQ(s.view(), "ABC");
  s.clear();
  s.append("AB");
  s.append("CD");
  EXPECT_EQ(s.view(), "ABC");
  EXPECT_FALSE(s.push_back('X'));
  String255 long_text(std::string(300, 'x'));
  EXPECT_EQ(long_text.size(), 255u);
  EXPECT_EQ((long_text + "more").size(), 255u);
}

TEST(ShortString, InsertCutsTheTailAndEraseClips) {
  ShortString<5> s("ABCD");
  s.insert(1, "xy");  // "AxyBCD" cut to five
  EXPECT_EQ(s.view(), "AxyBC");
  s.erase(3, 100);
  EXPECT_EQ(s.view(), "Axy");
  s.erase(7, 1);  // beyond the end: nothing
  EXPECT_EQ(s.view(), "Axy");
}

TEST(ShortString, BytesAreUnsignedCodePage866) {
  String255 s("\xE0");  // Cyrillic small er
  EXPECT_EQ(s.byte(0), 0xE0);
}

}  // namespace
}  // namespace tavrin
