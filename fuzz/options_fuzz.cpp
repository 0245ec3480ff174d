// Fuzz target: the option parser, in its command-line form and its configuration-file form.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "options/option_set.h"
#include "testkit/run_buffers.h"
#include "textnum/words.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  testkit::StartFreshRun();
  // The program hands the parser an upper-cased line of at most 255 characters.
  String255 line(std::string_view(reinterpret_cast<const char*>(data), size));
  UpperCase(line);
  fuzzing::RunCatchingEnd([&] {
    // The command line's form with what the program asks of it: the word
    // refused and "DOC".
    OptionSet fromCommandLine;
    String255 rejected;
    bool manual = false;
    ParseOptions(line.view(), fromCommandLine, true, &rejected, &manual);
    OptionSet fromConfigFile;
    ParseOptions(line.view(), fromConfigFile, false);
  });
  return 0;
}
