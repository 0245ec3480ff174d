// Whole runs of the built program, as a user or a makefile starts it, compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "control/run_driver.h"
#include "host/files.h"
#include "options/manual_text.h"
#include "testkit/program_fixture.h"
#include "testkit/pty.h"
#include "testkit/run_program.h"
#include "testkit/screen_model.h"
#include "testkit/screen_texts.h"
#include "testkit/testkit.h"

namespace {

using testkit::Banner;
using testkit::kExampleApertures;
using testkit::kExampleBoard;
using testkit::OptionsBlock;
using testkit::Pair;
using testkit::ProgramResult;
using testkit::ReadFileBytes;
using testkit::Rule;
using testkit::ToolTable;
using testkit::WithoutElapsedTime;
using testkit::WriteFileBytes;

constexpr std::string_view kConfiguration =
    "CONFIGURE TAVRIN 1.10\r\n"
    "OPTIONS -AHOLES\r\n"
    "METALLIZATION 0.100\r\n"
    "EXTENDED FILE .GBR\r\n"
    "LOG SIZE 15000\r\n"
    "COMMENT MACHINE 2\r\n";
// Its drill file with "-S10 -D0.025".
constexpr std::string_view kDrillFile =
    "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C0.800\r\nX012250Y005000\r\nX012500Y005000\r\nM30\r\n";

// The usage screen of the built program, word for word.
constexpr std::string_view kUsage =
    "This utilite for transfer gerber-file to drl-file\r\n"
    "Use call: tavrin file_name [options]\r\n"
    "   -MA .............................Absolute mode (default)\r\n"
    "   -MI ....................................Incremental mode\r\n"
    "   -MM .......................................Metallization\r\n"
    "   -MN ....................................No Metallization\r\n"
    "   -Cfile_name[.CFG] ..Configure file (default: tavrin.cfg)\r\n"
    "   -C .........................................no Configure\r\n"
    "   -Afile_name[.GAP] .........................Aperture file\r\n"
    "   -Gfile_name ...................................write loG\r\n"
    "   -G .........................................no write loG\r\n"
    "   -Snumber ..............................Scale Coordinates\r\n"
    "   -SXnumber ....................................Scale by X\r\n"
    "   -SYnumber ....................................Scale by Y\r\n"
    "   -Dnumber ...................................Scale drills\r\n"
    "   -DA ............................Ascending sort (default)\r\n"
    "   -DD .....................................Descending sort\r\n"
    "   -? ...........................................dialog run\r\n"
    "   -DOC ...............................create Documentation\r\n"
    "   -O ..................................Optimize drill path\r\n"
    "   -ON ...........................No optimization (default)\r\n"
    "   -V ...............................Drill map to .SVG file\r\n"
    "   -VN ..............................No drill map (default)\r\n"
    "   -E ...........................Excellon copy to .XNC file\r\n"
    "   -EN ..........................No Excellon copy (default)\r\n"
    "   -Wfile_name[.DRL] .......................Drill file name\r\n"
    "   -Xformat ..........................Excellon input format\r\n"
    "   -L .................................Drill slots as holes\r\n"
    "   -LN ..........................No slot drilling (default)\r\n"
    "   -Rfile_name[.RCK] ............................Drill rack\r\n"
    "   -RN .............................No drill rack (default)\r\n";

// A scratch directory holding a board, and runs of the program in it.
class EndToEndTest : public testkit::ProgramRunTest {
 protected:
  void SetUp() override {
    Write("BOARD.GBR", kExampleBoard);
    Write("HOLES.GAP", kExampleApertures);
  }

  // A copy of the built program under name in directory, as a user may install it.
  static std::string CopyOfProgram(const testkit::TempDir& directory, std::string_view name) {
    const std::string program = directory.file(name);
    std::filesystem::copy_file(TAVRIN_PROGRAM, program);
    return program;
  }

  // A run of another program file in the test's directory.
  ProgramResult RunFrom(const std::string& program, std::vector<std::string> args) {
    testkit::ProgramOptions options;
    options.program = program;
    options.args = std::move(args);
    options.directory = dir_.path();
    return testkit::RunProgram(options);
  }

  // The text of a finished conversion of BOARD.GBR.
  std::string Converted(const std::vector<std::string>& optionLines, const std::string& rows,
                        std::string_view total) {
    return testkit::Plain(Banner() + Dos() + "\\BOARD.GBR" + OptionsBlock(optionLines) +
                          ToolTable(rows, total) + Dos() +
                          "\\BOARD.DRL is created\a\a within <time>\r\n");
  }
};

// A FIFO that a thread of the test fills once the program opens it, as
// "mkfifo P.GBR; cat BOARD.GBR > P.GBR &" does for a user.
class FifoFeed {
 public:
  FifoFeed(std::string path, std::string_view bytes) : path_(std::move(path)) {
    EXPECT_EQ(mkfifo(path_.c_str(), 0644), 0);
    writer_ = std::thread([this, data = std::string(bytes)] {
      // A program that stops reading makes the write fail, never the test process.
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      const int fd = open(path_.c_str(), O_WRONLY);  // waits for a reader
      if (fd < 0) return;
      const ssize_t sent = write(fd, data.data(), data.size());
      static_cast<void>(sent);
      close(fd);
    });
  }
  // A writer that the program never met is let go by a reader of the test's own.
  ~FifoFeed() {
    const int release = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    writer_.join();
    if (release >= 0) close(release);
  }
  FifoFeed(const FifoFeed&) = delete;
  FifoFeed& operator=(const FifoFeed&) = delete;

