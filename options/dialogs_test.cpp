// The configuration dialog and the start line, at a terminal and from a pipe.
#include "options/dialogs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "dosfile/buffered_file.h"
#include "host/console.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "options/config_file.h"
#include "options/manual_text.h"
#include "options/option_set.h"
#include "testkit/conversion_fixture.h"
#include "testkit/piped_input.h"
#include "testkit/pty_script.h"
#include "testkit/run_buffers.h"
#include "testkit/run_program.h"
#include "testkit/testkit.h"
#include "textnum/words.h"

namespace tavrin {
namespace {

using testkit::PtyAnswer;

// The questions, as the dialog asks them.
constexpr const char* kCreate = "not found. Create? (Y/N)";
constexpr const char* kFixed = "Enter fixed options> ";
constexpr const char* kComment = "Enter comment> ";
constexpr const char* kMetal = "Enter correction for metallization (default - 0.1 mm)> ";
constexpr const char* kExtension = "Enter extended file (default - .GBR)> ";
constexpr const char* kLogSize = "Enter log size (default - 15000 bytes)> ";
constexpr const char* kPlace = "Local or Global configure? (L/G)";

// The file of the example answers Y, "-MM -DD", "Drill 2", Enter, Enter, Enter, L.
constexpr const char* kExampleFile =
    "CONFIGURE TAVRIN 1.10\r\n"
    "OPTIONS -MM -DD\r\n"
    "METALLIZATION 0.100\r\n"
    "EXTENDED FILE .GBR\r\n"
    "LOG SIZE 15000\r\n"
    "COMMENT Drill 2\r\n";

// A run as far as the dialog needs it: the run delimiters, the primary
// block, the working directory and a program file in a directory of its own.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::StartFreshRun();
    testkit::WriteFileBytes(programDir_.file("tavrin"), "");
    programPath_ = host::DosFormOfHostPath(programDir_.file("tavrin"));
    settings_.programPath = programPath_;
  }

  // Standard input replaced by a pipe that holds bytes and then ends.
  static void Pipe(const std::string& bytes) { testkit::PipeToStandardInput(bytes); }
  // The dialog at a terminal, run in work, answered in turn.
  testkit::PtyScriptResult DialogAtATerminal(const testkit::TempDir& work,
                                             const std::vector<PtyAnswer>& answers) {
    return testkit::RunScriptOnPty(
        [&] {
          host::ConsoleReset();
          host::KeyboardReset();
          chdir(work.path().c_str());
          String255 path;
          RunSettings settings;
          settings.programPath = programPath_;
          return DialogStatus(path, settings);
        },
        answers);
  }
  // What the last RunDialog showed.
  const std::string& Screen() const { return screen_; }

  // Runs the dialog for TAVRIN.CFG where the screen is, its answers going
  // into settings: 0 when it returned, else 100 and the exit status the run
  // ended with.
  static int DialogStatus(String255& path, RunSettings& settings) {
    int status = 0;
    try {
      path = ConfigDialog("TAVRIN.CFG", settings);
    } catch (const RunEnded& end) {
      status = 100 + end.status;
    }
    return status;
  }
  // The same with the screen captured for Screen().
  int RunDialog(String255& path) {
    int status = 0;
    screen_ = testkit::RunStep([&] { status = DialogStatus(path, settings_); }).screen;
    return status;
  }

  testkit::TempDir work_{true};
  testkit::TempDir programDir_;
  std::string screen_;
  String255 programPath_;  // the program file beside which a global file goes
  RunSettings settings_;   // what the dialog of RunDialog answered
};

struct DialogCase {
  std::vector<PtyAnswer> answers;
  std::string file;     // the configuration file written
  bool global = false;  // written beside the program
  const char* why;
};

