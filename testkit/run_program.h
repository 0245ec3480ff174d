// Running the built program as its users do: arguments, a directory, an environment, piped input.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// How to start the program.
struct ProgramOptions {
  std::vector<std::string> args;  // the arguments behind the program's name
  std::string directory;          // the working directory; empty: the test's own
  // The whole environment of the child (NAME=value); nothing is inherited,
  // so a run never depends on the variables of the machine running the tests.
  std::vector<std::string> environment = {"LC_ALL=C"};
  std::string input;    // bytes for standard input, which then ends
  std::string program;  // the executable; empty: the built tavrin (TAVRIN_PROGRAM)
};

// What a finished run left.
struct ProgramResult {
  std::string output;   // every byte written to standard output
  std::string errors;   // every byte written to standard error
  int exitStatus = -1;  // the exit code, or -1 when a signal ended it
  int termSignal = 0;   // the signal that ended it, or 0
};

// A run in progress: started, its output not yet collected.
class RunningProgram {
 public:
  explicit RunningProgram(const ProgramOptions& options);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Reads standard output until it holds text (false when it ends first);
  // what was read is kept for Finish.
  bool WaitForOutput(std::string_view text);
  // Stops reading standard output, as a reader that goes away does; the
  // program's further output is lost.
  void CloseOutput();
  // Sends the program a signal.
  void Signal(int signal);
  // What standard output has brought so far.
  const std::string& OutputSoFar() const { return outputSoFar_; }

  // Feeds the input, collects the output until both streams close, and waits
  // for the program to end.
  ProgramResult Finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string pendingInput_;
  std::string outputSoFar_;
  bool finished_ = false;
};

// Starts the program and waits for it.
ProgramResult RunProgram(const ProgramOptions& options);

}  // namespace testkit
