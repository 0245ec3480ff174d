// Fuzz target: a whole conversion of a fuzzed Gerber file with a fixed aperture file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "convert/aperture_file.h"
#include "convert/aperture_table.h"
#include "convert/conversion.h"
#include "fuzz/fuzz_support.h"
#include "options/option_set.h"
#include "testkit/run_buffers.h"

namespace {

using namespace tavrin;

// Ten apertures of every plain shape, so that fuzzed D-codes 10 to 19 select
// real tools and the sorter and writer see several of them.
constexpr std::string_view kApertures =
    "10\r\n1 32 32\r\n2 40 20\r\n3 50 60\r\n4 12 12\r\n5 70 70\r\n"
    "1 -5 8\r\n7 100 100\r\n8 1 1\r\n1 32767 0\r\n2 0 0\r\n";

// The apertures as the aperture file gave them, read once: every input's
// board starts from a copy.
Apertures loadedApertures;

void LoadFixedApertures() {
  fuzzing::PutFile("holes.gap", kApertures);
  testkit::StartFreshRun();
  RunSettings settings;
  settings.options.apertureFile = fuzzing::FuzzDosName("HOLES.GAP");
  String255 failure;
  bool loaded = false;
  fuzzing::RunCatchingEnd([&] {
    failure = LoadApertureFile(settings.options.apertureFile, loadedApertures, settings);
    loaded = true;
  });
  if (!loaded || !failure.empty()) std::abort();
  DeriveDiameters(loadedApertures);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  LoadFixedApertures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::PutFile("board.gbr", data, size);
  testkit::StartFreshRun();
  const RunSettings settings;
  Board board = fuzzing::FuzzBoard(size);
  board.apertures = loadedApertures;
  fuzzing::RunCatchingEnd([&] { ConvertBoard(board, settings); });
  fuzzing::EndRunLeavingNoWorkFile();
  return 0;
}
