// The shell's arguments as one command line: which arguments stay whole names.
#include "options/shell_words.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testkit/conversion_fixture.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

TEST(ShellWordsTest, NamesStayWholeAndTheDosFormSplitsAsBefore) {
  testkit::TempDir work(true);
  std::filesystem::create_directories(work.file("my dir"));
  std::ofstream(work.file("my dir/a b.gbr")) << "x";
  std::ofstream(work.file("holes 2.gap")) << "x";
  struct Case {
    const char* why;
    std::vector<std::string> arguments;
    std::string line;                // the line, with its markers
    std::vector<std::string> names;  // the names behind the markers
  };
  const Case cases[] = {
      {"a board in a folder, blanks in both",
       {"my dir/a b"},
       " \x01"
       "0",
       {"MY\xFF"
        "DIR\\A\xFF"
        "B"}},
      {"an aperture file glued to -A, found with .GAP",
       {"B", "-Aholes 2"},
       " B -A\x01"
       "0",
       {"HOLES\xFF"
        "2"}},
      {"the name after a lone -A joins it",
       {"B", "-A", "holes 2.gap", "-S2"},
       " B -A\x01"
       "0 -S2",
       {"HOLES\xFF"
        "2.GAP"}},
      {"a drill file in a folder with a blank, after a lone -W",
       {"B", "-W", "my dir/out"},
       " B -W\x01"
       "0",
       {"MY\xFF"
        "DIR\\OUT"}},
      {"a lone -C before an option stays -C", {"B", "-C", "-O"}, " B -C -O", {}},
      {"the DOS form in one argument", {"B /MA /S2"}, " B /MA /S2", {}},
      {"no such directory: split as before", {"nosub/board"}, " NOSUB/BOARD", {}},
      {"a word that names nothing", {"my", "dir"}, " MY DIR", {}},
  };
  for (const Case& c : cases) {
    const ShellCommandLine shell = CommandLineOfArguments(c.arguments);
    EXPECT_EQ(shell.line.str(), c.line) << c.why;
    ASSERT_EQ(shell.names.size(), c.names.size()) << c.why;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(shell.names[i].str(), c.names[i]) << c.why;
      EXPECT_EQ(
          WithShellNames(shell.line, shell.names).view().find(c.names[i]) != std::string_view::npos,
          true)
          << c.why;
    }
    EXPECT_FALSE(shell.tooLong) << c.why;
  }
  // Only a directory that is not there is noted, for the message.
  const ShellCommandLine missing = CommandLineOfArguments({"nosub/board", "-Anodir/h"});
  ASSERT_EQ(missing.missingDirectories.size(), 2u);
  EXPECT_EQ(missing.missingDirectories[0].argument.str(), "NOSUB/BOARD");
  EXPECT_EQ(missing.missingDirectories[1].directory.str(), "NODIR");
  EXPECT_FALSE(missing.missingDirectories[0].misread);
  // Split as DOS would, such a path can become an option naming an input
  // file that is not there: then it was meant as a path.
  struct MisreadCase {
    const char* argument;
    bool misread;
  } misreadCases[] = {
      {"-Gx/run.log", true},    // "/RUN.LOG": the rack file UN.LOG
      {"-Wx/a.drl", true},      // "/A.DRL": the aperture file .DRL
      {"-Gx/cmine", true},      // "/CMINE": the configuration file MINE.CFG
      {"board/glog", false},    // the log is made by the run: DOS's "BOARD /GLOG"
      {"board/s10/ma", false},  // no file named: DOS's "BOARD /S10 /MA"
  };
  for (const MisreadCase& c : misreadCases) {
    // An option after the board; a board's own name first.
    const ShellCommandLine shell = c.argument[0] == '-'
                                       ? CommandLineOfArguments({"BOARD", c.argument})
                                       : CommandLineOfArguments({c.argument});
    ASSERT_EQ(shell.missingDirectories.size(), 1u) << c.argument;
    EXPECT_EQ(shell.missingDirectories[0].misread, c.misread) << c.argument;
  }
}

TEST(ShellWordsTest, EveryNameOptionGetsItsNameBack) {
  testkit::TempDir work(true);
  std::filesystem::create_directories(work.file("my dir"));
  std::ofstream(work.file("holes 2.gap")) << "x";
  const ShellCommandLine shell =
      CommandLineOfArguments({"B", "-Aholes 2", "-Gmy dir/log", "-Wmy dir/top", "-Cmy dir/c"});
  OptionSet options;
  ASSERT_TRUE(ParseOptions(shell.line.view(), options, true));
  PutShellNames(options, shell.names);
  EXPECT_EQ(options.apertureFile.str(),
            "HOLES\xFF"
            "2");
  EXPECT_EQ(options.logFile.str(),
            "MY\xFF"
            "DIR\\LOG");
  EXPECT_EQ(options.drillFile.str(),
            "MY\xFF"
            "DIR\\TOP");
  EXPECT_EQ(options.configFile.str(),
            "MY\xFF"
            "DIR\\C");
}

TEST(ShellWordsTest, TheLimitCountsOptionsNotNames) {
  testkit::TempDir work(true);
  const std::string deep = std::string(200, 'd');
  std::filesystem::create_directories(work.file(deep));
  std::ofstream(work.file(deep + "/board.gbr")) << "x";
  std::ofstream(work.file(deep + "/holes.gap")) << "x";
  // Two names of more than 200 characters each fit.
  EXPECT_FALSE(CommandLineOfArguments({deep + "/board", "-A" + deep + "/holes"}).tooLong);
  // An option of 260 characters does not.
  EXPECT_TRUE(CommandLineOfArguments({"B", "-S" + std::string(260, '1')}).tooLong);
}

}  // namespace
}  // namespace tavrin
