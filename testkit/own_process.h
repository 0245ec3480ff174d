// Running a test's body in a child process of its own, for state that lasts as long as a process.
#pragma once

#include <functional>

namespace testkit {

// Some state lasts for the rest of a process once set: a recorded signal (a
// run acts on the first only, and the process then dies by it), the memory
// limit and allocation hook of the DOS services, the joined end-of-run steps.
// A test that sets such state runs its body here: in a forked child that
// ends when the body returns. A failed check inside is written to the child's
// standard error and fails the calling test with that text.
void InOwnProcess(const std::function<void()>& body);

}  // namespace testkit
