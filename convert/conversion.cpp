// The conversion's one sequence: the reader of the input's kind, the sorter, the writer.
#include "convert/conversion.h"

#include <utility>

#include "convert/excellon_reader.h"
#include "convert/extended_gerber.h"
#include "convert/gerber_reader.h"
#include "convert/hit_sorter.h"

namespace tavrin {

Conversion ConvertBoardText(Board& board, const RunSettings& settings) {
  RunNames& names = board.names;
  Conversion made;
  switch (board.kind) {
    case InputKind::ExtendedGerber:
      made.hits =
          ReadExtendedGerber(names.input, names.hits, board.apertures, settings, board.inputSize);
      break;
    case InputKind::Excellon:
      made.hits = ReadExcellon(names.input, names.hits, board.apertures, settings, board.inputSize,
                               board.toolList);
      break;
    case InputKind::Gerber:
      made.hits = ReadGerber(names.input, names.hits, board.apertures, settings, board.inputSize);
      break;
  }
  // Every drill has its bit, or the run ends here, before the drill file is begun.
  const RackFit fit = FitToRack(board.rack, made.hits, board.apertures, settings);
  const SortPlan plan = SortHits(made.hits, names.hits, board.apertures, settings, fit);
  made.drill = WriteDrillText(names, made.hits, plan, board.apertures, settings, fit);
  return made;
}

Conversion ConvertBoard(Board& board, const RunSettings& settings) {
  Conversion made = ConvertBoardText(board, settings);
  PublishDrillFile(board.names);
  return made;
}

}  // namespace tavrin
