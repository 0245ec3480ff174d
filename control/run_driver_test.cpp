#include "control/run_driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/messages.h"
#include "base/run_names.h"
#include "dosfile/dos_services.h"
#include "testkit/pty.h"
#include "testkit/screen_texts.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

// Start-up in a child whose standard output is a pipe: what it showed, and
// the three capacities it took (or the end it came to).
struct StartUpResult {
  std::string shown;
  std::string capacities;
  int exitStatus;
};

StartUpResult StartUpWith(std::uint32_t freeMemory) {
  testkit::PtyResult result = testkit::RunWithPipe(
      [&] {
        InstallAllocationFailureHook();
        SetFreeMemoryForTesting(freeMemory);
        try {
          StartUp();
        } catch (const RunEnded& end) {
          return 10 + end.status;
        }
        std::printf("|%u %u %u", ReadChannelCapacity, WriteChannelCapacity, LogBufferCapacity);
        return 0;
      },
      {"LC_ALL=C"});
  const std::size_t bar = result.output.rfind('|');
  if (bar == std::string::npos) return {result.output, "", result.exitStatus};
  return {result.output.substr(0, bar), result.output.substr(bar + 1), result.exitStatus};
}

TEST(StartUp, TakesTheThreeBuffersWithinTheirLimits) {
  struct Case {
    std::uint32_t freeMemory;
    std::string_view capacities;  // empty: the run ends short of memory
  } cases[] = {
      {kPlentyOfMemory, "63994 63994 63994"},  // every buffer at its largest
      {200000, "63994 63994 63994"},           // enough for three full buffers
      {130000, "63994 63994 2012"},            // the log buffer takes what is left
      {128500, "63994 63994 512"},             // the log buffer at its minimum
      {128499, ""},                            // 511 left for the log buffer
      {100000, ""},  // the second buffer's request, capped, no longer fits
      {63993, ""},   // not even the first buffer
  };
  for (const Case& c : cases) {
    StartUpResult r = StartUpWith(c.freeMemory);
    if (c.capacities.empty()) {
      EXPECT_EQ(r.exitStatus, 10 + static_cast<int>(ExitStatus::Failure)) << c.freeMemory;
      EXPECT_EQ(r.shown, testkit::Plain(testkit::Banner() + "Not enought of memory!\a\r\n"))
          << c.freeMemory;
    } else {
      EXPECT_EQ(r.exitStatus, 0) << c.freeMemory;
      EXPECT_EQ(r.capacities, c.capacities) << c.freeMemory;
      EXPECT_EQ(r.shown, testkit::Plain(testkit::Banner())) << c.freeMemory;
    }
  }
}

TEST(StartUp, TakesTheTemporaryDirectoryFromTheEnvironment) {
  struct Case {
    const char* tmp;
    const char* temp;
    const char* tmpdir;
    std::string_view directory;
  } cases[] = {
      {"C:\\Work", "C:\\OTHER", nullptr, "C:\\WORK\\"},  // TMP first, a backslash added
      {"C:\\WORK\\", nullptr, nullptr, "C:\\WORK\\"},    // the backslash is not doubled
      {"", "/tmp/x", nullptr, "\\TMP\\X\\"},             // an empty TMP gives way to TEMP
      {nullptr, nullptr, "/var/tmp/", "\\VAR\\TMP\\"},   // then TMPDIR; "/" written as "\\"
      {nullptr, nullptr, nullptr, ""},                   // none: the current directory
  };
  for (const Case& c : cases) {
    testkit::PtyResult result = testkit::RunWithPipe([&] {
      unsetenv("TMP");
      unsetenv("TEMP");
      unsetenv("TMPDIR");
      if (c.tmp != nullptr) setenv("TMP", c.tmp, 1);
      if (c.temp != nullptr) setenv("TEMP", c.temp, 1);
      if (c.tmpdir != nullptr) setenv("TMPDIR", c.tmpdir, 1);
      const ProgramStart start = StartUp();
      std::printf("|%s", start.tempDirectory.str().c_str());
      return 0;
    });
    EXPECT_EQ(result.output.substr(result.output.rfind('|') + 1), c.directory)
        << (c.tmp ? c.tmp : "-") << " " << (c.temp ? c.temp : "-");
  }
}

TEST(Banner, HasItsFixedLayout) {
  // Five lines: empty, the title from column 28, the 70-column rule, the
  // credit line from column 9, empty; one "$" ends the message.
  const std::string banner(BannerMessage());
  ASSERT_EQ(banner.back(), '$');
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < banner.size() - 1;) {
    const std::size_t end = banner.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    lines.push_back(banner.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].find_first_not_of(' '), 27u);
  EXPECT_EQ(lines[2], std::string(70, '\xC4'));
  EXPECT_EQ(lines[3].rfind("        TAVRIN, Version 1.10, 1996", 0), 0u);
  EXPECT_EQ(lines[4], "");
  EXPECT_EQ(banner.find('$'), banner.size() - 1);
}

TEST(BuiltInTexts, AreIntactInTheBuiltProgram) {
  EXPECT_TRUE(BuiltInTextsIntact());
}

}  // namespace
}  // namespace tavrin
