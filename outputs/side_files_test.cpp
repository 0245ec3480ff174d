// The side files' one escaping of names: control characters and XML's reserved characters.
#include "outputs/side_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(EscapeName, ControlCharactersBecomeQuestionMarksAndMarkupIsEscaped) {
  struct Case {
    std::string name;  // code page 866
    const char* plain;
    const char* xml;
  };
  const std::vector<Case> cases = {
      // a line feed would start a line of its own in the XNC header
      {"PCT\n%\n.GBR", "PCT?%?.GBR", "PCT?%?.GBR"},
      // ESC and 0x01 cannot stand in XML at all; neither can 127
      {"A\x1B[1mB\x01.GBR", "A?[1mB?.GBR", "A?[1mB?.GBR"},
      {std::string("C\x7F\r\t.GBR"), "C???.GBR", "C???.GBR"},
      // the characters XML reserves, escaped in markup only
      {"A&B<C>D\"E'F", "A&B<C>D\"E'F", "A&amp;B&lt;C&gt;D&quot;E&apos;F"},
      // code page 866 letters stay themselves: bytes, or UTF-8 in markup
      {"\x8F\xAB.GBR", "\x8F\xAB.GBR", "\xD0\x9F\xD0\xBB.GBR"},
      // a NUL is a control character too
      {std::string("N\0L", 3), "N?L", "N?L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(EscapeName(c.name, NameMarkup::Plain), c.plain);
    EXPECT_EQ(EscapeName(c.name, NameMarkup::Xml), c.xml);
  }
}

}  // namespace
}  // namespace tavrin
