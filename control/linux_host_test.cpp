// The built program as a Linux tool: plain text on pipes, the locale's code set, errors on
// standard error, terminals it does not own, the status of a lost log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/code_page.h"
#include "host/files.h"
#include "options/manual_text.h"
#include "testkit/program_fixture.h"
#include "testkit/pty.h"
#include "testkit/run_program.h"
#include "testkit/screen_model.h"
#include "testkit/testkit.h"

namespace {

using testkit::kExampleApertures;
using testkit::kExampleBoard;
using testkit::ProgramResult;
using testkit::ReadFileBytes;
using testkit::WriteFileBytes;

class LinuxHostTest : public testkit::ProgramRunTest {
 protected:
  void SetUp() override {
    Write("BOARD.GBR", kExampleBoard);
    Write("HOLES.GAP", kExampleApertures);
  }
};

TEST_F(LinuxHostTest, APipeGetsPlainTextWithTabsOnly) {
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-GRUN.LOG"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  for (char control : {'\r', '\a', '\b', '\x1b'}) {
    EXPECT_EQ(run.output.find(control), std::string::npos) << int{control} << run.output;
  }
  EXPECT_NE(run.output.find("\t\t  N     DIAMETER           COUNT\n\n"), std::string::npos);
  EXPECT_NE(run.output.find(Dos() + "\\BOARD.DRL is created within "), std::string::npos);
  EXPECT_EQ(run.errors, "");
  // The run log keeps its code page 866 bytes and CR LF line ends.
  const std::string log = ReadFileBytes(dir_.file("run.log"));
  EXPECT_NE(log.find("\\BOARD.DRL is created within "), std::string::npos);
  EXPECT_NE(log.find("\r\n\xC4\xC4\xC4"), std::string::npos);
}

// A process that has ended: its number, for a hidden name no one holds.
pid_t EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

TEST_F(LinuxHostTest, AHiddenNameOfAKilledRunIsRemovedByTheNextRunBesideIt) {
  // One left by a run killed between the link and the rename, one of a live
  // process (pid 1 always lives), and a name only like them.
  const std::string dead = ".tavrin-" + std::to_string(EndedProcess()) + "-0";
  Write(dead, "a killed run's drill text\r\n");
  Write(".tavrin-1-1", "a live process's\r\n");
  Write(".tavrin-notes", "the user's\r\n");
  const ProgramResult run = Run({"BOARD", "-AHOLES", "-C"});
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_FALSE(testkit::PathExists(dir_.file(dead)));
  EXPECT_EQ(Read(".tavrin-1-1"), "a live process's\r\n");
  EXPECT_EQ(Read(".tavrin-notes"), "the user's\r\n");
}

