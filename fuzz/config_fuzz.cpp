// Fuzz target: the configuration file.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "options/config_file.h"
#include "options/option_set.h"
#include "testkit/run_buffers.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  fuzzing::PutFile("tavrin.cfg", data, size);
  testkit::StartFreshRun();
  RunSettings settings;
  // The file exists, so it is read and the configuration dialog never starts.
  String255 configFile = fuzzing::FuzzDosName("TAVRIN.CFG");
  fuzzing::RunCatchingEnd([&] { ReadConfigFile(configFile, settings); });
  return 0;
}
