// Fuzz target: a whole conversion of a fuzzed Excellon file, read as -X would have it read
// when the file does not say its own format.
#include <algorithm>
#include <cctype>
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

// The holes the input's repeats ask for, counted generously: after each R
// the digits up to the next letter or line end, whatever stands between
// them. A few bytes of repeats can ask for millions of holes, each one
// written and sorted as it should be: slow by design, not a fault, and such
// inputs are left out so that a second an input still finds real hangs.
std::uint64_t RepeatedHoles(const std::uint8_t* data, std::size_t size) {
  std::uint64_t holes = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != 'R' && data[i] != 'r') continue;
    std::uint64_t count = 0;
    std::size_t j = i + 1;
    for (; j < size && data[j] != '\n' && data[j] != '\r' && std::isalpha(data[j]) == 0; ++j) {
      if (std::isdigit(data[j]) != 0)
        count = std::min<std::uint64_t>(count * 10 + (data[j] - '0'), 1u << 30);
    }
    holes += count;
    i = j - 1;
  }
  return holes;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tavrin;
  if (RepeatedHoles(data, size) > 100000) return 0;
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
