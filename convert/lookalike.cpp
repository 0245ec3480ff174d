// Telling a picture, an archive or another drill file from a board by its first bytes.
#include "convert/lookalike.h"

#include "dosfile/buffered_file.h"
#include "host/files.h"
#include "textnum/number_text.h"

namespace tavrin {

namespace {

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

String255 LookalikeOf(std::string_view firstBytes) {
  if (StartsWith(firstBytes, "PK\x03\x04")) {
    return String255("This looks like a ZIP archive: unpack its files and name the drill file.");
  }
  std::int32_t lineNumber = 0;
  std::string_view rest = firstBytes;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++lineNumber;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    const char* kind = nullptr;
    const char* mark = nullptr;
    if (StartsWith(line, "<svg") || StartsWith(line, "<?xml")) {
      kind = "an SVG picture";
      mark = StartsWith(line, "<svg") ? "<svg" : "<?xml";
    } else if (StartsWith(line, "/DBGRID")) {
      kind = "a DRL drill file";
      mark = "/DBGRID";
    } else if (line == "M48") {
      kind = "an Excellon drill file";
      mark = "M48";
    }
    if (kind != nullptr) {
      ScopedNumberFormat plain(0, NumberFormat.decimals);
      return String255("This looks like ") + kind + " (" + mark + " on line " +
             NumberText(lineNumber) + ").";
    }
  }
  return String255();
}

String255 LookalikeOfFile(const String255& inputName) {
  if (!host::DosIsPlainFile(inputName.view())) return String255();
  OpenOnBuffer(ReadChannel, ReadChannelBlock, kReadMode, inputName.view());
  String255 line;
  if (LastDosError == 0 && PeekBlock(ReadChannel, 1) != nullptr) {
    const FileBuffer& block = ReadChannelBlock;
    line = LookalikeOf(std::string_view(reinterpret_cast<const char*>(block.data + block.position),
                                        block.length - block.position));
  }
  CloseFile(ReadChannel);
  LastDosError = 0;
  return line;
}

}  // namespace tavrin
