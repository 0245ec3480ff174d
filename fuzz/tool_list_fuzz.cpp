// Fuzz target: an Excellon tool list, the -A file that gives sizes a drill file leaves out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "convert/excellon_reader.h"
#include "fuzz/fuzz_support.h"
#include "testkit/run_buffers.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  fuzzing::PutFile("tools.lst", data, size);
  testkit::StartFreshRun();
  fuzzing::RunCatchingEnd([&] {
    const ExcellonToolList list = LoadExcellonToolList(fuzzing::FuzzDosName("TOOLS.LST"));
    // Every tool listed has its number and a size that a drill file could hold.
    for (const ListedTool& tool : list.tools) {
      if (tool.number < 0 || tool.digits < 0 || tool.decimals < 0) std::abort();
    }
  });
  return 0;
}
