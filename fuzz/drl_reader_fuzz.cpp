// Fuzz target: a drill file's lines, decoded one by one and read back from a file through the DRL
// reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/errors.h"
#include "convert/drl_format.h"
#include "dosfile/buffered_file.h"
#include "fuzz/fuzz_support.h"
#include "outputs/drl_reader.h"
#include "testkit/run_buffers.h"

namespace {

using namespace tavrin;

// The promises every decoded line keeps whatever its text: a hole names the
// tool before it, so none comes before the first tool line, and the reader
// never hands out a line longer than it can hold.
void CheckLine(const DrlLine& line, std::uint32_t toolBefore) {
  if (line.kind == DrlLineKind::Hole && (toolBefore == 0 || line.tool != toolBefore)) std::abort();
  if (line.text.size() > 255) std::abort();
}

// Every line of the input cut at its line ends and decoded alone.
void DecodeEachLine(std::string_view text) {
  std::uint32_t currentTool = 0;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    if (line.size() <= 255) {
      const std::uint32_t before = currentTool;
      CheckLine(DecodeDrlLine(line, currentTool), before);
    }
    if (end == std::string_view::npos) break;
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    text.remove_prefix(end + 1);
  }
}

// The input as a file, read back through the reader to its end: the line
// numbers rise one at a time and a malformed line longer than the block
// stops the reader.
void ReadBack(std::size_t size) {
  fuzzing::RunCatchingEnd([&] {
    DrlReader reader;
    OpenDrlReader(reader, ReadChannel, ReadChannelBlock, fuzzing::FuzzDosName("BOARD.DRL").view());
    if (LastDosError != 0) std::abort();
    std::uint32_t lastNumber = 0;
    std::uint32_t toolBefore = 0;
    for (;;) {
      const DrlLine line = ReadDrlLine(reader);
      if (line.kind == DrlLineKind::EndOfFile) break;
      if (line.lineNumber != lastNumber + 1) std::abort();
      lastNumber = line.lineNumber;
      CheckLine(line, toolBefore);
      if (line.kind == DrlLineKind::Tool) toolBefore = line.tool;
      // A file has at most one line per byte, and one more without an end.
      if (lastNumber > size + 1) std::abort();
    }
    if (LastDosError != 0) std::abort();
    CloseFile(ReadChannel);
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::EnterFuzzDirectory(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeEachLine(std::string_view(reinterpret_cast<const char*>(data), size));
  fuzzing::PutFile("board.drl", data, size);
  testkit::StartFreshRun();
  ReadBack(size);
  return 0;
}
