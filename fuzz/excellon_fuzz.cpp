// Fuzz target: a whole conversion of a fuzzed Excellon file, read as -X would have it read
// when the file does not say its own format.
#include <cstddef>
#include <cstdint>

#include "convert/conversion.h"
#include "convert/excellon_reader.h"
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
  // Half of the inputs with a format given, so that integer numbers are read
  // too; the first byte decides, as the file's own text does not.
  RunSettings settings;
  if (size > 0 && (data[0] & 1) != 0) {
    ParseExcellonFormat("INCH,TZ,2.4", settings.options.excellonFormat);
  }
  Board board = fuzzing::FuzzBoard(size);
  board.kind = InputKind::Excellon;
  fuzzing::RunCatchingEnd([&] {
    const ExcellonFacts facts = LookAtExcellonFormat(board.names.input, settings);
    ShowOptions(settings, facts);
    const Conversion made = ConvertBoard(board, settings);
    ShowSizeWarnings(board.apertures, made.drill, &made.hits.sourceTools);
    ShowReaderWarnings(made.hits, settings);
    ShowUnitWarnings(made.hits, made.drill);
  });
  fuzzing::EndRunLeavingNoWorkFile();
  return 0;
}
