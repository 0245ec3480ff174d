// The file layer's hot paths: records handed out in place, and text read one byte at a time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dosfile/buffered_file.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

constexpr std::size_t kRecords = 100000;
constexpr std::uint16_t kRecord = 14;

// A work file of 14-byte records walked with PeekBlock, as the sorter walks it.
void BM_PeekBlockRecords(benchmark::State& state) {
  testkit::TempDir dir(true);
  testkit::WriteFileBytes("hits.tmp", std::string(kRecords * kRecord, '\x0A'));
  std::vector<std::uint8_t> block(kMaxBufferCapacity);
  for (auto _ : state) {
    FileBuffer buffer{block.data(), 0, 0, kMaxBufferCapacity, kBlockClean, 0};
    BufferedFile file;
    InitFile(file, kUpdateMode);
    file.buffer = &buffer;
    AssignName(file, "HITS.TMP");
    OpenFile(file);
    std::size_t sum = 0;
    while (std::uint8_t* record = PeekBlock(file, kRecord)) {
      sum += record[1];
      buffer.position = static_cast<std::uint16_t>(buffer.position + kRecord);
    }
    benchmark::DoNotOptimize(sum);
    CloseFile(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRecords * kRecord));
}
BENCHMARK(BM_PeekBlockRecords);

// A Gerber file taken one byte at a time through PeekBlock, as the reader takes it.
void BM_PeekBlockBytes(benchmark::State& state) {
  testkit::TempDir dir(true);
  testkit::WriteFileBytes("board.gbr", std::string(1 << 20, 'X'));
  std::vector<std::uint8_t> block(kMaxBufferCapacity);
  for (auto _ : state) {
    FileBuffer buffer{block.data(), 0, 0, kMaxBufferCapacity, kBlockClean, 0};
    BufferedFile file;
    InitFile(file, kReadMode);
    file.buffer = &buffer;
    AssignName(file, "BOARD.GBR");
    OpenFile(file);
    std::size_t sum = 0;
    while (std::uint8_t* byte = PeekBlock(file, 1)) {
      sum += *byte;
      ++buffer.position;
    }
    benchmark::DoNotOptimize(sum);
    CloseFile(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) << 20);
}
BENCHMARK(BM_PeekBlockBytes);

}  // namespace
}  // namespace tavrin

BENCHMARK_MAIN();
