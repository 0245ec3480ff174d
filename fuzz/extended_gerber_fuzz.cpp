// Fuzz target: a whole conversion of a fuzzed extended Gerber file, which carries its own
// apertures.
#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "convert/extended_gerber.h"
#include "convert/gerber_reader.h"
#include "convert/hit_sorter.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  fuzzing::PutFile("board.gbr", data, size);
  fuzzing::ResetRunState();
  ClearApertureTable();
  ExtendedFacts = ExtendedReadFacts{};
  fuzzing::NameBoardRun(size);
  fuzzing::RunCatchingEnd([] {
    // As the run driver decides: an input without "%" in its first block
    // goes to the plain reader, which this target leaves to conversion_fuzz.
    ExtendedInput = InputIsExtendedGerber(InputFileName);
    if (!ExtendedInput) return;
    ResetReaderStatistics();
    ReadExtendedGerber(InputFileName, WorkFileName);
    SortHits();
    WriteDrillFile();
    ShowExtendedWarnings();
  });
  fuzzing::EndRunLeavingNoWorkFile();
  return 0;
}