 private:
  std::string path_;
  std::thread writer_;
};

const std::string kOneToolRow = "\t\t  1        0.800\t       2\r\n";

TEST_F(EndToEndTest, ATypicalRunWithAConfigurationFile) {
  Write("TAVRIN.CFG", kConfiguration);
  ProgramResult run = Run({"BOARD", "-S10", "-D0.025"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(WithoutElapsedTime(run.output),
            Converted({Pair("Comment: MACHINE 2", "Absolute mode"),
                       Pair("Apertures: C:HOLES.GAP", "Scale coordinates: 10"),
                       Pair("Scale drills: 0.025", "Ascending D-code sort")},
                      kOneToolRow, "       2"));
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
  // Nothing but the drill file is left: no work file, no log.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "HOLES.GAP", "TAVRIN.CFG"}));
}

TEST_F(EndToEndTest, TheExampleBoardGivesTheSevenLineDrillFile) {
  const std::string examples = testkit::SourceDir() + "/examples/";
  EXPECT_EQ(ReadFileBytes(examples + "BOARD.GBR"), kExampleBoard);
  EXPECT_EQ(ReadFileBytes(examples + "HOLES.GAP"), kExampleApertures);
  ProgramResult run = Run({"BOARD", "-AHOLES", "-S10", "-D0.025", "-C"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
}

TEST_F(EndToEndTest, NoConfigurationFileWithC) {
  ProgramResult run = Run({"board", "-ahole", "-c", "-s10", "-d0.025", "-AHOLES"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(WithoutElapsedTime(run.output),
            Converted({Pair("Absolute mode", "Apertures: C:HOLES.GAP"),
                       Pair("Scale coordinates: 10", "Scale drills: 0.025"),
                       Pair("Ascending D-code sort", "")},
                      kOneToolRow, "       2"));
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
}

TEST_F(EndToEndTest, ABoardAndAperturesFromFifosConvertAsFromFiles) {
  const std::vector<std::string> args = {"BOARD", "-AHOLES", "-C", "-S10", "-D0.025"};
  const ProgramResult fromFiles = Run(args);
  ASSERT_EQ(fromFiles.exitStatus, 0);
  ASSERT_EQ(Read("BOARD.DRL"), kDrillFile);
  for (const char* name : {"BOARD.DRL", "BOARD.GBR", "HOLES.GAP"}) {
    std::filesystem::remove(dir_.file(name));
  }
  ProgramResult fromFifos;
  {
    FifoFeed board(dir_.file("BOARD.GBR"), kExampleBoard);
    FifoFeed apertures(dir_.file("HOLES.GAP"), kExampleApertures);
    fromFifos = Run(args);
  }
  // Read to their real ends: the same screen, tool table and drill file.
  EXPECT_EQ(fromFifos.exitStatus, 0);
  EXPECT_EQ(WithoutElapsedTime(fromFifos.output), WithoutElapsedTime(fromFiles.output));
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
}

// Each source of options overrides the one below it: the defaults, the
// configuration file, the command line, the dialog start line.
TEST_F(EndToEndTest, EachSourceOverridesTheOneBelow) {
  // The file turns on what the defaults leave off and sets both scales;
  // the command line sets X again and the drill scale.
  Write("TAVRIN.CFG",
        "CONFIGURE TAVRIN 1.1\r\nOPTIONS -AHOLES -MM -DD -S3\r\nMETALLIZATION 0.2\r\n");
  ProgramResult run = Run({"BOARD", "-SX10", "-D0.025"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(
      WithoutElapsedTime(run.output),
      Converted(
          {Pair("Absolute mode", "Apertures: C:HOLES.GAP"), Pair("Scale by X: 10", "Scale by Y: 3"),
           Pair("Scale drills: 0.025", "Metallization: +0.2"), Pair("Descending D-code sort", "")},
          "\t\t  1        1.000\t       2\r\n", "       2"));
  EXPECT_EQ(
      Read("BOARD.DRL"),
      "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C1.000\r\nX012250Y001500\r\nX012500Y001500\r\nM30\r\n");
}

TEST_F(EndToEndTest, TheDialogLineOverridesTheCommandLine) {
  // "-?" comes from the configuration file; the answer names the board and
  // turns metallization off again, and its scale replaces the command line's.
  Write("TAVRIN.CFG", "CONFIGURE TAVRIN 1.1\r\nOPTIONS -AHOLES -? -MM\r\n");
  ProgramResult run = Run({"-S5", "-D0.025"}, "board -mn -s10\r");
  EXPECT_EQ(run.exitStatus, 0);
  const std::string output = WithoutElapsedTime(run.output);
  const std::string prompt = "File name & Options> ";
  const std::string head = testkit::Plain(Banner() + prompt);
  ASSERT_EQ(output.compare(0, head.size(), head), 0) << output;
  EXPECT_NE(
      output.find(testkit::Plain(OptionsBlock({Pair("Absolute mode", "Apertures: C:HOLES.GAP"),
                                               Pair("Scale coordinates: 10", "Scale drills: 0.025"),
                                               Pair("Ascending D-code sort", "")}))),
      std::string::npos)
      << output;
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
}

// Standard input that ends before a line is typed declines the dialog
// start: the line is ended, nothing is written, and the run fails.
TEST_F(EndToEndTest, TheDialogStartAtTheEndOfInputDeclines) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"-?", "-C"},                                   // the dialog names the board
      {"BOARD", "-AHOLES", "-C", "-GRUN.LOG", "-?"},  // a board and a log already named
  };
  for (const std::vector<std::string>& args : commandLines) {
    SCOPED_TRACE(args.front());
    ProgramResult run = Run(args, "");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, testkit::Plain(Banner() + "File name & Options> \r\n"));
    EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
  }
}

TEST_F(EndToEndTest, ARejectedOptionShowsTheUsageScreen) {
  ProgramResult run = Run({"BOARD", "-AHOLES", "-Z"});
  EXPECT_EQ(run.exitStatus, 2);
  // The first rejected word is named before the usage screen, and on
  // standard error too, as the screen text goes into a pipe.
  EXPECT_EQ(run.output, testkit::Plain(Banner() + "Bad option: -Z\r\n" + std::string(kUsage)));
  EXPECT_EQ(run.errors, "Bad option: -Z\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
}

TEST_F(EndToEndTest, TheUsageScreenNamesTheProgramAsItWasStarted) {
  // A copy under a long mixed-case name: eight characters, lower case.
  testkit::TempDir programDir;
  ProgramResult run = RunFrom(CopyOfProgram(programDir, "TavrinPlus"), {"-Z"});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.output.find(testkit::Plain("\r\nUse call: tavrinpl file_name [options]\r\n")),
            std::string::npos)
      << run.output;
}

TEST_F(EndToEndTest, AnEmptyCommandLineShowsTheUsageScreen) {
  ProgramResult run = Run({});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output, testkit::Plain(Banner() + std::string(kUsage)));
}

TEST_F(EndToEndTest, ACommandLineOver255CharactersIsRejected) {
  ProgramResult run = Run({"BOARD", "-A" + std::string(260, 'X')});
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_EQ(run.output, testkit::Plain(Banner() + "Command line longer than 255 characters.\r\n" +
                                       std::string(kUsage)));
}

TEST_F(EndToEndTest, ABadConfigurationFileEndsTheRun) {
  Write("TAVRIN.CFG", "CONFIGURE TAVRIN 1.1\r\nOPTIONS -AHOLES -Q\r\n");
  ProgramResult run = Run({"BOARD"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output,
            testkit::Plain(Banner() + "Bad configure file TAVRIN.CFG (OPTIONS...)!\a\n\r"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP", "TAVRIN.CFG"}));
}

// A named configuration file is asked for even from a pipe (a missing
// TAVRIN.CFG is the defaults there), and the answers are read from it.
TEST_F(EndToEndTest, AMissingConfigurationFileDeclinedInTheDialog) {
  ProgramResult run = Run({"BOARD", "-AHOLES", "-CTAVRIN"}, "n");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find(testkit::Plain("Use option -C to ignore configure.\r\n")),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
}

TEST_F(EndToEndTest, AMissingConfigurationFileIsCreatedInTheDialogAndUsed) {
  // Yes, the fixed options, a comment, three defaults, Local.
  ProgramResult run =
      Run({"BOARD", "-D0.025", "-CTAVRIN"}, "y\n-AHOLES -S10\nmachine 2\n\n\n\nl\n");
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(Read("tavrin.cfg"),
            "CONFIGURE TAVRIN 1.10\r\nOPTIONS -AHOLES -S10\r\nMETALLIZATION 0.100\r\n"
            "EXTENDED FILE .GBR\r\nLOG SIZE 15000\r\nCOMMENT machine 2\r\n");
  EXPECT_NE(run.output.find(testkit::Plain(
                OptionsBlock({Pair("Comment: MACHINE 2", "Absolute mode"),
                              Pair("Apertures: C:HOLES.GAP", "Scale coordinates: 10"),
                              Pair("Scale drills: 0.025", "Ascending D-code sort")}))),
            std::string::npos)
      << run.output;
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
}

TEST_F(EndToEndTest, ABadApertureFileEndsTheRun) {
  Write("HOLES.GAP", "1\r\n9 32 32\r\n");
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, testkit::Plain(Banner() + "Bad apertures file " + Dos() +
                                       "\\HOLES.GAP (9 32 32)!\a\n\r"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
}

TEST_F(EndToEndTest, AMissingInputFileIsReportedBeforeAnythingIsWritten) {
  ProgramResult run = Run({"NOBOARD", "-AHOLES", "-C", "-GRUN.LOG"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output, testkit::Plain(Banner() + "File C:NOBOARD.GBR not found!\a\r\n"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
}

TEST_F(EndToEndTest, AnInputErrorNamesLineAndFrameAndLeavesNoFiles) {
  Write("board.drl", "an older drill file\r\n");
  Write("BOARD.GBR", "G54D10*\r\nX1225Y500D03*X12A5*\r\n");
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.output,
            testkit::Plain(Banner() + Dos() + "\\BOARD.GBR" +
                           OptionsBlock({Pair("Absolute mode", "Apertures: C:HOLES.GAP"),
                                         Pair("Ascending D-code sort", "")}) +
                           "Error at line: 2, frame: 2 (Unknown sumbol).\a\r\n"));
  // The older drill file stays as it was; the work files are gone.
  EXPECT_EQ(Read("board.drl"), "an older drill file\r\n");
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP", "board.drl"}));
}

// A file the drill file, the drill map or the Excellon copy would replace is
// refused before anything is written, naming it, and -W is the way out;
// naming another file with -W converts the board.
TEST_F(EndToEndTest, ADrillFileOnAFileOfTheRunIsRefusedAndMinusWNamesAnother) {
  Write("BOARD.DRL", kExampleBoard);
  Write("BOARD.SVG", kExampleBoard);
  Write("RUN.LOG", "an older log\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string refused;  // the file named in the refusal
    const char* why;
  };
  const std::vector<Case> cases = {
      {{"BOARD.DRL", "-AHOLES", "-C"}, "C:BOARD.DRL", "the input's own name, no -W"},
      {{"BOARD.SVG", "-AHOLES", "-C", "-V"}, "C:BOARD.SVG", "the drill map's name, no -W"},
      {{"BOARD", "-AHOLES", "-C", "-W.\\board.gbr"}, "C:BOARD.GBR", "-W naming the input"},
      {{"BOARD", "-AHOLES", "-C", "-WHOLES.GAP"}, "C:HOLES.GAP", "-W naming the aperture file"},
      {{"BOARD", "-AHOLES", "-C", "-Wrun.log", "-GRUN.LOG"}, "RUN.LOG", "-W naming the log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::vector<std::string> before = Files();
    ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output, testkit::Plain(Banner() + "Can't write " + c.refused +
                                         ". Error DOS: 5!\a\r\n"
                                         "Use option -W to name the drill file.\r\n"));
    EXPECT_EQ(Files(), before);
  }
  EXPECT_EQ(Read("BOARD.DRL"), kExampleBoard);
  EXPECT_EQ(Read("BOARD.GBR"), kExampleBoard);
  EXPECT_EQ(Read("RUN.LOG"), "an older log\r\n");
  // A drill file beside the aperture file, of its base name, is no clash.
  EXPECT_EQ(Run({"BOARD", "-AHOLES", "-C", "-WHOLES", "-V"}).exitStatus, 0);
  EXPECT_EQ(Read("HOLES.GAP"), kExampleApertures);
  EXPECT_EQ(Read("HOLES.DRL").substr(0, 10), "/DBGRID 1\r");

  // With -W naming another file the .DRL input is converted; the map and the
  // copy take the drill file's base name, in its folder.
  std::filesystem::create_directory(dir_.file("out"));
  ProgramResult run = Run({"BOARD.DRL", "-AHOLES", "-C", "-V", "-E", "-Wout/top"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("C:OUT\\TOP.DRL is created"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("C:OUT\\TOP.XNC is created"), std::string::npos) << run.output;
  EXPECT_EQ(Read("BOARD.DRL"), kExampleBoard);
  EXPECT_EQ(Read("out/top.drl").substr(0, 10), "/DBGRID 1\r");
  EXPECT_EQ(Read("out/top.svg").substr(0, 5), "<?xml");
  EXPECT_EQ(Read("out/top.xnc").substr(0, 5), "M48\r\n");
  // The same run under the input's name makes the same drill file.
  Write("BOARD.GBR", kExampleBoard);
  ASSERT_EQ(Run({"BOARD", "-AHOLES", "-C"}).exitStatus, 0);
  EXPECT_EQ(Read("BOARD.DRL"), Read("out/top.drl"));
}

// A run log on a file that the run reads or writes would spoil it: refused
// before anything is written, naming that file. Each log below is spelled
// otherwise than the program names the file.
TEST_F(EndToEndTest, ARunLogOnAFileOfTheRunIsRefused) {
  const std::string shapes = "2\r\n1 32 32\r\n6 PAD\r\n";
  const std::string configuration = "CONFIGURE TAVRIN 1.10\r\nOPTIONS -AHOLES\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{"BOARD", "-AHOLES", "-C", "-G.\\board.gbr"}, "C:BOARD.GBR", "the Gerber file"},
      {{"BOARD", "-AHOLES", "-C", "-Gholes.gap"}, "C:HOLES.GAP", "the aperture file"},
      {{"BOARD", "-AHOLES", "-C", "-G" + Dos() + "\\pad.cap"},
       "PAD.CAP",
       "a shape file the run reads, by its full name"},
      {{"BOARD", "-G..\\" + dir_.path().substr(dir_.path().rfind('/') + 1) + "\\TAVRIN.CFG"},
       "TAVRIN.CFG",
       "the configuration file, through .."},
      {{"BOARD", "-AHOLES", "-C", "-GBOARD.DRL"}, "C:BOARD.DRL", "an older drill file"},
      {{"BOARD", "-AHOLES", "-C", "-Gboard.drl"}, "C:BOARD.DRL", "a drill file not yet there"},
      {{"BOARD", "-AHOLES", "-C", "-GRUN.LOG"}, "C:BOARD.GBR", "a link to the Gerber file"},
      {{"BOARD", "-AHOLES", "-C", "-V", "-Gboard.svg"}, "C:BOARD.SVG", "the map the run draws"},
      {{"BOARD", "-AHOLES", "-C", "-E", "-GBOARD.xnc"}, "C:BOARD.XNC", "the Excellon copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Write("HOLES.GAP", shapes);
    Write("PAD.CAP", "X0Y0D02*\r\n");
    Write("TAVRIN.CFG", configuration);
    const bool olderDrillFile = c.message == "C:BOARD.DRL" && c.args.back() == "-GBOARD.DRL";
    if (olderDrillFile) Write("board.drl", "an older drill file\r\n");
    const bool olderMap = c.message == "C:BOARD.SVG";
    // a map of an earlier run, which the log would have been written into
    if (olderMap) Write("BOARD.SVG", "an older map\n");
    if (c.args.back() == "-GRUN.LOG")
      std::filesystem::create_symlink("BOARD.GBR", dir_.file("RUN.LOG"));
    const std::vector<std::string> before = Files();
    ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.output,
              testkit::Plain(Banner() + "Can't write " + c.message + ". Error DOS: 5!\a\r\n"));
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Read("BOARD.GBR"), kExampleBoard);
    EXPECT_EQ(Read("HOLES.GAP"), shapes);
    EXPECT_EQ(Read("PAD.CAP"), "X0Y0D02*\r\n");
    EXPECT_EQ(Read("TAVRIN.CFG"), configuration);
    if (olderDrillFile) {
      EXPECT_EQ(Read("board.drl"), "an older drill file\r\n");
    }
    if (olderMap) {
      EXPECT_EQ(Read("BOARD.SVG"), "an older map\n");
    }
    std::filesystem::remove(dir_.file("board.drl"));
    std::filesystem::remove(dir_.file("BOARD.SVG"));
    std::filesystem::remove(dir_.file("RUN.LOG"));
  }
  // A log of its own beside them is written as before.
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-GRUN.LOG"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(Read("run.log").find("BOARD.DRL is created"), std::string::npos);
}

TEST_F(EndToEndTest, AnInputNamedLikeAWorkFileIsLeftIntact) {
  struct Case {
    std::string name;
    std::vector<std::string> environment;
  };
  const std::vector<Case> cases = {
      // the temporary directory is the board's own, and the board is called as
      // the first work file would be
      {"TAVRIN.TMP", {"LC_ALL=C", "TMP=" + dir_.path()}},
      // the second work file goes beside the input, where the board is
      {"TAVRIN.TM2", {"LC_ALL=C"}},
  };
  for (const Case& c : cases) {
    Write(c.name, kExampleBoard);
    ProgramResult run = Run({c.name, "-AHOLES", "-C", "-S10", "-D0.025"}, {}, c.environment);
    EXPECT_EQ(run.exitStatus, 0) << c.name << "\n" << run.output;
    EXPECT_EQ(Read(c.name), kExampleBoard) << c.name;
    EXPECT_EQ(Read("TAVRIN.DRL"), kDrillFile) << c.name;
    EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP", "TAVRIN.DRL", c.name}))
        << c.name;
    // The next case starts from the board and its apertures alone.
    std::filesystem::remove(dir_.file(c.name));
    std::filesystem::remove(dir_.file("TAVRIN.DRL"));
  }
}

TEST_F(EndToEndTest, TakenWorkFileNamesAreLeftAloneAndOthersTaken) {
  // A stray file and a link where the work files would go.
  Write("tavrin.tmp", "not mine");
  std::filesystem::create_symlink(dir_.file("target"), dir_.file("TAVRIN.TM2"));
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-S10", "-D0.025"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(Read("BOARD.DRL"), kDrillFile);
  EXPECT_EQ(Read("tavrin.tmp"), "not mine");
  EXPECT_FALSE(testkit::PathExists(dir_.file("target")));
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "HOLES.GAP", "TAVRIN.TM2",
                                               "tavrin.tmp"}));
}

TEST_F(EndToEndTest, TwoRunsOfOneBoardAtOnceInOneDirectory) {
  // A board big enough for the runs to overlap: 100,000 flashes on two D-codes.
  auto digits = [](int v) {
    std::string text = std::to_string(v);
    return std::string(6 - text.size(), '0') + text;
  };
  std::string board;
  std::string drill = "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\n";
  for (int tool = 1; tool <= 2; ++tool) {
    board += tool == 1 ? "G54D10*\r\n" : "G54D11*\r\n";
    drill += tool == 1 ? "T1C0.800\r\n" : "T2C1.000\r\n";
    for (int i = 0; i < 50000; ++i) {
      const int x = i % 30000;
      const int y = 100 * tool + i / 30000;
      board += "X" + std::to_string(x) + "Y" + std::to_string(y) + "D03*\r\n";
      drill += "X" + digits(x) + "Y" + digits(y) + "\r\n";
    }
  }
  drill += "M30\r\n";
  Write("BOARD.GBR", board);
  Write("HOLES.GAP", "2\r\n1 32 32\r\n1 40 40\r\n");

  testkit::ProgramOptions options;
  options.args = {"BOARD", "-AHOLES", "-C", "-D0.025"};
  options.directory = dir_.path();
  testkit::RunningProgram first(options);
  testkit::RunningProgram second(options);
  ProgramResult a = first.Finish();
  ProgramResult b = second.Finish();
  EXPECT_EQ(a.exitStatus, 0) << a.output;
  EXPECT_EQ(b.exitStatus, 0) << b.output;
  EXPECT_EQ(WithoutElapsedTime(a.output), WithoutElapsedTime(b.output));
  EXPECT_EQ(Read("BOARD.DRL"), drill);
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "HOLES.GAP"}));
}

TEST_F(EndToEndTest, ASignalEndsTheRunInOrderAndThenTheProcessByIt) {
  testkit::ProgramOptions options;
  options.args = {"-?", "-C"};
  options.directory = dir_.path();
  testkit::RunningProgram program(options);
  // The program waits at the prompt for its line when the signal comes.
  ASSERT_TRUE(program.WaitForOutput("File name & Options> "));
  program.Signal(SIGTERM);
  ProgramResult run = program.Finish();
  EXPECT_EQ(run.termSignal, SIGTERM);
  EXPECT_EQ(run.output,
            testkit::Plain(Banner() + "File name & Options> \r\nCtrl-Break is pressed\r\n"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
}

TEST_F(EndToEndTest, AReaderThatGoesAwayLeavesNoWorkFiles) {
  // Enough flashes for the conversion to be under way when the reader of
  // the screen text (tavrin ... | head) closes its end.
  std::string board = "G54D10*\r\n";
  for (int i = 0; i < 100000; ++i) board += "X" + std::to_string(i % 30000) + "Y5D03*\r\n";
  Write("BOARD.GBR", board);
  testkit::ProgramOptions options;
  options.args = {"BOARD", "-AHOLES", "-C"};
  options.directory = dir_.path();
  testkit::RunningProgram program(options);
  ASSERT_TRUE(program.WaitForOutput("D-code sort"));
  program.CloseOutput();
  ProgramResult run = program.Finish();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "HOLES.GAP"}));
  const std::string drill = Read("BOARD.DRL");
  EXPECT_EQ(drill.substr(drill.size() - 5), "M30\r\n");
}

TEST_F(EndToEndTest, ChaoticOrderShowsEveryToolWithItsOwnCount) {
  Write("HOLES.GAP", "2\r\n1 32 32\r\n1 40 40\r\n");
  Write("BOARD.GBR", "G54D10*X1Y1D03*G54D11*X2Y2D03*G54D10*X3Y3D03*X4Y4D03*\r\n");
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-D0.025", "-DC"});
  EXPECT_EQ(run.exitStatus, 0);
  const std::string output = WithoutElapsedTime(run.output);
  EXPECT_NE(output.find(testkit::Plain(ToolTable("\t\t  1        0.800\t       1\r\n"
                                                 "\t\t  2        1.000\t       1\r\n"
                                                 "\t\t  3        0.800\t       2\r\n",
                                                 "       4"))),
            std::string::npos)
      << output;
}

// A drill of no real size is written (the operator may set it at the
// machine) but pointed out after the tool table, on the screen and in the log.
TEST_F(EndToEndTest, ToolsWithoutARealSizeAreWarnedOfAfterTheToolTable) {
  // D10 has a size, D11 a negative one, D12 the size 0; D20 is not described.
  Write("HOLES.GAP", "3\r\n1 32 32\r\n1 -20 -20\r\n1 0 0\r\n");
  Write("BOARD.GBR",
        "G54D10*X1Y1D03*G54D20*X2Y2D03*G54D11*X3Y3D03*G54D12*X4Y4D03*"
        "G54D20*X5Y5D03*\r\n");
  struct Case {
    std::vector<std::string> args;
    std::string warnings;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{"BOARD", "-AHOLES", "-C", "-D0.025", "-GRUN.LOG"},
       "Warning: D12 has no size (tool T1)!\r\n"
       "Warning: D20 has no size (tool T2)!\r\n"
       "Warning: D11 has no size (tool T4)!\r\n",
       "in the order of the tool numbers"},
      {{"BOARD", "-AHOLES", "-C", "-D0.025", "-GRUN.LOG", "-DC", "-MM"},
       "Warning: D20 has no size (tool T2)!\r\n"
       "Warning: D11 has no size (tool T3)!\r\n"
       "Warning: D12 has no size (tool T4)!\r\n",
       "chaotic order names the first tool; metallization changes nothing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(dir_.file("run.log"));
    ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitStatus, 0);
    const std::string tableEnd = "\tTOTAL   \t\t\t       5\r\n" + Rule(70) + "\r\n";
    EXPECT_NE(
        run.output.find(testkit::Plain(tableEnd + c.warnings + Dos() + "\\BOARD.DRL is created")),
        std::string::npos)
        << run.output;
    // The log has the same lines, its tabs as blanks.
    const std::string log = Read("run.log");
    EXPECT_NE(log.find("       5\r\n" + Rule(70) + "\r\n" + c.warnings + Dos() + "\\BOARD.DRL"),
              std::string::npos)
        << log;
  }
  // Sizes all real: no warning.
  Write("BOARD.GBR", "G54D10*X1Y1D03*\r\n");
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-D0.025"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
}

TEST_F(EndToEndTest, AnOptionsOnlyRunWritesTheManualBesideTheProgram) {
  // A copy of the program in a directory of its own, so that its manual
  // lands there.
  testkit::TempDir programDir;
  ProgramResult run = RunFrom(CopyOfProgram(programDir, "tavrin"), {"-AHOLES", "-DOC", "-C"});
  EXPECT_EQ(run.exitStatus, 0);
  const std::string doc = tavrin::host::DosFormOfHostPath(programDir.path()).str() + "\\TAVRIN.DOC";
  EXPECT_EQ(run.output, testkit::Plain(Banner() + doc + " is created\r\n"));
  EXPECT_EQ(ReadFileBytes(programDir.file("tavrin.doc")), tavrin::ManualText());
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
}

TEST_F(EndToEndTest, TheManualAloneNeedsNoApertureFile) {
  testkit::TempDir programDir;
  ProgramResult run = RunFrom(CopyOfProgram(programDir, "tavrin"), {"-DOC", "-C"});
  EXPECT_EQ(run.exitStatus, 0);
  const std::string doc = tavrin::host::DosFormOfHostPath(programDir.path()).str() + "\\TAVRIN.DOC";
  EXPECT_EQ(run.output, testkit::Plain(Banner() + doc + " is created\r\n"));
  EXPECT_EQ(ReadFileBytes(programDir.file("tavrin.doc")), tavrin::ManualText());
  // A named aperture file that is missing still ends the run.
  ProgramResult named = RunFrom(CopyOfProgram(programDir, "other"), {"-DOC", "-C", "-ANONE"});
  EXPECT_EQ(named.exitStatus, 1);
  EXPECT_EQ(named.output, testkit::Plain(Banner() + "File C:NONE.GAP not found!\a\r\n"));
}

TEST_F(EndToEndTest, ADamagedProgramRefusesToRun) {
  // A copy of the program with one letter of its banner changed.
  testkit::TempDir programDir;
  const std::string program = programDir.file("tavrin");
  std::string bytes = ReadFileBytes(TAVRIN_PROGRAM);
  const std::size_t at = bytes.find("TAVRIN, Version 1.10, 1996");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1] = 'Z';
  WriteFileBytes(program, bytes);
  chmod(program.c_str(), 0755);
  ProgramResult run = RunFrom(program, {"BOARD", "-AHOLES", "-C"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(
      run.output,
      testkit::Plain(
          "TAVRIN: the program file is damaged (built-in texts changed). Install it again.\a\r\n"));
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.GBR", "HOLES.GAP"}));
}

// On a terminal the options block moves the cursor to column 35 and the tool
// table lines its values up on the terminal's tab stops.
TEST_F(EndToEndTest, OnATerminalTheColumnsLineUp) {
  testkit::TempDir work(true);
  WriteFileBytes(work.file("BOARD.GBR"), kExampleBoard);
  WriteFileBytes(work.file("HOLES.GAP"), kExampleApertures);
  // A manual of the right size here keeps the program from offering one.
  WriteFileBytes(work.file("TAVRIN.DOC"), tavrin::ManualText());
  testkit::PtyOptions options;
  options.environment = {"LC_ALL=C.UTF-8", "TMP=", "TEMP=", "TMPDIR="};
  testkit::PtyResult run = testkit::RunProgramOnPty(
      {TAVRIN_PROGRAM, "BOARD", "-AHOLES", "-C", "-S10", "-D0.025"}, options);
  EXPECT_EQ(run.exitStatus, 0);
  testkit::TerminalScreen screen(80, 25, 25);
  screen.Feed(run.output);
  // Find the rows by their left items.
  const std::string text = screen.Text();
  std::vector<std::string> rows;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto row = [&](std::string_view prefix) {
    for (const std::string& r : rows) {
      if (r.rfind(prefix, 0) == 0) return r;
    }
    return std::string();
  };
  // Column 35 is byte 34 while the left column holds plain ASCII.
  EXPECT_EQ(row("Absolute mode"), Pair("Absolute mode", "Apertures: C:HOLES.GAP"));
  EXPECT_EQ(row("Scale coordinates"), Pair("Scale coordinates: 10", "Scale drills: 0.025"));
  // The tool number ends in column 19, the diameter in 32, the count in 48.
  EXPECT_EQ(row("                  1"), std::string(18, ' ') + "1" + std::string(8, ' ') + "0.800" +
                                            std::string(15, ' ') + "2");
  EXPECT_EQ(row("        TOTAL"), "        TOTAL" + std::string(34, ' ') + "2");
  EXPECT_EQ(row("                  N"), std::string(18, ' ') + "N     DIAMETER           COUNT");
  EXPECT_TRUE(screen.CursorVisible());
}

// Three holes out of order along a row; with "-S1000" 0.1 inch apart.
constexpr std::string_view kRowBoard = "G54D10*\r\nX3Y0D03*\r\nX1Y0D03*\r\nX2Y0D03*\r\nM02*\r\n";

TEST_F(EndToEndTest, OptimizationOffOnTheCommandLineKeepsTodaysBytes) {
  Write("BOARD.GBR", kRowBoard);
  Write("TAVRIN.CFG", "CONFIGURE TAVRIN 1.10\r\nOPTIONS -AHOLES -S1000\r\n");
  const ProgramResult plain = Run({"BOARD"});
  const std::string plainDrill = Read("BOARD.DRL");
  // The machine's configuration turns it on, the run off again.
  Write("TAVRIN.CFG", "CONFIGURE TAVRIN 1.10\r\nOPTIONS -AHOLES -S1000 -O\r\n");
  const ProgramResult off = Run({"BOARD", "-ON"});
  EXPECT_EQ(off.exitStatus, plain.exitStatus);
  EXPECT_EQ(WithoutElapsedTime(off.output), WithoutElapsedTime(plain.output));
  EXPECT_EQ(Read("BOARD.DRL"), plainDrill);
  EXPECT_EQ(plainDrill,
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C32.000\r\n"
            "X003000Y000000\r\nX001000Y000000\r\nX002000Y000000\r\nM30\r\n");
  // On, the row is drilled from its near end.
  const ProgramResult on = Run({"BOARD"});
  EXPECT_EQ(on.exitStatus, 0);
  EXPECT_EQ(Read("BOARD.DRL"),
            "/DBGRID 1\r\n/DBUNIT 2\r\nM72\r\nT1C32.000\r\n"
            "X001000Y000000\r\nX002000Y000000\r\nX003000Y000000\r\nM30\r\n");
}

TEST_F(EndToEndTest, TheTravelLineFollowsTheToolTableOnScreenAndInTheLog) {
  Write("BOARD.GBR", kRowBoard);
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-S1000", "-O", "-GRUN.LOG"});
  EXPECT_EQ(run.exitStatus, 0);
  // 6000 units of 0.0001 inch before, 3000 after.
  const std::string travel = "Travel: 15 mm, optimized 8 mm (50.0%)\r\n";
  // A drill of 32 "mm" (the aperture file's mils, no -D) is a units mistake
  // the run points out, between the table and the travel.
  const std::string units = "Warning: drill 32.000 mm, check the units!\r\n";
  const std::string tail =
      testkit::Plain(ToolTable("\t\t  1       32.000\t       3\r\n", "       3") + units + travel +
                     Dos() + "\\BOARD.DRL is created\a\a within <time>\r\n");
  const std::string output = WithoutElapsedTime(run.output);
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
  // The log writes the table's tabs as blanks; the line follows its closing rule.
  EXPECT_NE(
      Read("run.log").find(Rule(70) + "\r\n" + units + travel + Dos() + "\\BOARD.DRL is created"),
      std::string::npos)
      << Read("run.log");
  EXPECT_EQ(Files(), (std::vector<std::string>{"BOARD.DRL", "BOARD.GBR", "HOLES.GAP", "run.log"}));
}

}  // namespace