// Answers Y and the example's answers, with one of them replaced.
std::vector<PtyAnswer> Example(std::vector<PtyAnswer> replaced = {}) {
  std::vector<PtyAnswer> answers = {{kCreate, "y"}, {kFixed, "-mm -dd\r"}, {kComment, "Drill 2\r"},
                                    {kMetal, "\r"}, {kExtension, "\r"},    {kLogSize, "\r"},
                                    {kPlace, "l"}};
  for (const PtyAnswer& r : replaced) {
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (answers[i].question == r.question) {
        answers[i].answer = r.answer;
        break;
      }
    }
  }
  return answers;
}

// The example's file with texts replaced.
std::string ExampleWith(const std::vector<std::pair<std::string, std::string>>& replaced) {
  std::string file = kExampleFile;
  for (const auto& [from, to] : replaced) file.replace(file.find(from), from.size(), to);
  return file;
}

TEST_F(DialogTest, AtATerminalWritesTheSixLines) {
  const std::vector<DialogCase> cases = {
      {Example(), kExampleFile, false, "the example: Y, -MM -DD, Drill 2, Enter three times, L"},
      {Example({{kCreate, "\xD0\xBD"}}), kExampleFile, false, "Cyrillic en on the Y key is yes"},
      {Example({{kCreate, "x\x1B[11~y"}}), kExampleFile, false,
       "other keys at the Create question are ignored"},
      {[] {
         auto a = Example({{kMetal, "0,1\r"}});
         a.insert(a.begin() + 4, PtyAnswer{kMetal, "\r"});
         return a;
       }(),
       kExampleFile, false, "'0,1' rings and asks again; Enter keeps 0.1"},
      {[] {
         auto a = Example({{kFixed, "-Z\r"}});
         a.insert(a.begin() + 2, PtyAnswer{kFixed, "\r"});
         return a;
       }(),
       ExampleWith({{"OPTIONS -MM -DD", "OPTIONS "}}), false,
       "'-Z' is asked again; the empty answer writes OPTIONS alone"},
      {Example({{kExtension, "pho1\r"}}), ExampleWith({{".GBR", ".PHO"}}), false,
       "an extension without its dot gets one and three letters"},
      {Example({{kExtension, ".p\r"}}), ExampleWith({{".GBR", ".P"}}), false, "'.P' stays '.P'"},
      {Example({{kMetal, "  0.25\r"},
                {kComment, "  \xD0\xA1\xD0\xB2\xD0\xB5\xD1\x80\xD0\xBB\xD0\xBE\r"}}),
       ExampleWith({{"0.100", "0.250"}, {"Drill 2", "\x91\xA2\xA5\xE0\xAB\xAE"}}), false,
       "leading blanks go; a Russian comment is kept in code page 866"},
      {[] {
         auto a = Example({{kLogSize, "1E3\r"}});
         a.insert(a.begin() + 6, PtyAnswer{kLogSize, "0\r"});
         return a;
       }(),
       ExampleWith({{"15000", "0"}}), false, "the log size must be an integer; 0 is one"},
      {Example({{kPlace, "g"}}), kExampleFile, true, "G writes beside the program"},
      {Example({{kPlace, "\xD0\xBF"}}), kExampleFile, true, "Cyrillic pe on the G key"},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::TempDir work;
    testkit::TempDir programDir;
    std::string report = work.file("report");
    auto result = testkit::RunScriptOnPty(
        [&] {
          host::ConsoleReset();
          host::KeyboardReset();
          chdir(work.path().c_str());
          testkit::WriteFileBytes(programDir.file("tavrin"), "");
          const String255 programPath = host::DosFormOfHostPath(programDir.file("tavrin"));
          String255 path;
          RunSettings answered;
          answered.programPath = programPath;
          int status = DialogStatus(path, answered);
          // Read back as the next run reads it, into settings of its own.
          RunSettings readBack;
          readBack.programPath = programPath;
          String255 configFile = "TAVRIN.CFG";
          String255 error = ReadConfigFile(configFile, readBack);
          testkit::WriteFileBytes(
              report, path.str() + "|" + error.str() + "|" + readBack.config.comment.str());
          return status;
        },
        c.answers);
    EXPECT_EQ(result.answered, c.answers.size());
    EXPECT_EQ(result.exitStatus, 0);
    std::string here = work.file("tavrin.cfg");
    std::string beside = programDir.file("tavrin.cfg");
    ASSERT_TRUE(testkit::PathExists(c.global ? beside : here)) << result.output;
    EXPECT_FALSE(testkit::PathExists(c.global ? here : beside));
    EXPECT_EQ(testkit::ReadFileBytes(c.global ? beside : here), c.file);
    std::string path =
        c.global ? host::DosFormOfHostPath(programDir.path()).str() + "\\TAVRIN.CFG" : "TAVRIN.CFG";
    std::string comment = c.file.substr(c.file.find("COMMENT ") + 8);
    comment.resize(comment.size() - 2);
    String255 upper(comment);
    UpperCase(upper);
    EXPECT_EQ(testkit::ReadFileBytes(report), path + "||" + upper.str());
  }
}

