// What a file of another kind looks like, from its first bytes.
#include "convert/lookalike.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

TEST(Lookalike, NamesTheKindAndTheLineThatShowsIt) {
  struct Case {
    std::string bytes;
    const char* line;
  };
  const std::vector<Case> cases = {
      // a drill map or any SVG picture, by its XML head or its element
      {"<?xml version=\"1.0\"?>\n<svg>", "This looks like an SVG picture (<?xml on line 1)."},
      {"\r\n  <svg width=\"10\">", "This looks like an SVG picture (<svg on line 2)."},
      // a drill file of this program's own kind
      {"/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\n",
       "This looks like a DRL drill file (/DBGRID on line 1)."},
      // an Excellon file that did not read
      {";comment\r\nM48\r\n", "This looks like an Excellon drill file (M48 on line 2)."},
      // a ZIP archive of a CAD tool's outputs
      {std::string("PK\x03\x04", 4) + "rest",
       "This looks like a ZIP archive: unpack its files and name the drill file."},
      // a board, however broken, looks like nothing else
      {"G54D10*X1Y1D03*\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(LookalikeOf(c.bytes).str(), c.line);
  }
}

}  // namespace
}  // namespace tavrin
