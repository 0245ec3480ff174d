// Writing the manual beside the program, and the offer made to a freshly installed copy.
#include "options/manual.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "dosfile/buffered_file.h"
#include "dosfile/file_names.h"
#include "host/console.h"
#include "host/files.h"
#include "host/keyboard.h"
#include "options/manual_text.h"
#include "testkit/conversion_fixture.h"
#include "testkit/piped_input.h"
#include "testkit/pty_script.h"
#include "testkit/run_buffers.h"
#include "testkit/screen_model.h"
#include "testkit/testkit.h"
#include "textnum/words.h"

namespace tavrin {
namespace {

using testkit::PtyAnswer;

constexpr const char* kQuestion = "Create documentation? (Y/N)";

// The manual file in a directory, whichever letter case it was given.
std::string ManualIn(const testkit::TempDir& dir) {
  for (const char* name : {"tavrin.doc", "TAVRIN.DOC"}) {
    if (testkit::PathExists(dir.file(name))) return dir.file(name);
  }
  return "";
}

// A program file of its own in a directory of its own, and a working directory.
class ManualTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::StartFreshRun();
    testkit::WriteFileBytes(programDir_.file("tavrin"), "");
    programPath_ = host::DosFormOfHostPath(programDir_.file("tavrin"));
  }

  std::uint8_t ProgramAttributes() {
    std::uint8_t attributes = GetAttributes(programPath_);
    EXPECT_EQ(LastDosError, 0);
    return attributes;
  }

  // OfferManual at a terminal for the program file at hostPath, with
  // nothing typed.
  static testkit::PtyScriptResult OfferAtATerminal(const std::string& hostPath) {
    const std::string programPath = host::DosFormOfHostPath(hostPath).str();
    return testkit::RunScriptOnPty(
        [&] {
          host::ConsoleReset();
          host::KeyboardReset();
          OfferManual(String255(programPath));
          return 0;
        },
        {});
  }

  testkit::TempDir work_{true};
  testkit::TempDir programDir_;
  String255 programPath_;
};

TEST_F(ManualTest, WritesTheTextByteForByteBesideTheProgram) {
  // An older manual of another size is replaced.
  testkit::WriteFileBytes(programDir_.file("tavrin.doc"), "an older manual\r\n");
  testkit::StepOutcome outcome = testkit::RunStep([this] { WriteManual(programPath_); });

  EXPECT_EQ(testkit::ReadFileBytes(programDir_.file("tavrin.doc")), ManualText());
  EXPECT_EQ(ManualText().size(), ManualLength);
  std::string path = host::DosFormOfHostPath(programDir_.path()).str() + "\\TAVRIN.DOC";
  EXPECT_EQ(outcome.screen, path + " is created\n");
  EXPECT_EQ(ReadChannel.open, 0);
}

// A program directory the manual cannot go into (here a missing one, as
// for an installed copy a read-only one): it goes into the current directory.
TEST_F(ManualTest, AProgramDirectoryThatCannotBeWrittenSendsTheManualHere) {
  programPath_ = host::DosFormOfHostPath(programDir_.file("missing/tavrin"));
  testkit::StepOutcome outcome = testkit::RunStep([this] { WriteManual(programPath_); });
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(testkit::ReadFileBytes(work_.file("tavrin.doc")), ManualText());
  EXPECT_EQ(outcome.screen,
            host::DosFormOfHostPath(work_.path()).str() + "\\TAVRIN.DOC is created\n");
}

struct OfferCase {
  std::function<void(const testkit::TempDir& work, const testkit::TempDir& program)> setup;
  std::string typed;    // the answer; empty: no question is expected
  bool written;         // the manual is beside the program afterwards
  bool archiveCleared;  // the program file's archive attribute was cleared
  const char* why;
};

