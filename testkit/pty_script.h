// Answering questions on a pseudo-terminal: each answer is typed once its question has appeared.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testkit {

// One exchange: when the output written since the previous answer holds
// question and the terminal has been put into raw mode (so nothing typed
// is echoed or changed by the terminal itself), answer is typed.
struct PtyAnswer {
  std::string question;
  std::string answer;
};

struct PtyScriptResult {
  std::string output;        // every byte written to the terminal, in order
  int exitStatus = -1;       // the body's result when it returned, else -1
  int termSignal = 0;        // the signal that ended the child, else 0
  std::size_t answered = 0;  // how many answers were typed
  bool rawAtEnd = false;     // the child left the terminal in raw mode
};

// Runs body in a forked child whose standard input, output and error are the
// slave side of a fresh 80 x 25 pseudo-terminal (its controlling terminal),
// with the environment entries added, and types the answers in turn. A child
// that neither ends nor asks within a generous limit is killed, so a fault
// fails the test instead of hanging it.
PtyScriptResult RunScriptOnPty(const std::function<int()>& body,
                               const std::vector<PtyAnswer>& answers,
                               const std::vector<std::string>& environment = {});

}  // namespace testkit
