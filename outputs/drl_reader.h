// Reading a DRL drill file back, one line at a time: the holes exactly as the machine gets them.
#pragma once

#include <cstdint>

#include "convert/drl_format.h"
#include "dosfile/buffered_file.h"
#include "textnum/short_string.h"

namespace tavrin {

// Contract: the reader pulls one line per call through the file's own block,
// so memory stays the block and one record whatever the file's size. It
// never prints and never ends the run: a line it cannot read is handed out as
// DrlLineKind::Malformed with its number, the end of the text as EndOfFile,
// and a failed read leaves its code in LastDosError for the caller to check.
// Lines may end in CR LF, LF or CR; the last line needs no line end.

// The reader's position in one file: the file it reads and the current tool.
struct DrlReader {
  BufferedFile* file = nullptr;
  std::uint32_t lineNumber = 0;
  std::uint32_t currentTool = 0;  // 0 before the first tool line
};

// Opens name for reading on file with buffer (emptied) and sets reader up on
// it; LastDosError tells the outcome.
void OpenDrlReader(DrlReader& reader, BufferedFile& file, FileBuffer& buffer,
                   std::string_view name);
// The next line of the file, decoded by DecodeDrlLine (convert/drl_format.h).
DrlLine ReadDrlLine(DrlReader& reader);

}  // namespace tavrin
