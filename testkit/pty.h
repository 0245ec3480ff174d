// Pseudo-terminals for tests of terminal behaviour: run code on one and capture what it wrote.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// What a child on a pseudo-terminal left behind.
struct PtyResult {
  std::string output;   // every byte the child wrote to the terminal, in order
  int exitStatus = -1;  // exit code when it exited, else -1
  int termSignal = 0;   // the signal that ended it, else 0
};

// Options of a run on a pseudo-terminal.
struct PtyOptions {
  std::string input;              // typed into the terminal...
  std::string promptBeforeInput;  // ...once the child has written this text (empty: at once)
  int columns = 80;               // the terminal's size
  int rows = 25;
  bool rawOutput = false;  // switch the terminal's output processing off (no LF -> CR LF)
  std::vector<std::string> environment;  // extra NAME=value entries for the child
};

// Runs body in a forked child whose standard input, output and error are the
// slave side of a fresh pseudo-terminal (its controlling terminal); the
// child exits with body's result (test assertions in the child do not reach
// the parent: report through the result and the output). Returns when the
// child has ended and all its output is read.
PtyResult RunOnPty(const std::function<int()>& body, const PtyOptions& options = {});

// Runs a program (argv[0] is its path) on a pseudo-terminal the same way.
PtyResult RunProgramOnPty(const std::vector<std::string>& argv, const PtyOptions& options = {});

// Runs body in a forked child whose standard output is a pipe, and returns
// what it wrote there (standard error is left alone).
PtyResult RunWithPipe(const std::function<int()>& body,
                      const std::vector<std::string>& environment = {});

}  // namespace testkit
