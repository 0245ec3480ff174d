#include "options/config_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/files.h"
#include "options/option_set.h"
#include "testkit/run_buffers.h"
#include "testkit/test_values.h"
#include "testkit/testkit.h"
#include "textnum/words.h"

namespace tavrin {
namespace {

// A run's state as far as reading the configuration needs it: the run
// delimiters, the read channel's block, default settings, the command line's
// name of the file, and a program file in a directory of its own.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::StartFreshRun();
    settings_.programPath = host::DosFormOfHostPath(programDir_.file("tavrin"));
  }

  // Reads the file named by configFile_ into settings_; the error text.
  String255 Read() { return ReadConfigFile(configFile_, settings_); }

  testkit::TempDir work_{true};
  testkit::TempDir programDir_;
  RunSettings settings_;
  String255 configFile_ = "TAVRIN.CFG";
};

using testkit::CaseName;
using testkit::Number;

struct ConfigCase {
  std::string_view contents;
  std::string_view error;  // the text ReadConfigFile returns
  std::function<void(const RunSettings&)> expect = [](const RunSettings&) {
  };  // checks of the values the file set
};

class ReadConfigFileTest : public ConfigFileTest,
                           public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ReadConfigFileTest, AppliesTheLinesOrNamesTheBadOne) {
  const ConfigCase& c = GetParam();
  testkit::WriteFileBytes(work_.file("TAVRIN.CFG"), c.contents);
  EXPECT_EQ(Read().view(), c.error) << c.contents;
  c.expect(settings_);
  EXPECT_EQ(ReadChannel.open, 0);  // closed in every case
}

// The case's text in a failure report.
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << '"' << c.contents << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadConfigFileTest,
    ::testing::Values(
        // The version line alone, in any case, is a valid file.
        ConfigCase{"configure tavrin 1.1\r\n", ""},
        // The version written as 1, 1.0 and 1.10 is accepted.
        ConfigCase{"CONFIGURE TAVRIN 1\r\n", ""}, ConfigCase{"CONFIGURE TAVRIN 1.0\r\n", ""},
        ConfigCase{"CONFIGURE TAVRIN 1.10\r\n", ""},
        // Other versions, another program, no version: a bad version line.
        ConfigCase{"CONFIGURE TAVRIN 1.2\r\n", "TAVRIN.CFG (CONFIGURE...)!"},
        ConfigCase{"CONFIGURE TAVRIN 2.1\r\n", "TAVRIN.CFG (CONFIGURE...)!"},
        ConfigCase{"CONFIGURE OTHER 1.1\r\n", "TAVRIN.CFG (CONFIGURE...)!"},
        ConfigCase{"CONFIGURE TAVRIN\r\n", "TAVRIN.CFG (CONFIGURE...)!"},
        // An empty file has no version line.
        ConfigCase{"", "TAVRIN.CFG (CONFIGURE...)!"},
        // Valid lines without a version line.
        ConfigCase{"OPTIONS -MM\r\nLOG SIZE 5\r\n", "TAVRIN.CFG (CONFIGURE...)!"},
        // The version line may come last; the options go into the settings' record.
        ConfigCase{"OPTIONS -MM -SX2\r\nCONFIGURE TAVRIN 1.1\r\n", "",
                   [](const RunSettings& s) {
                     EXPECT_TRUE(s.options.metallize);
                     EXPECT_EQ(s.options.scaleX, Number("2"));
                     EXPECT_EQ(s.options.scaleY, kReal6One);
                   }},
        // An empty line is skipped; LF and CR line ends are read as well.
        ConfigCase{"CONFIGURE TAVRIN 1.1\n\nLOG SIZE 7\rMETALLIZATION 0.2", "",
                   [](const RunSettings& s) {
                     EXPECT_EQ(s.config.logSizeLimit, 7);
                     EXPECT_EQ(s.config.metallization, Number("0.2"));
                   }},
        // A line of blanks, of one tab, or of Ctrl-Z has an empty word 1.
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\n   \r\n", "TAVRIN.CFG (...)!"},
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\n\t\r\n", "TAVRIN.CFG (...)!"},
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\n\x1A", "TAVRIN.CFG (...)!"},
        // Tabs separate like eight blanks; a Ctrl-Z inside a line is dropped.
        ConfigCase{"CONFIGURE\tTAVRIN 1.1\x1A\r\nOPTIONS\t-MI\r\n", "",
                   [](const RunSettings& s) { EXPECT_EQ(s.options.mode, kIncrementalMode); }},
        // A rejected option makes the options line bad; earlier lines stay in effect.
        ConfigCase{"LOG SIZE 9\r\nOPTIONS -Q\r\nCONFIGURE TAVRIN 1.1\r\n",
                   "TAVRIN.CFG (OPTIONS...)!",
                   [](const RunSettings& s) { EXPECT_EQ(s.config.logSizeLimit, 9); }},
        // The extension gets its dot, upper case, and at most four characters.
        ConfigCase{
            "CONFIGURE TAVRIN 1.1\r\nEXTENDED FILE pho\r\n", "",
            [](const RunSettings& s) { EXPECT_EQ(s.config.defaultExtension.view(), ".PHO"); }},
        ConfigCase{
            "CONFIGURE TAVRIN 1.1\r\nEXTENDED FILE .GERBER\r\n", "",
            [](const RunSettings& s) { EXPECT_EQ(s.config.defaultExtension.view(), ".GER"); }},
        // Without an extension the default stays.
        ConfigCase{
            "CONFIGURE TAVRIN 1.1\r\nEXTENDED FILE\r\n", "",
            [](const RunSettings& s) { EXPECT_EQ(s.config.defaultExtension.view(), ".GBR"); }},
        // The second keyword word must be FILE, and SIZE.
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nEXTENDED FILES .X\r\n", "TAVRIN.CFG (EXTENDED...)!"},
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nLOG SIZES 5\r\n", "TAVRIN.CFG (LOG...)!"},
        // The comment is upper-cased, without the blanks in front.
        ConfigCase{
            "CONFIGURE TAVRIN 1.1\r\nCOMMENT   Drill machine 2\r\n", "",
            [](const RunSettings& s) { EXPECT_EQ(s.config.comment.view(), "DRILL MACHINE 2"); }},
        // A keyword further right still gives the text behind it.
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\n  COMMENT X\r\n", "",
                   [](const RunSettings& s) { EXPECT_EQ(s.config.comment.view(), "X"); }},
        // The keyword alone gives an empty comment.
        ConfigCase{"COMMENT OLD\r\nCOMMENT\r\nCONFIGURE TAVRIN 1.1\r\n", "",
                   [](const RunSettings& s) { EXPECT_TRUE(s.config.comment.empty()); }},
        // At most 60 characters of comment.
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nCOMMENT "
                   "123456789012345678901234567890123456789012345678901234567890XYZ\r\n",
                   "",
                   [](const RunSettings& s) {
                     EXPECT_EQ(s.config.comment.view(),
                               "123456789012345678901234567890123456789012345678901234567890");
                   }},
        // A log size of 0 is a size; an exponent is no integer.
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nLOG SIZE 0\r\n", "",
                   [](const RunSettings& s) { EXPECT_EQ(s.config.logSizeLimit, 0); }},
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nLOG SIZE 1E3\r\n", "TAVRIN.CFG (LOG...)!"},
        // A negative correction is accepted; a word that is no number is not.
        ConfigCase{
            "CONFIGURE TAVRIN 1.1\r\nMETALLIZATION -0.05\r\n", "",
            [](const RunSettings& s) { EXPECT_EQ(s.config.metallization, Number("-0.05")); }},
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nMETALLIZATION A\r\n", "TAVRIN.CFG (METALLIZATION...)!"},
        // The last of two lines wins.
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nLOG SIZE 5\r\nLOG SIZE 6\r\n", "",
                   [](const RunSettings& s) { EXPECT_EQ(s.config.logSizeLimit, 6); }},
        // An unknown keyword.
        ConfigCase{"CONFIGURE TAVRIN 1.1\r\nCOLOUR RED\r\n", "TAVRIN.CFG (COLOUR...)!"}),
    [](const ::testing::TestParamInfo<ConfigCase>& p) {
      return CaseName(p.param.contents, p.index);
    });

