// Fuzz target: a whole conversion of a fuzzed extended Gerber file, which carries its own
// apertures.
#include <cstddef>
#include <cstdint>

#include "convert/conversion.h"
#include "convert/extended_gerber.h"
#include "fuzz/fuzz_support.h"
#include "options/option_set.h"
#include "report/summary.h"
#include "testkit/run_buffers.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  fuzzing::PutFile("board.gbr", data, size);
  testkit::StartFreshRun();
  const RunSettings settings;
  Board board = fuzzing::FuzzBoard(size);
  fuzzing::RunCatchingEnd([&] {
    // As the run driver decides: an input without "%" in its first block
    // goes to the plain reader, which this target leaves to conversion_fuzz.
    if (!InputIsExtendedGerber(board.names.input)) return;
    board.kind = InputKind::ExtendedGerber;
    const Conversion made = ConvertBoard(board, settings);
    ShowReaderWarnings(made.hits, settings);
  });
  fuzzing::EndRunLeavingNoWorkFile();
  return 0;
}
