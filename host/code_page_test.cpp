// Code page 866 and UTF-8 at the host's boundary.
#include "host/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::host {
namespace {

TEST(CodePageTest, Utf8BecomesCodePage866WithQuestionMarksForTheRest) {
  struct Case {
    const char* what;
    std::string utf8;
    bool blankAs255;
    std::string cp866;
  };
  const Case cases[] = {
      {"ascii", "Board-1.gbr", false, "Board-1.gbr"},
      {"cyrillic", "\xd0\x9f\xd0\xbb\xd0\xb0\xd1\x82\xd0\xb0 \xd0\x81\xd1\x91", false,
       "\x8f\xab\xa0\xe2\xa0 \xf0\xf1"},                                 // Плата Ёё
      {"box and signs", "\xe2\x94\x80\xe2\x84\x96", false, "\xc4\xfc"},  // ─ №
      {"glyph of code 4", "\xe2\x99\xa6", false, "\x04"},
      {"not in the code page", "\xe2\x82\xac", false, "?"},  // €
      {"blank of a name", "My Boards", true,
       "My\xff"
       "Boards"},
      {"no-break space", "\xc2\xa0", false, "\xff"},
      // Malformed and overlong sequences never turn into "/" or a control code.
      {"overlong slash", "\xc0\xaf", false, "??"},
      {"lone continuation",
       "a\x80"
       "b",
       false, "a?b"},
      {"cut sequence", "\xd0", false, "?"},
      {"surrogate", "\xed\xa0\x80", false, "???"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Cp866OfUtf8(c.utf8, c.blankAs255), c.cp866);
  }
}

TEST(CodePageTest, CodePage866BecomesUtf8WithOrWithoutGlyphs) {
  EXPECT_EQ(
      Utf8OfCp866("\x8f\xe0\xae\xa3\xe0\xa5\xe1\xe1: \xc4\xcd"),
      "\xd0\x9f\xd1\x80\xd0\xbe\xd0\xb3\xd1\x80\xd0\xb5\xd1\x81\xd1\x81: \xe2\x94\x80\xe2\x95\x90");
  EXPECT_EQ(Utf8OfCp866("\x1b\x04\x7f", false), "\x1b\x04\x7f");  // codes stay codes
  EXPECT_EQ(Utf8OfCp866("\x1b\x04\x7f", true), "\xe2\x86\x90\xe2\x99\xa6\xe2\x8c\x82");
  EXPECT_EQ(Utf8OfCp866("\xff"), "\xc2\xa0");
  // Every code of the upper half goes there and back.
  for (int code = 128; code < 256; ++code) {
    std::string one(1, static_cast<char>(code));
    EXPECT_EQ(Cp866OfUtf8(Utf8OfCp866(one)), one) << code;
  }
}

}  // namespace
}  // namespace tavrin::host