TEST_F(ConfigFileTest, TheCurrentDirectoryComesFirst) {
  testkit::WriteFileBytes(work_.file("TAVRIN.CFG"), "CONFIGURE TAVRIN 1.1\r\nLOG SIZE 1\r\n");
  testkit::WriteFileBytes(programDir_.file("TAVRIN.CFG"), "CONFIGURE TAVRIN 1.1\r\nLOG SIZE 2\r\n");
  EXPECT_EQ(Read().view(), "");
  EXPECT_EQ(configFile_.view(), "TAVRIN.CFG");
  EXPECT_EQ(settings_.config.logSizeLimit, 1);
}

TEST_F(ConfigFileTest, ThenTheProgramsDirectoryWhosePathIsKept) {
  testkit::WriteFileBytes(programDir_.file("tavrin.cfg"), "CONFIGURE TAVRIN 1.1\r\nOPTIONS -Q\r\n");
  const String255 path = CompleteName("TAVRIN.CFG", settings_.programPath);
  EXPECT_EQ(Read().view(), (path + " (OPTIONS...)!").view());
  EXPECT_EQ(configFile_.view(), path.view());
  EXPECT_EQ(FindConfigFile("TAVRIN.CFG", settings_).view(), path.view());
}

TEST_F(ConfigFileTest, AFileWithoutArchiveBitAndReadOnlyIsReadLikeAnyOther) {
  testkit::WriteFileBytes(work_.file("TAVRIN.CFG"), "CONFIGURE TAVRIN 1.1\r\nLOG SIZE 3\r\n");
  SetAttributes("TAVRIN.CFG", host::kReadOnly);
  EXPECT_EQ(Read().view(), "");
  EXPECT_EQ(settings_.config.logSizeLimit, 3);
}

}  // namespace
}  // namespace tavrin
