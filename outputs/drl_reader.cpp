// The DRL reader: one line of a drill file at a time, decoded into a tool, a hole or an end.
#include "outputs/drl_reader.h"

#include <string_view>

namespace tavrin {

void OpenDrlReader(DrlReader& reader, BufferedFile& file, FileBuffer& buffer,
                   std::string_view name) {
  OpenOnBuffer(file, buffer, kReadMode, name);
  reader = DrlReader{};
  reader.file = &file;
}

DrlLine ReadDrlLine(DrlReader& reader) {
  String255 text;
  std::uint8_t endCode = 0;
  LastDosError = 0;
  ReadLine(*reader.file, text, endCode);
  // An empty text without a line end is the end of the data (or a failure,
  // which LastDosError keeps).
  if ((text.empty() && endCode == 0) || LastDosError != 0) {
    DrlLine end;
    end.lineNumber = reader.lineNumber;
    return end;
  }
  DrlLine line = DecodeDrlLine(text.view(), reader.currentTool);
  line.lineNumber = ++reader.lineNumber;
  return line;
}

}  // namespace tavrin
