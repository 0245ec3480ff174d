// The conversion's one sequence: the reader of the input's kind, the sorter, the writer.
#include "convert/conversion.h"

#include <utility>

#include "convert/extended_gerber.h"
#include "convert/gerber_reader.h"
#include "convert/hit_sorter.h"

namespace tavrin {

Conversion ConvertBoardText(Board& board, const RunSettings& settings) {
  RunNames& names = board.names;
  Conversion made;
  made.hits =
      board.extended
          ? ReadExtendedGerber(names.input, names.hits, board.apertures, settings, board.inputSize)
          : ReadGerber(names.input, names.hits, board.apertures, settings, board.inputSize);
  const SortPlan plan = SortHits(made.hits, names.hits, board.apertures, settings);
  made.drill = WriteDrillText(names, made.hits, plan, board.apertures, settings);
  return made;
}

Conversion ConvertBoard(Board& board, const RunSettings& settings) {
  Conversion made = ConvertBoardText(board, settings);
  PublishDrillFile(board.names);
  return made;
}

}  // namespace tavrin
