// Fuzz target: a whole conversion of a fuzzed Gerber file with a fixed aperture file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/errors.h"
#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_writer.h"
#include "convert/gerber_reader.h"
#include "convert/hit_sorter.h"
#include "fuzz/fuzz_support.h"
#include "options/option_set.h"

namespace {

using namespace tavrin;

// Ten apertures of every plain shape, so that fuzzed D-codes 10 to 19 select
// real tools and the sorter and writer see several of them.
constexpr std::string_view kApertures =
    "10\r\n1 32 32\r\n2 40 20\r\n3 50 60\r\n4 12 12\r\n5 70 70\r\n"
    "1 -5 8\r\n7 100 100\r\n8 1 1\r\n1 32767 0\r\n2 0 0\r\n";

// The table as the aperture file left it, put back before every run: the
// sorter and the writer count in it.
decltype(ApertureTable) loadedTable;

void LoadFixedApertures() {
  fuzzing::PutFile("holes.gap", kApertures);
  fuzzing::ResetRunState();
  ClearApertureTable();
  liveOptions.apertureFile = fuzzing::FuzzDosName("HOLES.GAP");
  String255 failure;
  fuzzing::RunCatchingEnd([&] { failure = LoadApertureFile(); });
  if (!failure.empty()) std::abort();
  DeriveDiameters();
  loadedTable = ApertureTable;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  LoadFixedApertures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::PutFile("board.gbr", data, size);
  fuzzing::ResetRunState();
  ApertureTable = loadedTable;
  HighestPosition = 19;
  fuzzing::NameBoardRun(size);
  fuzzing::RunCatchingEnd([] {
    ResetReaderStatistics();
    ReadGerber(InputFileName, WorkFileName, ReaderMode::CollectHits);
    SortHits();
    WriteDrillFile();
  });
  fuzzing::EndRunLeavingNoWorkFile();
  return 0;
}