TEST_F(ManualTest, OfferAtATerminal) {
  auto nothing = [](const testkit::TempDir&, const testkit::TempDir&) {};
  auto manualSized = [](const std::string& path) {
    testkit::WriteFileBytes(path, std::string(ManualLength, 'x'));
  };
  const std::vector<OfferCase> cases = {
      {nothing, "\r", true, false, "Enter writes the manual"},
      {nothing, "y", true, false, "Y writes it"},
      {nothing, "\xD0\xBD", true, false, "so does the Cyrillic letter on the Y key"},
      {nothing, "x\x1B[11~\r", true, false, "other keys are ignored"},
      {nothing, "\x1B", false, true, "Esc stops the offer for good"},
      {nothing, "N", false, true, "so does N"},
      {[](const testkit::TempDir&, const testkit::TempDir& program) {
         testkit::WriteFileBytes(program.file("TAVRIN.DOC"), "short");
       },
       "\x1B", false, true, "a manual of another size beside the program does not count"},
      {[&](const testkit::TempDir& work, const testkit::TempDir&) {
         manualSized(work.file("TAVRIN.DOC"));
       },
       "", false, false, "a manual of the right size in the current directory does"},
      {[&](const testkit::TempDir&, const testkit::TempDir& program) {
         manualSized(program.file("tavrin.doc"));
       },
       "", false, false, "and so does one beside the program"},
      {[](const testkit::TempDir&, const testkit::TempDir& program) {
         SetAttributes(host::DosFormOfHostPath(program.file("tavrin")), 0);
       },
       "", false, false, "a program file without the archive attribute is not asked about"},
  };
  for (const OfferCase& c : cases) {
    SCOPED_TRACE(c.why);
    testkit::TempDir work;
    testkit::TempDir program;
    testkit::WriteFileBytes(program.file("tavrin"), "");
    std::string programPath = host::DosFormOfHostPath(program.file("tavrin")).str();
    c.setup(work, program);
    std::vector<PtyAnswer> answers;
    if (!c.typed.empty()) answers.push_back({kQuestion, c.typed});
    auto result = testkit::RunScriptOnPty(
        [&] {
          host::ConsoleReset();
          host::KeyboardReset();
          chdir(work.path().c_str());
          try {
            // The second offer finds the question answered, one way or the other.
            OfferManual(String255(programPath));
            OfferManual(String255(programPath));
          } catch (const RunEnded& end) {
            return 100 + end.status;
          }
          return 0;
        },
        answers);
    EXPECT_EQ(result.exitStatus, 0);
    std::size_t asked = result.output.find(kQuestion);
    EXPECT_EQ(asked != std::string::npos, !c.typed.empty()) << result.output;
    if (asked != std::string::npos) {
      EXPECT_EQ(result.output.find(kQuestion, asked + 1), std::string::npos) << "asked again";
      // The cursor waits on the "/" of the question.
      testkit::TerminalScreen screen;
      screen.Feed(result.output.substr(0, result.output.find('\r', asked)));
      EXPECT_EQ(screen.Cells(screen.CursorRow(), screen.CursorColumn(), screen.CursorColumn()),
                "/");
    }
    std::string manual = ManualIn(program);
    if (c.written) {
      ASSERT_FALSE(manual.empty());
      EXPECT_EQ(testkit::ReadFileBytes(manual), ManualText());
      // At a terminal the manual is named by its host path.
      EXPECT_NE(result.output.find(manual + " is created\r\r\n"), std::string::npos)
          << result.output;
    } else if (!manual.empty()) {
      EXPECT_NE(testkit::ReadFileBytes(manual), ManualText());
    }
    std::uint8_t attributes = GetAttributes(programPath);
    EXPECT_EQ(LastDosError, 0);
    // Only the archive bit goes; a cleared program file was cleared before.
    bool clearedBefore = c.typed.empty() && (attributes & kArchiveMask) == 0;
    EXPECT_EQ((attributes & kArchiveMask) == 0, c.archiveCleared || clearedBefore);
  }
}

// Without someone at the keyboard there is no offer: answers cannot come.
TEST_F(ManualTest, NoOfferFromAPipe) {
  testkit::PipeToStandardInput("y\n");
  OfferManual(programPath_);
  EXPECT_EQ(ManualIn(programDir_), "");
  EXPECT_NE(ProgramAttributes() & kArchiveMask, 0);
}

// Nor where the manual could not be written: a program directory that is
// gone, or one that is read-only.
TEST_F(ManualTest, NoOfferWhereTheProgramDirectoryIsGone) {
  testkit::TempDir work;
  auto result = OfferAtATerminal(work.file("gone/tavrin"));
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(ManualTest, NoOfferWhereTheManualCannotBeWritten) {
  if (geteuid() == 0) GTEST_SKIP() << "every directory is writable for root";
  testkit::TempDir program;
  testkit::WriteFileBytes(program.file("tavrin"), "");
  chmod(program.path().c_str(), 0555);
  auto result = OfferAtATerminal(program.file("tavrin"));
  chmod(program.path().c_str(), 0755);
  EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace tavrin
