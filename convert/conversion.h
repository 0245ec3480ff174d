// One conversion of a board: read, sort, write, each stage handed what the one before it made.
//
// The run driver, the test kit, the fuzzers and the benchmarks convert a
// board through ConvertBoard and nothing else, so that the order of the
// stages and what passes between them is written once. The settings come in
// as a const value; every stage returns what it made.
#pragma once

#include <cstdint>

#include "base/run_names.h"
#include "convert/aperture_table.h"
#include "convert/drill_rack.h"
#include "convert/drill_writer.h"
#include "convert/excellon_reader.h"
#include "convert/hit_summary.h"
#include "options/option_set.h"

namespace tavrin {

// The kinds of input, each with its reader.
enum class InputKind : std::uint8_t {
  Gerber,          // RS-274-D flashes with an aperture file
  ExtendedGerber,  // the file carries its own apertures
  Excellon,        // a drill file with its own tools
};

// What one conversion is given besides the settings.
struct Board {
  RunNames names;
  InputKind kind = InputKind::Gerber;
  Apertures apertures;         // from the aperture file; the other readers fill their own
  std::int64_t inputSize = 0;  // the total of the reader's progress (0: none drawn)
  Rack rack;                   // the machine's bits (-R), read with the settings; not given: none
  ExcellonToolList toolList;   // an Excellon input's tool list (-A), read with the settings
};

// What one conversion made.
struct Conversion {
  HitSummary hits;    // what the reader recorded and what the file said
  DrillResult drill;  // what the writer wrote
};

// Reads the board's input into the first work file, plans the tools' order
// and writes the drill file names.drill (the names are left as the work
// files' creation made them). Expects the progress set up and switched on.
// Every error ends the run and does not return.
Conversion ConvertBoard(Board& board, const RunSettings& settings);
// ConvertBoard up to the drill text: finished and closed in the second work
// file board.names.drillText, not yet named (PublishDrillFile gives it its
// name), so that nothing outside the run has changed yet.
Conversion ConvertBoardText(Board& board, const RunSettings& settings);

}  // namespace tavrin