// The question's own line: the name without its directory, the cursor put on the "/".
TEST_F(DialogTest, AsksWithTheCursorOnTheSlash) {
  testkit::TempDir work;
  auto result = DialogAtATerminal(work, {{kCreate, "n"}});
  EXPECT_NE(result.output.find("File TAVRIN.CFG not found. Create? (Y/N)\b\b\b"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Use option -C to ignore configure.\r\r\n"), std::string::npos);
  EXPECT_EQ(result.exitStatus, 101);  // a declined dialog ends with status 1
  EXPECT_FALSE(testkit::PathExists(work.file("tavrin.cfg")));
}

// Wrong answers are blanked, rung at and asked again.
TEST_F(DialogTest, WrongAnswerRingsAndAsksAgain) {
  testkit::TempDir work;
  auto answers = Example({{kMetal, "0,1\r"}});
  answers.insert(answers.begin() + 4, PtyAnswer{kMetal, "\r"});
  auto result = DialogAtATerminal(work, answers);
  std::string blank = "\r" + std::string(75, ' ') + "\r";
  // The answer's Enter, the blanked line, the bell and CR, then the
  // question's LF (to which the pty adds its CR).
  std::string again = "0,1\r" + blank + "\a\r\r\n" + kMetal;
  EXPECT_NE(result.output.find(again), std::string::npos) << testing::PrintToString(result.output);
}

// A rejected line changes nothing: the words before the bad one and a
// rejected negative scale stay out of the run.
TEST_F(DialogTest, RejectedOptionsLineTakesNoEffect) {
  Pipe("y\n-MM -S-1\n-DD\n\n\n\n\nL\n");
  String255 path;
  EXPECT_EQ(RunDialog(path), 0);
  EXPECT_FALSE(settings_.options.metallize);
  EXPECT_EQ(settings_.options.scaleX, kReal6One);
  EXPECT_EQ(settings_.options.sortOrder, kDescendingOrder);
  EXPECT_EQ(testkit::ReadFileBytes(work_.file("tavrin.cfg")),
            ExampleWith({{"OPTIONS -MM -DD", "OPTIONS -DD"}, {"Drill 2", ""}}));
}

TEST_F(DialogTest, FromAPipeWritesTheSameFile) {
  Pipe("Y\n-MM -DD\nDrill 2\n\n\n\nL\n");
  String255 path;
  EXPECT_EQ(RunDialog(path), 0);
  EXPECT_EQ(path, "TAVRIN.CFG");
  EXPECT_EQ(testkit::ReadFileBytes(work_.file("tavrin.cfg")), kExampleFile);
  // The answers are echoed, so the screen reads as the dialog went.
  EXPECT_NE(Screen().find("Enter comment> Drill 2\n"), std::string::npos) << Screen();
}

// The lines end as the last line read ended; CR LF before any was read, and
// when that line had no end at all.
TEST_F(DialogTest, LinesEndWithTheLineEndCode) {
  struct Case {
    std::uint8_t code;
    const char* end;
    const char* why;
  };
  const std::vector<Case> cases = {
      {kLineEndCrLf, "\r\n", "the code at start"},
      {kNoLineEnd, "\r\n", "a last line read without its end would glue the lines"},
      {kLineEndLf, "\n", "after a line that ended in LF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove(work_.file("tavrin.cfg"));
    settings_.lineEnd = c.code;
    Pipe("Y\n-MM -DD\nDrill 2\n\n\n\nL\n");
    String255 path;
    EXPECT_EQ(RunDialog(path), 0);
    std::string expected = kExampleFile;
    for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos;) {
      expected.replace(at, 2, c.end);
      at += std::string(c.end).size();
    }
    EXPECT_EQ(testkit::ReadFileBytes(work_.file("tavrin.cfg")), expected);
  }
}

// The input ends before the dialog is through: declined, nothing written.
TEST_F(DialogTest, EndOfPipedInputDeclines) {
  struct Case {
    std::string input;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"", "nothing at all"},
      {"x\nz\n", "no answer among the keys"},
      {"Y\n-MM\nDrill 2\n", "ends in the middle of the questions"},
      {"Y\n-MM\n\n\n\n\n", "ends at the place question"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Pipe(c.input);
    String255 path;
    EXPECT_EQ(RunDialog(path), 101);
    EXPECT_FALSE(testkit::PathExists(work_.file("tavrin.cfg")));
    EXPECT_FALSE(testkit::PathExists(programDir_.file("tavrin.cfg")));
    std::string screen = Screen();
    EXPECT_EQ(screen.substr(screen.size() - 35), "Use option -C to ignore configure.\n");
  }
}

TEST_F(DialogTest, ClosedInputDeclines) {
  Pipe("");
  // Kept aside, so that the tests after this one find a standard input again
  // (a pipe made with it closed would take its number and lose it).
  const int input = dup(0);
  ASSERT_GE(input, 0);
  close(0);
  host::KeyboardReset();
  String255 path;
  EXPECT_EQ(RunDialog(path), 101);
  EXPECT_FALSE(testkit::PathExists(work_.file("tavrin.cfg")));
  dup2(input, 0);
  close(input);
  host::KeyboardReset();
}

// A file that cannot be written whole is not left behind.
TEST_F(DialogTest, FileCutShortIsDeleted) {
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  std::fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The disk fills after 40 bytes; the screen is a pipe, which no file size limit reaches.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{40, 40};
    setrlimit(RLIMIT_FSIZE, &limit);
    Pipe("Y\n-MM -DD\nDrill 2\n\n\n\nL\n");
    dup2(screen[1], 1);
    close(screen[0]);
    host::ConsoleReset();
    String255 path;
    RunSettings settings;
    settings.programPath = programPath_;
    int status = DialogStatus(path, settings);
    host::ConsoleFlush();
    _exit(status);
  }
  close(screen[1]);
  std::string shown;
  char chunk[4096];
  for (ssize_t n; (n = read(screen[0], chunk, sizeof chunk)) > 0;) {
    shown.append(chunk, static_cast<std::size_t>(n));
  }
  close(screen[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);  // the file error ends the run with status 1
  EXPECT_FALSE(testkit::PathExists(work_.file("tavrin.cfg")));
  EXPECT_NE(shown.find(" full!"), std::string::npos) << shown;  // the disk-full report
}

TEST_F(DialogTest, StartLineIsUpperCased) {
  Pipe("board -aholes /mm\n");
  String255 line;
  testkit::StepOutcome outcome = testkit::RunStep([&] { line = StartDialog(); });
  EXPECT_EQ(line, "BOARD -AHOLES /MM");
  EXPECT_EQ(outcome.screen, "File name & Options> board -aholes /mm");
}

TEST_F(DialogTest, StartLineAtTheEndOfInputDeclines) {
  Pipe("");
  testkit::StepOutcome outcome = testkit::RunStep([] { StartDialog(); });
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
}

// The program itself, copied into a directory of its own (its manual offer
// changes the program file and its directory), run on a terminal.
class DialogProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(TAVRIN_PROGRAM, program_.file("tavrin"));
    for (const char* name : {"BOARD.GBR", "HOLES.GAP"}) {
      std::filesystem::copy_file(testkit::SourceDir() + "/examples/" + name, work_.file(name));
    }
  }
  testkit::PtyScriptResult Run(const std::vector<std::string>& args,
                               const std::vector<PtyAnswer>& answers) {
    return testkit::RunScriptOnPty(
        [&] {
          chdir(work_.path().c_str());
          std::vector<const char*> argv = {"tavrin"};
          for (const std::string& a : args) argv.push_back(a.c_str());
          argv.push_back(nullptr);
          std::string path = program_.file("tavrin");
          execv(path.c_str(), const_cast<char* const*>(argv.data()));
          return 127;
        },
        answers);
  }
  testkit::TempDir work_;
  testkit::TempDir program_;
};

