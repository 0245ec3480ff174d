// Standard input from a pipe.
#include "testkit/piped_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "host/keyboard.h"

namespace testkit {

void PipeToStandardInput(std::string_view bytes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(ends[1]);
  // With standard input closed the pipe's read end is descriptor 0 itself:
  // closing it after the dup2 would leave the next test no input at all.
  if (ends[0] != 0) {
    dup2(ends[0], 0);
    close(ends[0]);
  }
  tavrin::host::KeyboardReset();
}

}  // namespace testkit
