// Path words on the command line: which "/" separate directories and which separate words.
#include "options/path_words.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testkit/conversion_fixture.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

TEST(PathWordsTest, SlashesOfExistingDirectoriesJoinTheirWord) {
  testkit::TempDir work(true);
  std::filesystem::create_directories(work.file("boards/top"));
  const std::string root = testkit::TempDir().path();  // gone again: a missing directory
  struct Case {
    const char* why;
    std::string line;
    std::string marked;
  };
  const Case cases[] = {
      {"relative input", " BOARDS/MAIN -AHOLES", " BOARDS\\MAIN -AHOLES"},
      {"two levels, in any case", " boards/TOP/main", " boards\\TOP\\main"},
      {"argument of -A, -G and -C", " B -ABOARDS/H -GBOARDS/L -CBOARDS/C",
       " B -ABOARDS\\H -GBOARDS\\L -CBOARDS\\C"},
      {"argument of -W", " B -WBOARDS/TOP/OUT", " B -WBOARDS\\TOP\\OUT"},
      {"an option word stays", " B -MA/-SX2", " B -MA/-SX2"},
      {"no directory BOARD", " BOARD/MA", " BOARD/MA"},
      {"nothing before the slash", " BOARD /MA /SX2", " BOARD /MA /SX2"},
      {"other options keep their slash", " B -SBOARDS/2", " B -SBOARDS/2"},
      {"a directory that is not there", " " + root + "/X", " " + root + "/X"},
      {"a trailing slash after a directory", " BOARDS/", " BOARDS\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MarkPathWords(String255(c.line)).str(), c.marked) << c.why;
  }
}

}  // namespace
}  // namespace tavrin
