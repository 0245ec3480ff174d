// Reading a DRL drill file back a block at a time: the holes exactly as the machine gets them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/drl_format.h"
#include "dosfile/buffered_file.h"
#include "textnum/short_string.h"

namespace tavrin {

// Contract: the reader fills the file's own block with one read at a time
// and cuts the lines out of it in place, so memory stays the block whatever
// the file's size and a hole costs a few compares. It never prints and never
// ends the run: a line it cannot read is handed out as DrlLineKind::Malformed
// with its number (so is a line longer than the block, after which the
// reader stops), the end of the text as EndOfFile, and a failed read leaves
// its code in LastDosError for the caller to check. Lines may end in CR LF,
// LF or CR; the last line needs no line end.

// The reader's position in one file: the file it reads, the current tool and
// the unread text in the file's block.
struct DrlReader {
  BufferedFile* file = nullptr;
  std::uint32_t lineNumber = 0;
  std::uint32_t currentTool = 0;  // 0 before the first tool line
  std::size_t position = 0;       // the next unread byte of the block
  std::size_t length = 0;         // the bytes of the block that hold text
  bool ended = false;             // the last read found the end of the file
  bool afterCr = false;           // the last line ended in CR: an LF next belongs to it
};

// Opens name for reading on file with buffer (emptied) and sets reader up on
// it; LastDosError tells the outcome.
void OpenDrlReader(DrlReader& reader, BufferedFile& file, FileBuffer& buffer,
                   std::string_view name);
// Puts the next line of the file into line, decoded as DecodeDrlLine does
// (convert/drl_format.h); false at the end of the text or after a failed
// read (LastDosError). line is reused: a hole line as the writer writes it
// sets only kind, lineNumber, tool, x and y, and leaves the other fields as
// they were.
bool NextDrlLine(DrlReader& reader, DrlLine& line);
// The next line as a value of its own; EndOfFile at the end or on a failure.
DrlLine ReadDrlLine(DrlReader& reader);

}  // namespace tavrin