TEST_F(LinuxHostTest, ATerminalStillGetsTheDosScreen) {
  Write("TAVRIN.DOC", tavrin::ManualText());  // no manual offer
  testkit::PtyOptions options;
  options.rawOutput = true;  // the bytes as written
  options.environment = {"LC_ALL=C.UTF-8"};
  testkit::PtyResult run = testkit::RunProgramOnPty(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" BOARD -AHOLES -C", TAVRIN_PROGRAM, dir_.path()},
      options);
  EXPECT_EQ(run.exitStatus, 0);
  // A terminal shows the files by the paths a user can paste.
  EXPECT_NE(run.output.find(dir_.path() + "/BOARD.GBR\r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(dir_.path() + "/BOARD.DRL is created\a\a within "), std::string::npos);
  EXPECT_NE(run.output.find("COUNT\r\n\r\n"), std::string::npos);
  EXPECT_NE(run.output.find("Progress: "), std::string::npos);
}

// A Cyrillic board name, a Cyrillic comment in a UTF-8 configuration file and
// the frame lines, in one code set the program can name.
struct LocaleCase {
  const char* what;
  std::vector<std::string> environment;
  std::string board;    // "Плата" as the host spells the file name and argument
  std::string upper;    // "ПЛАТА" as shown
  std::string comment;  // "МЕДЬ"
  std::string rule;     // "─"
};

std::vector<LocaleCase> LocaleCases() {
  const std::string utf8Board = "\xD0\x9F\xD0\xBB\xD0\xB0\xD1\x82\xD0\xB0";
  const std::string utf8Upper = "\xD0\x9F\xD0\x9B\xD0\x90\xD0\xA2\xD0\x90";
  const std::string utf8Comment = "\xD0\x9C\xD0\x95\xD0\x94\xD0\xAC";
  const std::string utf8Rule = "\xE2\x94\x80";
  std::vector<LocaleCase> cases = {
      // no locale at all counts as UTF-8
      {"unset", {}, utf8Board, utf8Upper, utf8Comment, utf8Rule},
      // the C and POSIX locales count as UTF-8 too
      {"C", {"LC_ALL=C"}, utf8Board, utf8Upper, utf8Comment, utf8Rule},
      {"POSIX", {"LANG=POSIX"}, utf8Board, utf8Upper, utf8Comment, utf8Rule},
      // UTF-8 named
      {"C.UTF-8", {"LC_ALL=C.UTF-8"}, utf8Board, utf8Upper, utf8Comment, utf8Rule},
      // code page 866: the program's own bytes unchanged
      {"CP866",
       {"LC_ALL=ru_RU.CP866"},
       "\x8F\xAB\xA0\xE2\xA0",
       "\x8F\x8B\x80\x92\x80",
       "\x8C\x85\x84\x9C",
       "\xC4"},
  };
  // KOI8-R through iconv, where the machine can convert it
  if (tavrin::host::CodeSetOfLocaleName("ru_RU.KOI8-R") == tavrin::host::HostCodeSet::SingleByte) {
    cases.push_back({"KOI8-R",
                     {"LANG=ru_RU.KOI8-R"},
                     "\xF0\xCC\xC1\xD4\xC1",
                     "\xF0\xEC\xE1\xF4\xE1",
                     "\xED\xE5\xE4\xF8",
                     "\x80"});
  }
  return cases;
}

// The example board under the case's Cyrillic name, its apertures, and a
// configuration file whose comment is UTF-8.
void WriteLocaleBoard(const testkit::TempDir& work, const LocaleCase& c) {
  WriteFileBytes(work.file(c.board + ".gbr"), kExampleBoard);
  WriteFileBytes(work.file("HOLES.GAP"), kExampleApertures);
  WriteFileBytes(work.file("TAVRIN.CFG"),
                 "CONFIGURE TAVRIN 1.10\r\nOPTIONS -AHOLES\r\n"
                 "COMMENT \xD0\x9C\xD0\xB5\xD0\xB4\xD1\x8C\r\n");
}

// What the run showed in the case's code set, lines ended by lineEnd, and
// the drill file it made; beforeRule is what stands before the options
// block's rule.
void ExpectLocaleRun(const testkit::TempDir& work, const LocaleCase& c, const std::string& output,
                     const std::string& beforeRule, const std::string& lineEnd,
                     bool terminal = false) {
  std::string rule29;
  for (int i = 0; i < 29; ++i) rule29 += c.rule;
  EXPECT_NE(output.find(beforeRule + rule29 + " Options "), std::string::npos) << output;
  EXPECT_NE(output.find("Comment: " + c.comment), std::string::npos) << output;
  // A terminal shows the host paths, in its code set; a pipe the DOS names.
  const std::string shown = terminal ? work.path() + "/" + c.board : "\\" + c.upper;
  EXPECT_NE(output.find(shown + (terminal ? ".gbr" : ".GBR") + lineEnd), std::string::npos)
      << output;
  EXPECT_NE(output.find(shown + (terminal ? ".drl" : ".DRL") + " is created"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(work.file(c.board + ".drl")).substr(0, 10), "/DBGRID 1\r");
}

TEST_F(LinuxHostTest, TheLocaleNamesTheCodeSetOfTheHost) {
  for (const LocaleCase& c : LocaleCases()) {
    SCOPED_TRACE(c.what);
    testkit::TempDir work;
    WriteLocaleBoard(work, c);
    testkit::ProgramOptions options;
    options.args = {c.board};
    options.directory = work.path();
    options.environment = c.environment;
    ProgramResult run = testkit::RunProgram(options);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    ExpectLocaleRun(work, c, run.output, "\n", "\n");
  }
}

// The same table on a terminal: the program decides the code set from the
// locale's name alone, and its screen reaches the terminal in that code set.
TEST_F(LinuxHostTest, TheLocaleNamesTheCodeSetOfATerminal) {
  for (const LocaleCase& c : LocaleCases()) {
    SCOPED_TRACE(c.what);
    testkit::TempDir work;
    WriteLocaleBoard(work, c);
    WriteFileBytes(work.file("TAVRIN.DOC"), tavrin::ManualText());  // no manual offer
    // env -i: nothing of the test's own locale reaches the run; the
    // environment of the case is the whole environment of the run.
    std::vector<std::string> argv = {"/bin/sh", "-c", "cd \"$0\" && exec env -i \"$@\"",
                                     work.path()};
    argv.insert(argv.end(), c.environment.begin(), c.environment.end());
    argv.insert(argv.end(), {TAVRIN_PROGRAM, c.board});
    testkit::PtyOptions options;
    options.rawOutput = true;  // the bytes as written
    testkit::PtyResult run = testkit::RunProgramOnPty(argv, options);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    ExpectLocaleRun(work, c, run.output, "", "\r\n", true);
  }
}

TEST_F(LinuxHostTest, ErrorsReachStandardErrorWhenTheScreenGoesElsewhere) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {"input file", {"NOBOARD", "-AHOLES", "-C"}, "File C:NOBOARD.GBR not found!\n"},
      {"aperture file", {"BOARD", "-ANONE", "-C"}, "File C:NONE.GAP not found!\n"},
      {"rejected word", {"BOARD", "-D0,025"}, "Bad option: -D0,025\n"},
      {"configuration file", {"BOARD", "-CBAD"}, "Bad configure file BAD.CFG (JUNK...)!\n"},
  };
  Write("BAD.CFG", "JUNK\r\n");
  // The word the "-?" answer was rejected for is named as well.
  {
    testkit::ProgramOptions options;
    options.args = {"-C", "-?"};
    options.directory = dir_.path();
    options.input = "board -aholes -mx\n";
    ProgramResult run = testkit::RunProgram(options);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find("\nBad option: -MX\nThis utilite"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "Bad option: -MX\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult run = Run(c.args);
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.output.find(c.error), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, c.error);
  }
  // Screen and errors into one file (2>&1): the message is there once.
  const std::string out = dir_.file("out");
  testkit::ProgramOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", "exec \"$0\" NOBOARD -AHOLES -C >\"$1\" 2>&1", TAVRIN_PROGRAM, out};
  options.directory = dir_.path();
  ProgramResult run = testkit::RunProgram(options);
  EXPECT_EQ(run.exitStatus, 1);
  const std::string both = ReadFileBytes(out);
  const std::string error = "File C:NOBOARD.GBR not found!\n";
  EXPECT_NE(both.find(error), std::string::npos) << both;
  EXPECT_EQ(both.find(error), both.rfind(error)) << both;
}

