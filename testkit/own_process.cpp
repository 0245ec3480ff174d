// A test body in a child process: its failed checks carried to the parent through a death test.
#include "testkit/own_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace testkit {

namespace {

// Runs body and ends the process: 0 when every check held, 1 after writing
// each failed one to standard error.
[[noreturn]] void RunAndExit(const std::function<void()>& body) {
  ::testing::TestPartResultArray results;
  {
    const ::testing::ScopedFakeTestPartResultReporter catcher(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    body();
  }
  bool failed = false;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    failed = true;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() != nullptr ? result.file_name() : "?",
                 result.line_number(), result.message());
  }
  std::exit(failed ? 1 : 0);
}

}  // namespace

void InOwnProcess(const std::function<void()>& body) {
  EXPECT_EXIT(RunAndExit(body), ::testing::ExitedWithCode(0), "");
}

}  // namespace testkit
