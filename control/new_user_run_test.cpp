// Runs as a new user on Linux starts them: names with blanks, no configuration file, --help, hints.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "options/manual_text.h"
#include "testkit/program_fixture.h"
#include "testkit/pty.h"
#include "testkit/run_program.h"
#include "testkit/screen_texts.h"
#include "testkit/testkit.h"

namespace {

using testkit::kExampleApertures;
using testkit::kExampleBoard;
using testkit::ProgramResult;

// The drill file of the example board with "-S10 -D0.025".
constexpr std::string_view kDrillFile =
    "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.800\r\nX012250Y005000\r\nX012500Y005000\r\nM30\r\n";
constexpr std::string_view kDefaults = "No TAVRIN.CFG: built-in defaults used (-C).\n";

// A CAD output folder: the board, its aperture file, a folder for the log and
// one for a configuration file, every name with blanks; and the example
// board in the directory itself.
class NewUserRunTest : public testkit::ProgramRunTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("Project Outputs"));
    std::filesystem::create_directories(dir_.file("logs dir"));
    std::filesystem::create_directories(dir_.file("cfg dir"));
    Write("Project Outputs/4 SRA-PTH-drl.gbr", kExampleBoard);
    Write("Project Outputs/my holes.gap", kExampleApertures);
    Write("cfg dir/my conf.cfg", "CONFIGURE TAVRIN 1.10\r\nCOMMENT from the folder\r\n");
    Write("BOARD.GBR", kExampleBoard);
    Write("HOLES.GAP", kExampleApertures);
  }

  // The DOS form of the directory's own name with the names below it.
  std::string DosOf(std::string_view below) const { return Dos() + "\\" + std::string(below); }
};

struct NameCase {
  const char* why;
  std::vector<std::string> args;
  std::string drillFile;  // where the drill file must be, in the directory
  std::string logFile;    // the run log that must be there, or empty
  std::string shown;      // a text the screen must hold, or empty
};

TEST_F(NewUserRunTest, ShellWordsWithBlanksAndSlashesAreNames) {
  // U+00A0: a blank of a name is shown as the program keeps it, code 255.
  const std::string nbsp = "\xC2\xA0";
  const std::vector<NameCase> cases = {
      // board and aperture file in a folder, the aperture file glued to -A
      {"glued",
       {"Project Outputs/4 SRA-PTH-drl", "-AProject Outputs/my holes", "-S10", "-D0.025"},
       "Project Outputs/4 SRA-PTH-drl.drl",
       "",
       "PROJECT" + nbsp + "OUTPUTS\\4" + nbsp + "SRA-PTH-DRL.DRL is created"},
      // every name as the argument after its lone option letter
      {"separate",
       {"Project Outputs/4 SRA-PTH-drl.gbr", "-A", "Project Outputs/my holes", "-G",
        "logs dir/run log", "-C", "cfg dir/my conf", "-S10", "-D0.025"},
       "Project Outputs/4 SRA-PTH-drl.drl",
       "logs dir/run log",
       "Comment: FROM THE FOLDER"},
      // log and configuration file glued to their letters
      {"glued log and configuration",
       {"Project Outputs/4 SRA-PTH-drl", "-AProject Outputs/my holes", "-Glogs dir/run log",
        "-Ccfg dir/my conf.cfg", "-S10", "-D0.025"},
       "Project Outputs/4 SRA-PTH-drl.drl",
       "logs dir/run log",
       "Comment: FROM THE FOLDER"},
      // the DOS form as one quoted argument keeps its meaning
      {"DOS form in one argument", {"BOARD /AHOLES /S10 /D0.025 /C"}, "BOARD.DRL", "", ""},
      // and as separate words
      {"DOS form", {"BOARD", "/AHOLES", "/S10/D0.025", "/C"}, "BOARD.DRL", "", ""},
      // names longer together than 255 characters: the limit is the options'
      {"deep absolute paths",
       {dir_.file("Project Outputs/4 SRA-PTH-drl"), "-A" + dir_.file("Project Outputs/my holes"),
        "-G" + dir_.file("logs dir/run log") + std::string(120, 'x'), "-S10", "-D0.025", "-C"},
       "Project Outputs/4 SRA-PTH-drl.drl",
       "logs dir/run log" + std::string(120, 'x'),
       ""},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(dir_.file(c.drillFile));
    ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(Read(c.drillFile), kDrillFile);
    if (!c.logFile.empty()) {
      EXPECT_NE(Read(c.logFile).find("4\xFFSRA-PTH-DRL.GBR"), std::string::npos);
      std::filesystem::remove(dir_.file(c.logFile));
    }
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
  }
}

struct MessageCase {
  const char* why;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  int status;
  std::string lines;  // the lines the screen must hold, one after the other
};