// The drill file beside a board takes the board's case, so that make's
// pattern rules find their targets.
TEST_F(LinuxHostTest, ANewFileTakesTheCaseOfItsBoard) {
  struct Case {
    std::string board;  // the input file as it lies in the directory
    std::string word;   // the board named on the command line
    std::string drill;  // the drill file made beside it
  };
  const Case cases[] = {
      {"B01.GBR", "b01", "B01.DRL"},        // upper case
      {"board.gbr", "BOARD", "board.drl"},  // lower case
      {"Board.Gbr", "board", "Board.Drl"},  // mixed case, extension by position
      {"PANEL.gbr", "panel", "PANEL.drl"},  // base and extension each their own
      // a digit takes the case of the letter before it, and past the end the last one's
      {"Top.G1", "top.g1", "Top.DRL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    testkit::TempDir work;
    WriteFileBytes(work.file(c.board), kExampleBoard);
    WriteFileBytes(work.file("HOLES.GAP"), kExampleApertures);
    testkit::ProgramOptions options;
    options.args = {c.word, "-AHOLES", "-C"};
    options.directory = work.path();
    ProgramResult run = testkit::RunProgram(options);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_NE(std::find(names.begin(), names.end(), c.drill), names.end()) << run.output;
    EXPECT_EQ(names.size(), 3u);  // no work file left, no second drill file
  }
}

// Words with "/" before which an existing directory stands are host paths;
// other "/" separate words as the option language says.
TEST_F(LinuxHostTest, PathsAsTheShellWritesThem) {
  std::filesystem::create_directory(dir_.file("Boards"));
  Write("Boards/main.gbr", kExampleBoard);
  Write("Boards/holes.gap", kExampleApertures);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string shown;  // a piece of the screen text
    std::string drill;  // the drill file made
  };
  const Case cases[] = {
      {"relative",
       {"boards/main", "-Aboards/holes", "-C"},
       "C:BOARDS\\MAIN.GBR\n",
       "Boards/main.drl"},
      {"absolute",
       {dir_.path() + "/Boards/main", "-A" + dir_.path() + "/Boards/holes", "-C"},
       Dos() + "\\BOARDS\\MAIN.GBR\n",
       "Boards/main.drl"},
      {"completed by the shell",
       {"Boards/main.gbr", "-ABoards/holes.gap", "-C"},
       "MAIN.GBR\n",
       "Boards/main.drl"},
      {"two options", {"BOARD", "-AHOLES", "-C", "-MI/-SX2"}, "Incremental mode", "BOARD.DRL"},
      {"option behind the name", {"BOARD/MI", "-AHOLES", "-C"}, "Incremental mode", "BOARD.DRL"},
      {"DOS style", {"BOARD", "/AHOLES", "/C", "/SX2"}, "Scale by X: 2", "BOARD.DRL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult run = Run(c.args);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find(c.shown), std::string::npos) << run.output;
    EXPECT_TRUE(testkit::PathExists(dir_.file(c.drill))) << run.output;
    std::filesystem::remove(dir_.file(c.drill));
  }
}

// An installed copy: its directory cannot be written, the manual goes into
// the current directory and the message says where.
TEST_F(LinuxHostTest, TheManualOfAnInstalledCopyGoesIntoTheCurrentDirectory) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into every directory";
  testkit::TempDir programDir;
  const std::string program = programDir.file("tavrin");
  std::filesystem::copy_file(TAVRIN_PROGRAM, program);
  std::filesystem::permissions(
      programDir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  testkit::ProgramOptions options;
  options.program = program;
  options.args = {"-DOC"};
  options.directory = dir_.path();
  ProgramResult run = testkit::RunProgram(options);
  std::filesystem::permissions(programDir.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.output.find(Dos() + "\\TAVRIN.DOC is created\n"), std::string::npos) << run.output;
  EXPECT_EQ(ReadFileBytes(dir_.file("tavrin.doc")), tavrin::ManualText());
}

// While the conversion draws, typed keys are not echoed into its screen;
// Ctrl-Z gives the cursor back before the stop and hides it again after; the
// terminal's settings are the user's again at the end. The board comes
// through a FIFO, so that the run is still reading when the keys arrive.
TEST_F(LinuxHostTest, KeysAreNotEchoedDuringARunAndTheTerminalIsRestored) {
  Write("TAVRIN.DOC", tavrin::ManualText());  // no manual offer
  const std::string fifo = dir_.file("SLOW.GBR");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  std::thread feeder([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the program
    if (fd < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ssize_t n = write(fd, kExampleBoard.data(), kExampleBoard.size());
    static_cast<void>(n);
    close(fd);
  });
  testkit::PtyOptions options;
  options.rawOutput = true;
  options.environment = {"LC_ALL=C.UTF-8"};
  options.promptBeforeInput = "Progress: ";
  options.input = "QWERTY\x1a";
  testkit::PtyResult run =
      testkit::RunProgramOnPty({"/bin/sh", "-c", "cd \"$1\" && \"$0\" SLOW -AHOLES -C; stty -a",
                                TAVRIN_PROGRAM, dir_.path()},
                               options);
  feeder.join();
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output.find("QWERTY"), std::string::npos) << run.output;
  const std::size_t shown = run.output.find("\x1b[?25h", run.output.find("Progress: "));
  ASSERT_NE(shown, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\x1b[?25l", shown), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("SLOW.DRL is created"), std::string::npos) << run.output;
  // stty after the run: echo is on again.
  EXPECT_NE(run.output.find(" echo "), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("-echo "), std::string::npos) << run.output;
}

// Ctrl-Z during a conversion, with the run as the foreground job of a shell:
// the run stops, and while it is stopped the terminal echoes again and shows
// the cursor; after fg it hides the cursor again, finishes its drill file as
// an undisturbed run makes it, and shows the cursor at the end. The child on
// the terminal plays the shell: a job in a process group of its own, since
// the kernel does not stop a group that no shell could continue. The board
// comes through a FIFO that the shell fills only after fg, so the run is
// still reading when the key arrives.
TEST_F(LinuxHostTest, CtrlZStopsARunAndFgResumesIt) {
  testkit::BoardRecipe recipe;
#ifdef TAVRIN_SANITIZED
  recipe.flashes = 4000;
#else
  recipe.flashes = 20000;
#endif
  testkit::WriteBoard(recipe, dir_.file("SLOW.GBR"), dir_.file("HOLES.GAP"));
  Write("TAVRIN.DOC", tavrin::ManualText());  // no manual offer
  ASSERT_EQ(Run({"SLOW", "-AHOLES", "-C"}).exitStatus, 0);
  const std::string expected = Read("SLOW.DRL");
  const std::string board = Read("SLOW.GBR");
  std::filesystem::remove(dir_.file("SLOW.DRL"));
  std::filesystem::remove(dir_.file("SLOW.GBR"));
  const std::string fifo = dir_.file("SLOW.GBR");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string directory = dir_.path();
  auto shell = [&]() -> int {
    alarm(30);  // a fault ends the child and its job instead of hanging the test
    // Read and write: the run's open does not wait, its reads wait for the board.
    const int feed = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    TESTKIT_CHILD_CHECK(feed >= 0);
    int ready[2];
    TESTKIT_CHILD_CHECK(pipe2(ready, O_CLOEXEC) == 0);
    const pid_t job = fork();
    if (job == 0) {
      // Into its own group, and on only once that group owns the terminal.
      setpgid(0, 0);
      char go = 0;
      if (read(ready[0], &go, 1) != 1 || chdir(directory.c_str()) != 0) _exit(127);
      execl(TAVRIN_PROGRAM, TAVRIN_PROGRAM, "SLOW", "-AHOLES", "-C", static_cast<char*>(nullptr));
      _exit(127);
    }
    TESTKIT_CHILD_CHECK(job > 0);
    setpgid(job, job);
    signal(SIGTTOU, SIG_IGN);
    TESTKIT_CHILD_CHECK(tcsetpgrp(0, job) == 0);
    TESTKIT_CHILD_CHECK(write(ready[1], "", 1) == 1);
    int status = 0;
    TESTKIT_CHILD_CHECK(waitpid(job, &status, WUNTRACED) == job);
    TESTKIT_CHILD_CHECK(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP);
    termios settings{};
    TESTKIT_CHILD_CHECK(tcgetattr(0, &settings) == 0);
    TESTKIT_CHILD_CHECK((settings.c_lflag & ECHO) != 0);
    testkit::WriteStepMark();  // what the run wrote before it stopped
    TESTKIT_CHILD_CHECK(kill(-job, SIGCONT) == 0);
    std::string_view rest = board;
    while (!rest.empty()) {
      const ssize_t n = write(feed, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      TESTKIT_CHILD_CHECK(n > 0);
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    close(feed);
    TESTKIT_CHILD_CHECK(waitpid(job, &status, 0) == job);
    TESTKIT_CHILD_CHECK(tcgetattr(0, &settings) == 0);
    TESTKIT_CHILD_CHECK((settings.c_lflag & ECHO) != 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  testkit::PtyOptions options;
  options.rawOutput = true;
  options.environment = {"LC_ALL=C.UTF-8"};
  options.promptBeforeInput = "Progress: ";
  options.input = "\x1a";
  testkit::PtyResult run = testkit::RunOnPty(shell, options);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  const std::vector<std::string> steps = testkit::SplitAtStepMarks(run.output);
  ASSERT_EQ(steps.size(), 2u) << run.output;
  testkit::TerminalScreen screen;
  // Hidden during the run, shown again at the stop.
  EXPECT_NE(steps[0].find("\x1b[?25l"), std::string::npos) << steps[0];
  screen.Feed(steps[0]);
  EXPECT_TRUE(screen.CursorVisible()) << steps[0];
  // Hidden again from fg until the drill file is made, shown at the end.
  const std::size_t hidden = steps[1].find("\x1b[?25l");
  ASSERT_NE(hidden, std::string::npos) << steps[1];
  EXPECT_LT(hidden, steps[1].find("SLOW.DRL is created")) << steps[1];
  screen.Feed(steps[1]);
  EXPECT_TRUE(screen.CursorVisible()) << steps[1];
  EXPECT_EQ(Read("SLOW.DRL"), expected);
}

// The status line on a terminal of 60 columns: the progress line fits and is
// blanked whole, so no stale "Progress:" stays on the screen.
TEST_F(LinuxHostTest, StatusLinesFitANarrowTerminal) {
  Write("TAVRIN.DOC", tavrin::ManualText());
  testkit::PtyOptions options;
  options.columns = 60;
  options.environment = {"LC_ALL=C.UTF-8"};
  testkit::PtyResult run = testkit::RunProgramOnPty(
      {"/bin/sh", "-c", "cd \"$1\" && exec \"$0\" BOARD -AHOLES -C", TAVRIN_PROGRAM, dir_.path()},
      options);
  EXPECT_EQ(run.exitStatus, 0);
  testkit::TerminalScreen screen(60, 25, 25);
  screen.Feed(run.output);
  EXPECT_EQ(screen.Text().find("Progress"), std::string::npos) << screen.Text();
  EXPECT_EQ(run.output.find("Timer:"), std::string::npos);
}

// make -j8 at a terminal over 16 boards with a freshly copied program: no
// run stops on a question, the build finishes without any input.
TEST_F(LinuxHostTest, MakeAtATerminalFinishesWithoutInput) {
  testkit::TempDir programDir;
  const std::string program = programDir.file("tavrin");
  std::filesystem::copy_file(TAVRIN_PROGRAM, program);
  std::string targets;
  for (int i = 1; i <= 16; ++i) {
    const std::string name = (i < 10 ? "B0" : "B") + std::to_string(i);
    Write(name + ".GBR", kExampleBoard);
    targets += " " + name + ".DRL";
  }
  Write("Makefile", "all:" + targets + "\n%.DRL: %.GBR\n\t@\"" + program + "\" $* -AHOLES\n");
  testkit::PtyOptions options;
  options.environment = {"LC_ALL=C.UTF-8"};
  testkit::PtyResult run = testkit::RunProgramOnPty(
      {"/bin/sh", "-c", "cd \"$0\" && exec timeout 60 make -s -j8", dir_.path()}, options);
  // Without TAVRIN.CFG every run takes the built-in defaults, asks nothing
  // and converts its board.
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("No TAVRIN.CFG: built-in defaults used (-C)."), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Create"), std::string::npos) << run.output;
  EXPECT_FALSE(testkit::PathExists(programDir.file("tavrin.doc")));
  EXPECT_TRUE(testkit::PathExists(dir_.file("B16.DRL")));
  // With -C no question is left at all either.
  Write("Makefile", "all:" + targets + "\n%.DRL: %.GBR\n\t@\"" + program + "\" $* -AHOLES -C\n");
  // The runs leave the terminal's echo as they found it.
  run = testkit::RunProgramOnPty(
      {"/bin/sh", "-c", "cd \"$0\" && timeout 60 make -s -j8 && stty -a", dir_.path()}, options);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find(" echo "), std::string::npos) << run.output;
  EXPECT_TRUE(testkit::PathExists(dir_.file("B16.DRL")));
  EXPECT_EQ(run.output.find("Create documentation?"), std::string::npos) << run.output;
}

// A log that cannot be written: the drill file is made, the status says 1.
TEST_F(LinuxHostTest, ALostRunLogEndsWithStatusOne) {
  ProgramResult run = Run({"BOARD", "-AHOLES", "-C", "-GC:\\DEV\\FULL"});
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("Disk C: full!\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.errors, "Disk C: full!\n  /dev/full: No space left on device\n");
  EXPECT_EQ(ReadFileBytes(dir_.file("BOARD.DRL")).substr(0, 10), "/DBGRID 1\r");
  // With a log that is written the status stays 0.
  EXPECT_EQ(Run({"BOARD", "-AHOLES", "-C", "-GRUN.LOG"}).exitStatus, 0);
}

// Under make, a freshly copied program at a terminal never stops on a
// question: the manual offer is left out, a missing TAVRIN.CFG is the
// built-in defaults, a missing named configuration file is declined at once.
TEST_F(LinuxHostTest, NothingWaitsOnATerminalUnderMake) {
  testkit::TempDir programDir;
  const std::string program = programDir.file("tavrin");
  std::filesystem::copy_file(TAVRIN_PROGRAM, program);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"usage and manual offer", {}, 0},
      {"no TAVRIN.CFG: the defaults", {"BOARD", "-AHOLES"}, 0},
      {"a named configuration file declined", {"BOARD", "-AHOLES", "-CMY"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {
        "/bin/sh", "-c",        "cd \"$1\" && shift 2 && exec timeout 20 \"$0\" \"$@\"",
        program,   dir_.path(), "-"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testkit::PtyOptions options;
    options.environment = {"LC_ALL=C.UTF-8", "MAKELEVEL=1"};
    testkit::PtyResult run = testkit::RunProgramOnPty(argv, options);
    EXPECT_EQ(run.exitStatus, c.status) << run.output;
    EXPECT_EQ(run.output.find("Create documentation?"), std::string::npos) << run.output;
  }
  EXPECT_FALSE(testkit::PathExists(dir_.file("tavrin.cfg")));
  EXPECT_FALSE(testkit::PathExists(programDir.file("tavrin.doc")));
}

}  // namespace
