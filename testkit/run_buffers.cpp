// The program's three work buffers, and the process-wide state, for runs inside a test or fuzz
// process.
#include "testkit/run_buffers.h"

#include <cstdint>

#include "base/errors.h"
#include "base/messages.h"
#include "base/run_end.h"
#include "dosfile/buffered_file.h"
#include "textnum/number_text.h"
#include "textnum/words.h"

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

void StartFreshRun() {
  // A run that ended in the middle may have left its channels open.
  for (BufferedFile* file : {&ReadChannel, &WriteChannel, &LogFile}) {
    if (file->open != 0) CloseFile(*file);
  }
  PairRunBuffers();
  // The files an earlier conversion made and a test did not end are let go,
  // as the end of that run would have.
  DiscardRunFiles();
  ResetRunEnd();
  SetInputErrorHint(String255());
  ResetMessages();
  LastDosError = 0;
  NumberFormat = NumberFormatSettings{};
  SetWordDelimiters(kRunDelimiters);
}

}  // namespace testkit
