// The file layer's hot paths: records handed out in place, and text read one byte at a time.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "dosfile/buffered_file.h"
#include "testkit/testkit.h"

namespace tavrin {
namespace {

constexpr std::size_t kRecords = 100000;
constexpr std::uint16_t kRecord = 14;

// A file of size bytes walked with PeekBlock in steps of step bytes, each
// step read in place.
void WalkWithPeekBlock(benchmark::State& state, std::string_view name, std::uint8_t mode,
                       std::size_t size, char fill, std::uint16_t step) {
  testkit::TempDir dir(true);
  testkit::WriteFileBytes(dir.file(name), std::string(size, fill));
  std::vector<std::uint8_t> block(kMaxBufferCapacity);
  for (auto _ : state) {
    FileBuffer buffer{block.data(), 0, 0, kMaxBufferCapacity, kBlockClean, 0};
    BufferedFile file;
    InitFile(file, mode);
    file.buffer = &buffer;
    AssignName(file, name);
    OpenFile(file);
    std::size_t sum = 0;
    while (std::uint8_t* bytes = PeekBlock(file, step)) {
      sum += bytes[0];
      buffer.position = static_cast<std::uint16_t>(buffer.position + step);
    }
    benchmark::DoNotOptimize(sum);
    CloseFile(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// A work file of 14-byte records, as the sorter walks it.
void BM_PeekBlockRecords(benchmark::State& state) {
  WalkWithPeekBlock(state, "HITS.TMP", kUpdateMode, kRecords * kRecord, '\x0A', kRecord);
}
BENCHMARK(BM_PeekBlockRecords);

// A Gerber file taken one byte at a time, as the reader takes it.
void BM_PeekBlockBytes(benchmark::State& state) {
  WalkWithPeekBlock(state, "BOARD.GBR", kReadMode, std::size_t{1} << 20, 'X', 1);
}
BENCHMARK(BM_PeekBlockBytes);

}  // namespace
}  // namespace tavrin

BENCHMARK_MAIN();