// The first run asks for the configuration and offers the manual, then
// converts; the next run asks nothing.
TEST_F(DialogProgramTest, FirstRunAsksThenConverts) {
  auto answers = Example();
  answers.push_back({"Create documentation? (Y/N)", "\x1B"});
  auto first = Run({"BOARD", "-AHOLES"}, answers);
  EXPECT_EQ(first.answered, answers.size()) << first.output;
  EXPECT_EQ(first.exitStatus, 0) << first.output;
  EXPECT_FALSE(first.rawAtEnd);
  EXPECT_EQ(testkit::ReadFileBytes(work_.file("tavrin.cfg")), kExampleFile);
  EXPECT_NE(first.output.find("BOARD.DRL is created"), std::string::npos) << first.output;
  EXPECT_FALSE(testkit::PathExists(program_.file("tavrin.doc")));

  auto second = Run({"BOARD", "-AHOLES"}, {});
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_EQ(second.output.find("Create"), std::string::npos) << second.output;
  EXPECT_NE(second.output.find("DRILL 2"), std::string::npos) << second.output;
}

TEST_F(DialogProgramTest, EnterAtTheOfferWritesTheManual) {
  auto run = Run({"-C", "-AHOLES"}, {{"Create documentation? (Y/N)", "\r"}});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(testkit::ReadFileBytes(program_.file("tavrin.doc")), ManualText());
  // At a terminal the manual is named by its host path.
  EXPECT_NE(run.output.find(program_.file("tavrin.doc") + " is created"), std::string::npos)
      << run.output;
}

