// The program's three work buffers for runs inside a test or fuzz process.
#include "testkit/run_buffers.h"

#include <cstdint>

#include "dosfile/buffered_file.h"

namespace testkit {

using namespace tavrin;

namespace {

// The blocks live as long as the process, as the program's do.
std::uint8_t Blocks[3][kMaxBufferCapacity];

void Pair(BufferedFile& file, FileBuffer& buffer, std::uint8_t* block) {
  buffer = FileBuffer{};
  buffer.data = block;
  buffer.capacity = kMaxBufferCapacity;
  InitFile(file, kReadMode);
  file.buffer = &buffer;
}

}  // namespace

void PairRunBuffers() {
  Pair(ReadChannel, ReadChannelBlock, Blocks[0]);
  Pair(WriteChannel, WriteChannelBlock, Blocks[1]);
  Pair(LogFile, LogBuffer, Blocks[2]);
}

}  // namespace testkit
