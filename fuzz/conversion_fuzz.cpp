// Fuzz target: a whole conversion of a fuzzed Gerber file with fuzzed options and side files.
//
// The first byte of an input turns options on (bit 0 -O, bit 1 -V, bit 2 -E,
// bit 3 -DC, bit 4 -L), the second picks the X and Y scale from a small
// table; the rest is the board. The drill file is made as a run makes it,
// with the map and the Excellon copy drawn from its text before it takes its
// name. After each input no work file may be left, and every output the run
// made must read back: the DRL line by line, the SVG and the XNC whole.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "convert/aperture_file.h"
#include "convert/aperture_table.h"
#include "convert/conversion.h"
#include "convert/drill_writer.h"
#include "convert/drl_format.h"
#include "dosfile/buffered_file.h"
#include "fuzz/fuzz_support.h"
#include "options/option_set.h"
#include "outputs/drill_map.h"
#include "outputs/drl_reader.h"
#include "outputs/excellon_copy.h"
#include "outputs/side_files.h"
#include "testkit/run_buffers.h"
#include "textnum/number_text.h"
#include "textnum/real6.h"

namespace {

using namespace tavrin;

// Ten apertures of every plain shape, so that fuzzed D-codes 10 to 19 select
// real tools and the sorter and writer see several of them.
constexpr std::string_view kApertures =
    "10\r\n1 32 32\r\n2 40 20\r\n3 50 60\r\n4 12 12\r\n5 70 70\r\n"
    "1 -5 8\r\n7 100 100\r\n8 1 1\r\n1 32767 0\r\n2 0 0\r\n";

// The scales an input can pick, as -S would read them: the plain one, none
// at all, shrinking, the inch and millimetre factors and a blow-up that
// pushes coordinates past the drill file's range.
constexpr std::array<std::string_view, 8> kScaleTexts = {"1",    "0",    "0.5",  "2.54",
                                                         "25.4", "1000", "0.01", "1.000001"};

// The apertures as the aperture file gave them, read once: every input's
// board starts from a copy.
Apertures loadedApertures;
// kScaleTexts read once through the program's number parsing.
std::array<Real6, kScaleTexts.size()> scales;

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

void ReadScales() {
  for (std::size_t i = 0; i < kScaleTexts.size(); ++i) {
    if (ParseNumber(kScaleTexts[i], scales[i]) != 0) std::abort();
  }
}

// The options of an input from its first two bytes (zero when it is shorter).
RunSettings SettingsOf(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t switches = size > 0 ? data[0] : 0;
  const std::uint8_t scale = size > 1 ? data[1] : 0;
  RunSettings settings;
  OptionSet& options = settings.options;
  options.optimizePath = (switches & 1) != 0;
  options.drillMap = (switches & 2) != 0;
  options.excellonCopy = (switches & 4) != 0;
  if ((switches & 8) != 0) options.sortOrder = kChaoticOrder;
  options.drillSlots = (switches & 16) != 0;
  options.scaleX = scales[scale % scales.size()];
  options.scaleY = scales[(scale / scales.size()) % scales.size()];
  // A slot drilled as holes a quarter of its width apart, at a scale that
  // blows it up a thousand times, is a million holes from ten bytes: right,
  // but slow by design. Slots are drilled at the plain scale only, so that
  // the second an input may take still finds real hangs.
  if (options.drillSlots) options.scaleX = options.scaleY = scales[0];
  return settings;
}

// What the run made beside the drill file.
struct Made {
  Conversion conversion;
  bool finished = false;  // the run came to its end, every file named
  bool mapMade = false;
  bool copyMade = false;
};

// The run as the program makes it: the drill text, the side files drawn from
// it while it is still the run's work file, then the drill file, the map and
// the copy named.
void Convert(Board& board, const RunSettings& settings, Made& made) {
  const OptionSet& options = settings.options;
  RunNames& names = board.names;
  made.conversion = ConvertBoardText(board, settings);
  const Conversion& conversion = made.conversion;
  if (options.excellonCopy && !ExcellonCopyPossible(conversion.drill)) {
    RefuseTooManyExcellonTools();
  }
  String255 mapWork;
  String255 copyWork;
  if (options.drillMap) {
    mapWork = names.drillText;
    const std::vector<String255> slotDrills =
        UndrilledSlotDrills(conversion.hits, board.apertures, settings);
    SideFileRun side{names.drillText, names.input,     conversion.drill,
                     mapWork,         conversion.hits, slotDrills};
    WriteDrillMap(side, options.optimizePath);
  }
  // With no hole there is no copy, as in a run.
  if (options.excellonCopy && conversion.drill.holes > 0) {
    copyWork = names.drillText;
    const std::vector<String255> noSlotDrills;
    SideFileRun side{names.drillText, names.input,     conversion.drill,
                     copyWork,        conversion.hits, noSlotDrills};
    WriteExcellonCopy(side);
  }
  PublishDrillFile(names);
  if (!mapWork.empty()) {
    PublishSideFile(mapWork, SideFileNameOf(names.drill, ".SVG"));
    made.mapMade = true;
  }
  if (!copyWork.empty()) {
    PublishSideFile(copyWork, SideFileNameOf(names.drill, ".XNC"));
    made.copyMade = true;
  }
  made.finished = true;
}

// True when the drill file reads back line by line to its "M30" with no
// malformed line, and holds as many holes as the writer wrote.
bool DrillFileReadsBack(const Made& made) {
  bool good = false;
  fuzzing::RunCatchingEnd([&] {
    DrlReader reader;
    OpenDrlReader(reader, ReadChannel, ReadChannelBlock, fuzzing::FuzzDosName("BOARD.DRL").view());
    if (LastDosError != 0) return;
    DrlLine line;
    std::int64_t holes = 0;
    bool ended = false;
    while (!ended && NextDrlLine(reader, line)) {
      if (line.kind == DrlLineKind::Malformed) break;
      if (line.kind == DrlLineKind::Hole) ++holes;
      ended = line.kind == DrlLineKind::End;
    }
    const bool readWhole = LastDosError == 0;
    CloseFile(ReadChannel);
    good = readWhole && ended && holes == made.conversion.drill.holes;
  });
  return good;
}

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Aborts, a finding, when an output the run made does not read back.
void CheckOutputs(const Made& made) {
  if (!made.finished) return;
  if (!DrillFileReadsBack(made)) std::abort();
  std::string text;
  if (made.mapMade) {
    if (!fuzzing::ReadFuzzFile("board.svg", text) || !text.starts_with("<?xml") ||
        !EndsWith(text, "</svg>\n")) {
      std::abort();
    }
  }
  if (made.copyMade) {
    if (!fuzzing::ReadFuzzFile("board.xnc", text) || !EndsWith(text, "M30\r\n")) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  LoadFixedApertures();
  ReadScales();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const RunSettings settings = SettingsOf(data, size);
  const std::size_t skipped = size < 2 ? size : 2;
  for (std::string_view name : {"board.drl", "board.svg", "board.xnc"}) {
    fuzzing::RemoveFuzzFile(name);
  }
  fuzzing::PutFile("board.gbr", data + skipped, size - skipped);
  testkit::StartFreshRun();
  Board board = fuzzing::FuzzBoard(size - skipped);
  board.names.drill = fuzzing::FuzzDosName("BOARD.DRL");
  board.apertures = loadedApertures;
  Made made;
  fuzzing::RunCatchingEnd([&] { Convert(board, settings, made); });
  fuzzing::EndRunLeavingNoWorkFile();
  CheckOutputs(made);
  return 0;
}