// Ctrl-C at a question is Ctrl-Break: the run ends by SIGINT, as a shell expects.
TEST_F(DialogProgramTest, CtrlCAtAQuestionIsCtrlBreak) {
  struct Case {
    std::vector<PtyAnswer> answers;
    const char* why;
  };
  const std::vector<Case> cases = {
      {{{kCreate, "\x03"}}, "at a key question"},
      {{{kCreate, "y"}, {kFixed, "-MM\x03"}}, "in an answer line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto run = Run({"BOARD", "-AHOLES"}, c.answers);
    EXPECT_EQ(run.termSignal, SIGINT) << run.output;
    EXPECT_FALSE(run.rawAtEnd);  // the terminal is given back
    EXPECT_NE(run.output.find("Ctrl-Break is pressed"), std::string::npos) << run.output;
    EXPECT_FALSE(testkit::PathExists(work_.file("tavrin.cfg")));
  }
}

// From a pipe that ends before an answer, the run ends declined at once
// (a missing TAVRIN.CFG would be the defaults there; a named file is asked for).
TEST_F(DialogProgramTest, EmptyPipeDeclines) {
  testkit::ProgramOptions options;
  options.program = program_.file("tavrin");
  options.args = {"BOARD", "-AHOLES", "-CTAVRIN"};
  options.directory = work_.path();
  options.input = "";
  testkit::ProgramResult result = testkit::RunProgram(options);
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output.substr(result.output.size() - 35),
            "Use option -C to ignore configure.\n");
  EXPECT_FALSE(testkit::PathExists(work_.file("tavrin.cfg")));
}

}  // namespace
}  // namespace tavrin