TEST_F(NewUserRunTest, RunsOffATerminalSayWhatToDo) {
  const std::vector<MessageCase> cases = {
      // no TAVRIN.CFG in a pipe: the built-in defaults, said once
      {"pipe without configuration",
       {"BOARD", "-AHOLES", "-S10", "-D0.025"},
       {"LC_ALL=C"},
       0,
       std::string(kDefaults) + DosOf("BOARD.GBR\n")},
      // the same under make
      {"make without configuration",
       {"BOARD", "-AHOLES", "-S10", "-D0.025"},
       {"LC_ALL=C", "MAKELEVEL=1"},
       0,
       std::string(kDefaults)},
      // a configuration file named with -C must be there
      {"missing named configuration",
       {"BOARD", "-AHOLES", "-CMINE"},
       {"LC_ALL=C"},
       1,
       "File MINE.CFG not found. Create? (Y/N)"},
      // a directory that is not there is named after the rejected word
      {"missing directory",
       {"nosub/board", "-C"},
       {"LC_ALL=C"},
       2,
       "Bad option: NOSUB/BOARD\nNo directory NOSUB/ here.\nThis utilite"},
      // ... also where DOS's reading of the "/" would name a rack file
      {"missing directory of the log",
       {"BOARD", "-AHOLES", "-C", "-Gx/run.log"},
       {"LC_ALL=C"},
       2,
       "Bad option: -GX/RUN.LOG\nNo directory X/ here.\nThis utilite"},
      // a missing file in a folder is named with its folder
      {"missing file in a folder",
       {"Project Outputs/nosuch", "-AHOLES", "-C"},
       {"LC_ALL=C"},
       1,
       "File " + DosOf("PROJECT\xC2\xA0OUTPUTS\\NOSUCH.GBR not found!\n")},
      // ... and in the current directory as always
      {"missing file here",
       {"NOSUCH", "-AHOLES", "-C"},
       {"LC_ALL=C"},
       1,
       "File C:NOSUCH.GBR not found!\n"},
      // an RS-274-D board without -A
      {"no aperture file",
       {"BOARD", "-C"},
       {"LC_ALL=C"},
       1,
       "File C:.GAP not found!\nAn RS-274-D board needs its aperture file: name it with -A (an "
       "extended Gerber or Excellon file needs none).\n"},
      // a picture given by mistake says what it looks like after the error
      {"a picture",
       {"MAP.SVG", "-AHOLES", "-C"},
       {"LC_ALL=C"},
       1,
       "Error at frame: 1 (Unknown sumbol).\nThis looks like an SVG picture (<?xml on line 1).\n"},
      // a file error the system caused names its reason and host path
      {"a log on a full device",
       {"BOARD", "-AHOLES", "-C", "-S10", "-D0.025", "-G/dev/full"},
       {"LC_ALL=C"},
       1,
       "\n  /dev/full: No space left on device\n"},
      // too long a line says why before the usage screen
      {"too long",
       {"BOARD", "-A" + std::string(260, 'X')},
       {"LC_ALL=C"},
       2,
       "Command line longer than 255 characters.\nThis utilite"},
  };
  Write("MAP.SVG", "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n");
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.why);
    ProgramResult run = Run(c.args, "", c.environment);
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    EXPECT_NE(run.output.find(c.lines), std::string::npos) << run.output;
  }
  // The defaults convert as -C does.
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
  EXPECT_FALSE(testkit::PathExists(dir_.file("tavrin.cfg")));
}

TEST_F(NewUserRunTest, HelpAndVersionAnswerOnStandardOutput) {
  const std::string usage = Run({}).output;  // the banner and the usage screen
  struct Case {
    const char* why;
    std::vector<std::string> args;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"--help", {"--help"}, usage},
      {"-h", {"-h"}, usage},
      {"--help before other words", {"--help", "BOARD", "-Q"}, usage},
      {"--version", {"--version"}, "TAVRIN 1.10 (Linux)\nBuild "},
      {"--version before other words", {"--version", "BOARD"}, "TAVRIN 1.10 (Linux)\nBuild "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output.substr(0, c.output.size()), c.output);
    EXPECT_EQ(run.errors, "");
  }
  // The build line names a version and ends the output.
  const std::string version = Run({"--version"}).output;
  EXPECT_GT(version.size(), std::string("TAVRIN 1.10 (Linux)\nBuild x\n").size() - 1);
  EXPECT_EQ(version.find('\n', 20), version.size() - 1) << version;
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP", "Project Outputs",
                                               "cfg dir", "logs dir"}));
}

// At a terminal a missing TAVRIN.CFG is still offered to be created.
TEST_F(NewUserRunTest, AtATerminalTheQuestionIsAsked) {
  Write("TAVRIN.DOC", tavrin::ManualText());  // no manual offer in between
  testkit::PtyOptions options;
  options.environment = {"LC_ALL=C.UTF-8", "TMP=", "TEMP=", "TMPDIR="};
  options.promptBeforeInput = "Create? (Y/N)";
  options.input = "n";
  testkit::PtyResult run = testkit::RunProgramOnPty(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" BOARD -AHOLES", TAVRIN_PROGRAM, dir_.path()},
      options);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("File TAVRIN.CFG not found. Create? (Y/N)"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("No TAVRIN.CFG"), std::string::npos) << run.output;
}

}  // namespace
